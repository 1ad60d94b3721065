#pragma once

#include "EffectClock.h"
#include "ProtectedStore.h"
#include "ServerFixture.h"
#include "ServerSession.h"
#include "Settings.h"
#include "SignIn.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velka::test {

// The client as start-up leaves it after a sign-in, against a fresh registry-server with an
// empty database (or a seeded region): settings in a temporary current folder, the session open, the auditor signed
// in, effects on the driven clock.
class SignedInClient : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_oldCurrent = QDir::currentPath();
        QDir::setCurrent(m_dir.path());
        qputenv("VELKA_SECRETS_FILE", m_dir.filePath(QStringLiteral("secrets")).toUtf8());
        SetEffectClockManual(true);
        const ServerFixture::Options options = serverOptions();
        ASSERT_TRUE(server.start(options)) << server.error().toStdString();
        ASSERT_TRUE(StoreSecret(QStringLiteral("admin_password"), ServerFixture::kAdminPassword));
        if (options.seedPatients > 0) {
            const QString directory = QStringLiteral("sqlite:") + server.directoryPath();
            ASSERT_TRUE(StoreSecret(QStringLiteral("dir_connection"), directory));
        }
        ServerAddress = server.address();
        ServerPort = server.portText();
        SaveSettings();
        ASSERT_TRUE(OpenServerSession());
        ASSERT_TRUE(Client()->SetUser(ServerFixture::kAuditorLogin, ServerFixture::kAuditorPassword));
        OrganizationName = QStringLiteral("Министерство здравоохранения");
    }

    void TearDown() override
    {
        CloseServerSession();
        SetEffectClockManual(false);
        QDir::setCurrent(m_oldCurrent);
        qunsetenv("VELKA_SECRETS_FILE");
    }

    // A seeded region instead of the empty database, for example.
    virtual ServerFixture::Options serverOptions() const { return {}; }

    ServerFixture server;

private:
    QTemporaryDir m_dir;
    QString m_oldCurrent;
};

} // namespace velka::test
