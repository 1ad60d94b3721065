// One user's whole day through the real client windows, against the real registry-server and the
// seeded directory file, every figure checked against the registry database itself.
#include "DayTour.h"
#include "ProtectedStore.h"
#include "ServerFixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using velka::test::ServerFixture;

namespace {

QString seedValue(const QByteArray& output, const QByteArray& key)
{
    for (const QByteArray& line : output.split('\n'))
        if (line.startsWith(key + '='))
            return QString::fromUtf8(line.mid(key.size() + 1)).trimmed();
    return {};
}

TEST(Day, AuditorWorksThroughTheWholeDay)
{
    ServerFixture server;
    ServerFixture::Options options;
    options.seedPatients = 4000;
    ASSERT_TRUE(server.start(options)) << qPrintable(server.error());

    // The seeded auditor, with a password the upper-casing fields can type.
    const QString login = seedValue(server.seedOutput(), "auditor_login");
    const QString password = QStringLiteral("ДЕНЬ-АУДИТОРА-7");
    ASSERT_FALSE(login.isEmpty());
    ASSERT_TRUE(server.addUser(login, 3, password, 1));

    // The workstation: config.xml in the current folder, the secrets in its protected store.
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // Back to the old folder and store however the test ends, before the temporary folder goes.
    struct Workstation {
        QString oldCurrent = QDir::currentPath();
        ~Workstation()
        {
            QDir::setCurrent(oldCurrent);
            qunsetenv("VELKA_SECRETS_FILE");
        }
    } workstation;
    QDir::setCurrent(home.path());
    qputenv("VELKA_SECRETS_FILE", home.filePath(QStringLiteral("secrets")).toUtf8());
    ASSERT_TRUE(velka::StoreSecret(QStringLiteral("admin_password"), ServerFixture::kAdminPassword));
    ASSERT_TRUE(
        velka::StoreSecret(QStringLiteral("dir_connection"), QStringLiteral("sqlite:") + server.directoryPath()));
    QFile config(QStringLiteral("config.xml"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<config>\r\n\t<connection>\r\n"
                                "\t\t<ip>%1</ip>\r\n\t\t<port>%2</port>\r\n\t\t<mo_id>5</mo_id>\r\n"
                                "\t\t<admin_login>АДМИН</admin_login>\r\n\t</connection>\r\n</config>\r\n")
                     .arg(server.address(), server.portText())
                     .toUtf8());
    config.close();

    velka::e2e::TourOptions tour;
    tour.login = login;
    tour.password = password;
    tour.registryDb = server.databasePath();
    tour.screenshotDir = qEnvironmentVariable("VELKA_SCREENSHOT_DIR");
    velka::e2e::DayTour day(tour);
    const bool ok = day.run();
    EXPECT_TRUE(ok) << qPrintable(day.failures().join(u'\n'));
    EXPECT_GE(day.steps().size(), 11);
}

} // namespace
