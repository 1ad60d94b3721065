/*
 * Tests start-up in three ways: version formatting and the version gate as plain functions, the
 * start sequence run inside this process, and the real binary as a child process for the
 * single-instance guard and the secret-storing command. In-process runs use a temporary current
 * folder and secrets file, a manually driven effect clock, and a polling timer that answers each
 * message window from inside its modal loop. Each of these tests calls FinalizeModules after
 * start(), and that is what writes config.xml back. The ServerStart cases share one fixture server
 * and each first empties the Options table.
 */
#include "EffectClock.h"
#include "Effects.h"
#include "MessageBox.h"
#include "ProtectedStore.h"
#include "ServerFixture.h"
#include "Settings.h"
#include "SingleInstance.h"
#include "Startup.h"
#include "TfrmMessage.h"
#include "TfrmMain.h"
#include "uClientApp.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QStackedWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace velka;
using velka::test::ServerFixture;

namespace {

// VELKA_BIN_DIR, when set, overrides the directory fixed at build time.
QString velkaBinary()
{
    const QString fromEnv = qEnvironmentVariable("VELKA_BIN_DIR");
    return (fromEnv.isEmpty() ? QStringLiteral(VELKA_BIN_DIR) : fromEnv) + QStringLiteral("/velka");
}

// A loopback port that nobody listens on.
int closedPort()
{
    // Port 0 lets the system pick a free port; the probe closes when it goes out of scope, so
    // connections to that port are then refused.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// The ip and port go through the two-string arg, and the number through a second call, because the
// multi-argument overload takes only strings.
QByteArray configText(const QString& ip, const QString& port, int mo)
{
    // One line and LF only: the client's own writer never produces this, so a rewrite shows.
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<config><connection><ip>%1</ip>"
                          "<port>%2</port><mo_id>%3</mo_id></connection></config>\n")
        .arg(ip, port)
        .arg(mo)
        .toUtf8();
}

// Rounds to three significant digits, then prints two decimals, using exponent form from 1000 up.
// 10.25 becomes 10.3 and prints 10.30, and 0.00123 prints 0.00. 999.6 rounds to 1000 and prints
// 1.00E+3, and 12345 becomes 12300 and prints 1.23E+4.
TEST(FormatVersion, RoundsToThreeDigitsThenWritesTwoDecimals)
{
    struct Case {
        long double value;
        const char* text;
    };
    const Case cases[] = {
        {1.4L, "1.40"},       {2.0L, "2.00"},
        {10.25L, "10.30"}, // exact in binary: the half goes up
        {1.31f, "1.31"},   // 1.30999994 as the server's float
        {1.3f, "1.30"},       {0.0L, "0.00"},
        {0.005L, "0.01"},     {0.00123L, "0.00"},
        {999.4L, "999.00"},   {999.6L, "1.00E+3"}, // rounds to 1000
        {1000.0L, "1.00E+3"}, {12345.0L, "1.23E+4"},
        {-1.5L, "-1.50"},     {std::numeric_limits<long double>::quiet_NaN(), "NAN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<double>(c.value));
        EXPECT_EQ(FormatVersion(c.value), QString::fromLatin1(c.text));
    }
}

// The client version is compared in extended precision, so the server's float for 1.3, which is
// 1.29999995, passes. 1.31f and the next float above 1.3 fail, and NaN and infinity count as
// unreadable rather than being ordered.
TEST(VersionGate, ServerFloatAgainstExtendedClientVersion)
{
    EXPECT_EQ(CheckServerVersion(1.3f), VersionGate::Accepted); // 1.29999995 <= 1.3
    EXPECT_EQ(CheckServerVersion(1.0f), VersionGate::Accepted);
    EXPECT_EQ(CheckServerVersion(1.31f), VersionGate::Outdated);
    EXPECT_EQ(CheckServerVersion(1.3000001f), VersionGate::Outdated);
    EXPECT_EQ(CheckServerVersion(std::nanf("")), VersionGate::Unreadable);
    EXPECT_EQ(CheckServerVersion(std::numeric_limits<float>::infinity()), VersionGate::Unreadable);
    EXPECT_TRUE(OutdatedVersionText(2.0f).endsWith(QStringLiteral("обновление до версии: 2.00")));
}

// What one message window showed, and how the test answered it.
struct Shown {
    TMsgType kind = msgtError;
    QString title;
    QString text;
};

// Runs the start-up in this process from a temporary current folder, answering its message
// windows from inside their modal loops on the driven effect clock.
class StartupTest : public ::testing::Test {
protected:
    // The temporary current folder keeps config.xml apart from other runs, and the secrets file is
    // redirected there. Fades advance only when the test moves the clock. A guard left by an
    // earlier test is released so start() does not find a running instance, and plain messages are
    // collected instead of shown.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        oldCurrent = QDir::currentPath();
        QDir::setCurrent(dir.path());
        qputenv("VELKA_SECRETS_FILE", dir.filePath(QStringLiteral("secrets")).toUtf8());
        SetEffectClockManual(true);
        platform::ReleaseInstanceGuard();
        SetMessageHook([this](const QString& text, bool) { messages.append(text); });
    }
    void TearDown() override
    {
        platform::ReleaseInstanceGuard();
        SetMessageHook({});
        SetEffectClockManual(false);
        QDir::setCurrent(oldCurrent);
        qunsetenv("VELKA_SECRETS_FILE");
    }

    void writeConfig(const QByteArray& text)
    {
        QFile f(QStringLiteral("config.xml"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    static QByteArray readConfig()
    {
        QFile f(QStringLiteral("config.xml"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Answers the next message window that appears: records it, lets it fade in, then acts.
    void answerNext(std::function<void(TfrmMessage&)> act)
    {
        // A zero-interval timer fires on each pass of the event loop, including the modal loop the
        // message window runs, so it can act while RunStartSequence is blocked. It waits for a
        // visible window that is fading in, then stops and deletes itself, so only one window is
        // answered.
        auto* poll = new QTimer;
        poll->setInterval(0);
        QObject::connect(poll, &QTimer::timeout, [this, poll, act] {
            TfrmMessage* w = MessageWindow();
            if (!w || !w->isVisible() || !IsAnimating(w))
                return;
            poll->stop();
            poll->deleteLater();
            // Only an error window's second label is read; other kinds record an empty text.
            shown.append({w->fMsgType, w->lblInfo->text(), w->fMsgType == msgtError ? w->lblError->text() : QString()});
            AdvanceEffectClock(300);
            act(*w);
            AdvanceEffectClock(300);
        });
        poll->start();
    }
    static void press(TfrmMessage& w, int key) { QTest::keyClick(&w, Qt::Key(key)); }

    // The caller must call FinalizeModules afterwards.
    StartOutcome start()
    {
        InitializeModules();
        return RunStartSequence();
    }

    QTemporaryDir dir;
    QString oldCurrent;
    QStringList messages;
    QList<Shown> shown;
};

// The closed port gets no answer, so one error page appears and is answered with Enter. CRLF in
// config.xml shows that FinalizeModules rewrote the file, since configText writes LF only, and the
// port and organisation number survived the rewrite.
TEST_F(StartupTest, UnreachableServerShowsTheErrorPageAndWritesTheSettings)
{
    const QString port = QString::number(closedPort());
    writeConfig(configText(QStringLiteral("127.0.0.1"), port, 4));
    answerNext([](TfrmMessage& w) { press(w, Qt::Key_Return); });
    EXPECT_EQ(start(), StartOutcome::ServerUnreachable);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].kind, msgtError);
    EXPECT_EQ(shown[0].title, QStringLiteral("Ошибка!"));
    EXPECT_EQ(shown[0].text, ServerNotRespondingText);
    FinalizeModules();
    const QByteArray written = readConfig();
    EXPECT_TRUE(written.contains("\r\n")) << written.constData();
    EXPECT_TRUE(written.contains(QStringLiteral("<port>%1</port>").arg(port).toUtf8()));
    EXPECT_TRUE(written.contains("<mo_id>4</mo_id>"));
}

// The first instance runs from its own folder against a closed port, so it stays at its error page
// and keeps its guard while this process starts.
TEST_F(StartupTest, SecondStartLeavesTheRunningInstanceAndItsSettingsAlone)
{
    // The first instance is the real program, held at its error page.
    QTemporaryDir firstDir;
    {
        QFile f(firstDir.filePath(QStringLiteral("config.xml")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(configText(QStringLiteral("127.0.0.1"), QString::number(closedPort()), 0));
    }
    QProcess first;
    first.setWorkingDirectory(firstDir.path());
    first.start(velkaBinary(), {});
    ASSERT_TRUE(first.waitForStarted()) << qPrintable(velkaBinary());
    // It holds the guard once the kernel lists its lock.
    auto holdsLock = [&first] {
        QFile locks(QStringLiteral("/proc/locks"));
        if (!locks.open(QIODevice::ReadOnly))
            return false;
        // The pid is matched with a space on each side, so pid 12 does not match 123.
        const QByteArray pid = " " + QByteArray::number(first.processId()) + " ";
        const auto lines = locks.readAll().split('\n');
        for (const QByteArray& line : lines)
            if (line.contains("FLOCK") && line.contains(pid))
                return true;
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(holdsLock(), 20000);

    const QByteArray config = configText(QStringLiteral("127.0.0.1"), QStringLiteral("1"), 3);
    writeConfig(config);
    // The second start stops before any window or settings write: one plain message, no message
    // window, and config.xml byte for byte as written.
    EXPECT_EQ(start(), StartOutcome::AlreadyRunning);
    EXPECT_EQ(messages, QStringList{QStringLiteral("Внимание! Программа уже запущена.")});
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_EQ(readConfig(), config);
    EXPECT_EQ(first.state(), QProcess::Running);

    // A first instance that dies without any clean-up frees the guard with it.
    first.kill();
    ASSERT_TRUE(first.waitForFinished());
    // The kernel drops a flock when its process dies, so the guard can be taken at once; TearDown
    // releases it again.
    EXPECT_EQ(platform::AcquireInstanceGuard(AppTitle.toStdString()), platform::InstanceGuard::Acquired);
}

// Each case runs the binary with --store-secret and a name and types the value on standard input.
// The cases share one secrets file and run in order, so the third expects what the first stored. A
// trailing LF or CR LF is not stored. The output must be non-empty and must never contain the
// s3cr3t prefix.
TEST(StoreSecretCommand, StoresOnlyKnownNamesAndNeverEchoesTheValue)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("secrets"));
    struct Case {
        const char* name;
        QByteArray input;
        int exitCode;
        const char* secret; // the secret to read back
        const char* stored; // what ReadSecret gives afterwards
    };
    const Case cases[] = {
        {"admin_password", "s3cr3t-Пароль\n", 0, "admin_password", "s3cr3t-Пароль"},
        {"dir_connection", "sqlite:/srv/dir.db\r\n", 0, "dir_connection", "sqlite:/srv/dir.db"},
        // Nothing typed: the old value stays.
        {"admin_password", "", 1, "admin_password", "s3cr3t-Пароль"},
        // A value typed where the name belongs: refused, nothing stored, not echoed.
        {"s3cr3t-typed-as-name", "s3cr3t-other\n", 1, "admin_password", "s3cr3t-Пароль"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QProcess velka;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VELKA_SECRETS_FILE"), file);
        velka.setProcessEnvironment(env);
        velka.start(velkaBinary(), {QStringLiteral("--store-secret"), QString::fromUtf8(c.name)});
        ASSERT_TRUE(velka.waitForStarted());
        velka.write(c.input);
        velka.closeWriteChannel();
        ASSERT_TRUE(velka.waitForFinished(30000));
        EXPECT_EQ(velka.exitCode(), c.exitCode);
        const QByteArray said = velka.readAllStandardError() + velka.readAllStandardOutput();
        EXPECT_FALSE(said.isEmpty());
        EXPECT_FALSE(said.contains("s3cr3t")) << said.constData();
        // Set only around ReadSecret; each child gets the file through its own environment.
        qputenv("VELKA_SECRETS_FILE", file.toUtf8());
        EXPECT_EQ(ReadSecret(QString::fromUtf8(c.secret)), QString::fromUtf8(c.stored));
        qunsetenv("VELKA_SECRETS_FILE");
    }
}

// The gate and the sign-in page against the real server, one case per "version" option.
struct GateCase {
    const char* name;
    const char* version; // null: no "version" row
    StartOutcome outcome;
    const char* textEnd; // of the page shown
};

// Combines the in-process start fixture with the gate cases; the server is started once for the
// whole suite.
class ServerStart : public StartupTest, public ::testing::WithParamInterface<GateCase> {
protected:
    static void SetUpTestSuite()
    {
        server = new ServerFixture;
        ServerFixture::Options options;
        options.seedPatients = 100; // the main window's first fill reads a real snapshot
        ASSERT_TRUE(server->start(options)) << qPrintable(server->error());
        ASSERT_TRUE(server->addUser(QStringLiteral("ДЗО"), 3, password));
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    static inline const QString password = QStringLiteral("ВЕРНЫЙ-1"); // the field upper-cases what is typed
    static ServerFixture* server;
};
ServerFixture* ServerStart::server = nullptr;

TEST_P(ServerStart, GateDecidesThePage)
{
    const GateCase& c = GetParam();
    ASSERT_NE(server, nullptr);
    // GetOption adds a default row when none is found, so an earlier case may have left one
    // behind; emptying the table makes every case start alike.
    ASSERT_TRUE(server->sql(QStringLiteral("DELETE FROM Options")));
    if (c.version) {
        ASSERT_TRUE(server->sql(
            QStringLiteral("INSERT INTO Options (MO, Name, Value) VALUES (0, 'version', '%1')").arg(c.version)));
    }
    // Stored so that OpenServerSession's administrator step can sign in.
    ASSERT_TRUE(StoreSecret(QStringLiteral("admin_password"), ServerFixture::kAdminPassword));
    writeConfig(configText(server->address(), server->portText(), 6));

    // The sign-in page is closed with Escape; the other pages with Enter.
    answerNext([](TfrmMessage& w) { press(w, w.fMsgType == msgtLogin ? Qt::Key_Escape : Qt::Key_Return); });
    EXPECT_EQ(start(), c.outcome);
    ASSERT_EQ(shown.size(), 1);
    if (c.outcome == StartOutcome::SignInClosed) {
        EXPECT_EQ(shown[0].kind, msgtLogin);
        EXPECT_EQ(shown[0].title, QStringLiteral("Авторизация"));
    } else {
        EXPECT_EQ(shown[0].kind, msgtError);
        EXPECT_EQ(shown[0].title, QStringLiteral("Внимание"));
        EXPECT_TRUE(shown[0].text.endsWith(QString::fromUtf8(c.textEnd))) << qPrintable(shown[0].text);
    }
    FinalizeModules();
    // Every outcome but a second instance writes config.xml back; no sign-in was tried, so the
    // organisation number stays.
    EXPECT_TRUE(readConfig().contains("<mo_id>6</mo_id>\r\n"));
}

// With no version row the option defaults to 1 and the gate accepts. ДЗО is a special login with a
// fixed organisation, so sign-in needs no directory lookup.
TEST_F(ServerStart, SignInHandsOverToTheMainWindow)
{
    ASSERT_TRUE(server->sql(QStringLiteral("DELETE FROM Options WHERE Name = 'version'")));
    ASSERT_TRUE(StoreSecret(QStringLiteral("admin_password"), ServerFixture::kAdminPassword));
    writeConfig(configText(server->address(), server->portText(), 6));
    TfrmMessage* signInWindow = nullptr;
    answerNext([&](TfrmMessage& w) {
        signInWindow = &w;
        w.edtLogin->setText(QStringLiteral("ДЗО"));
        w.edtPassword->setText(password);
        press(w, Qt::Key_Return);
    });
    ASSERT_EQ(start(), StartOutcome::SignedIn);
    ASSERT_NE(frmMain, nullptr);
    EXPECT_TRUE(frmMain->isVisible());
    EXPECT_NE(MessageWindow(), nullptr);
    EXPECT_NE(MessageWindow(), signInWindow); // the second message window took over
    EXPECT_FALSE(signInWindow->isVisible());
    FinalizeModules();
    EXPECT_EQ(frmMain, nullptr);
    // The sign-in attempt reset the organisation number, and that is what was written back.
    EXPECT_TRUE(readConfig().contains("<mo_id>0</mo_id>\r\n"));
}

// Each case's name becomes the test name. Missing falls back to the default 1 and passes, and
// Whole shows the required version printed with two decimals. 1.4beta is no number at all, so the
// gate calls it unreadable.
INSTANTIATE_TEST_SUITE_P(Startup, ServerStart,
                         ::testing::Values(GateCase{"Equal", "1.3", StartOutcome::SignInClosed, ""},
                                           GateCase{"Missing", nullptr, StartOutcome::SignInClosed, ""},
                                           GateCase{"Older", "1", StartOutcome::SignInClosed, ""},
                                           GateCase{"Newer", "1.31", StartOutcome::Outdated,
                                                    "обновление до версии: 1.31"},
                                           GateCase{"Whole", "2", StartOutcome::Outdated, "обновление до версии: 2.00"},
                                           GateCase{"NotANumber", "1.4beta", StartOutcome::VersionUnreadable,
                                                    "Обратитесь к администратору."}),
                         [](const auto& tp) { return std::string(tp.param.name); });

} // namespace
