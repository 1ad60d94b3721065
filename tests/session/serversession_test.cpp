// The server session against the real registry-server: the start's administrator step, the
// options and the version read, each with the cases where a server answers other than hoped.
#include "ProtectedStore.h"
#include "ServerFixture.h"
#include "ServerSession.h"
#include "Settings.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>

using namespace velka;
using velka::test::ServerFixture;

namespace {

// Truncate replaces the previous file. A test that calls this after SetUp, as
// SilentServerReturnsFalseButTheDirectoryExists does, overrides the port that SetUp wrote, and
// mo_id is always 0 here.
void writeConfig(const QString& folder, int port)
{
    QFile f(folder + "/config.xml");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<config><connection><ip>127.0.0.1</ip>"
                           "<port>%1</port><mo_id>0</mo_id></connection></config>\n")
                .arg(port)
                .toUtf8());
}

// A loopback port where nothing listens.
int silentPort()
{
    // Port 0 lets the system choose a free loopback port. The probe is destroyed on return, so the
    // port it held has no listener afterwards.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Shares one server and one temporary current folder across the whole suite. SetUp rewrites the
// config and secrets and empties Options for each test, so every test starts from the same state
// whatever order the tests run in.
class ServerSessionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // These are heap pointers so that TearDownTestSuite decides the order: the session closes
        // and the server stops before the previous folder is restored and the temporary folder
        // goes.
        s_dir = new QTemporaryDir;
        s_previousFolder = new QString(QDir::currentPath());
        QDir::setCurrent(s_dir->path());
        // This is set before any StoreSecret call in SetUp, so the secrets file it names lies
        // inside the temporary folder.
        qputenv("VELKA_SECRETS_FILE", s_dir->filePath("secrets").toUtf8());
        s_server = new ServerFixture;
        ASSERT_TRUE(s_server->start()) << s_server->error().toStdString();
    }
    static void TearDownTestSuite()
    {
        // The session is closed while its server still runs, and before the folder it was opened
        // in is removed.
        CloseServerSession();
        delete s_server;
        qunsetenv("VELKA_SECRETS_FILE");
        QDir::setCurrent(*s_previousFolder);
        delete s_previousFolder;
        delete s_dir;
    }
    void SetUp() override
    {
        writeConfig(s_dir->path(), s_server->port());
        // Both secrets are stored again for every test, because tests such as
        // MissingAdministratorPasswordStillReachesTheVersionGate overwrite the administrator
        // password.
        ASSERT_TRUE(StoreSecret("admin_password", ServerFixture::kAdminPassword));
        ASSERT_TRUE(StoreSecret("dir_connection", "sqlite:" + s_dir->filePath("directory.db")));
        // With an empty table, every row that options() later lists comes from the current test's
        // own calls.
        ASSERT_TRUE(s_server->sql("DELETE FROM Options"));
    }

    // Options rows as the database holds them: name → value, with MO.
    static QStringList options()
    {
        QStringList out;
        sqlite3* db = nullptr;
        // The database is opened read-only. If opening or preparing fails, st stays null, the loop
        // never runs, and the list comes back empty. Rows come in ID order, each as
        // "MO:Name=Value": MO 0, Name version, Value 1 gives "0:version=1".
        sqlite3_open_v2(s_server->databasePath().toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT MO, Name, Value FROM Options ORDER BY ID", -1, &st, nullptr);
        while (st && sqlite3_step(st) == SQLITE_ROW)
            out << QStringLiteral("%1:%2=%3")
                       .arg(sqlite3_column_int(st, 0))
                       .arg(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1))),
                            QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 2))));
        sqlite3_finalize(st);
        sqlite3_close(db);
        return out;
    }

    // The requests of the server's access log since a mark, as "METHOD path status".
    static QStringList requestsSince(qsizetype mark, int expected)
    {
        QStringList lines;
        // Polls every 20 ms for up to 5 s until at least the expected number of requests appear.
        // After the deadline it returns what it has, so a missing request shows up as a list
        // mismatch rather than a hang.
        for (QDeadlineTimer deadline(5000); !deadline.hasExpired(); QThread::msleep(20)) {
            lines.clear();
            // mark is the log's length before the calls under test, so only lines written after it
            // are parsed.
            for (const QString& line : s_server->serverLog().mid(mark).split(u'\n', Qt::SkipEmptyParts)) {
                const QStringList f = line.split(u' ');
                // A line counts only if it has at least five space-separated fields and the fourth
                // starts with /root. Fields 2, 3 and 4 become "METHOD path status".
                if (f.size() >= 5 && f[3].startsWith("/root"))
                    lines << f[2] + " " + f[3] + " " + f[4];
            }
            if (lines.size() >= expected)
                break;
        }
        return lines;
    }

    static void signInAuditor()
    {
        // Writing options needs a session, so the tests that write them call this right after
        // OpenServerSession.
        ASSERT_TRUE(Client()->SetUser(ServerFixture::kAuditorLogin, ServerFixture::kAuditorPassword));
    }

    static inline QTemporaryDir* s_dir = nullptr;
    static inline QString* s_previousFolder = nullptr;
    static inline ServerFixture* s_server = nullptr;
};

TEST_F(ServerSessionTest, AnsweringServerGetsTheAdministratorStepAndNoSessionAfterIt)
{
    DataPath.clear();
    ExportPath.clear();
    // The mark is taken before opening, so the four requests expected are those of this start
    // alone.
    const qsizetype mark = s_server->serverLog().size();
    ASSERT_TRUE(OpenServerSession());
    ASSERT_NE(Client(), nullptr);
    EXPECT_NE(Directory(), nullptr);
    EXPECT_FALSE(Client()->hasSession());
    EXPECT_TRUE(QDir(DataPath).exists());
    EXPECT_TRUE(QDir(ExportPath).exists());
    EXPECT_EQ(requestsSince(mark, 4), (QStringList{"GET /root/timestamp 200", "POST /root/auth/start 200",
                                                   "POST /root/auth/finish 200", "POST /root/auth/signout 200"}));
}

// The administrator step stops at a refused sign-in; the start still reaches the version gate.
TEST_F(ServerSessionTest, MissingAdministratorPasswordStillReachesTheVersionGate)
{
    // With an empty administrator password, sign-in is refused and no signout is logged, yet
    // OpenServerSession still returns true.
    ASSERT_TRUE(StoreSecret("admin_password", ""));
    const qsizetype mark = s_server->serverLog().size();
    ASSERT_TRUE(OpenServerSession());
    EXPECT_FALSE(Client()->hasSession());
    const QStringList requests = requestsSince(mark, 2);
    EXPECT_FALSE(requests.contains("POST /root/auth/signout 200")) << requests.join(", ").toStdString();
    // SetUp emptied Options, so 1.0 is the value read when no version row exists.
    EXPECT_EQ(GetServerVersion(), 1.0f);
}

TEST_F(ServerSessionTest, SilentServerReturnsFalseButTheDirectoryExists)
{
    // Only the port changes; the secrets from SetUp stay as they are.
    writeConfig(s_dir->path(), silentPort());
    DataPath.clear();
    EXPECT_FALSE(OpenServerSession());
    EXPECT_NE(Client(), nullptr);
    EXPECT_NE(Directory(), nullptr);
    EXPECT_TRUE(DataPath.isEmpty()) << "the administrator step did not run";
    // Options of a server that does not answer: the default, and nothing breaks.
    EXPECT_EQ(GetOption("CurrentYear", 1), QVariant(1));
    // This call only has to return; the test checks no state after it.
    SetOption("CurrentYear", 2);
    EXPECT_EQ(GetServerVersion(), 1.0f);
}

TEST_F(ServerSessionTest, MissingOptionIsAddedOnceWithTheDefault)
{
    ASSERT_TRUE(OpenServerSession());
    signInAuditor();
    EXPECT_EQ(GetServerVersion(), 1.0f);
    // The version read with the auditor's session adds the missing row with the value 1 as a
    // global (MO 0) row.
    EXPECT_EQ(options(), QStringList{"0:version=1"});

    // The first read adds the row with the default and returns the default as an int. The second
    // read returns the stored text, so it equals the string "0".
    EXPECT_EQ(GetOption("CurrentYear", 0), QVariant(0));
    EXPECT_EQ(GetOption("CurrentYear", 0), QVariant(QString("0")));
    EXPECT_EQ(options(), (QStringList{"0:version=1", "0:CurrentYear=0"}));
}

TEST_F(ServerSessionTest, SetOptionAddsThenUpdatesOneGlobalRow)
{
    ASSERT_TRUE(OpenServerSession());
    signInAuditor();
    SetOption("CurrentYear", 1);
    SetOption("CurrentYear", 0);
    SetOption("Flag", true);
    // Two writes to CurrentYear still leave a single row, and a true bool is stored as the text
    // "True".
    EXPECT_EQ(options(), (QStringList{"0:CurrentYear=0", "0:Flag=True"}));
    EXPECT_EQ(GetOption("Flag", false), QVariant(true));
    // Moving the row to MO 7 shows that SetOption finds the row by name alone and writes MO back
    // to 0 instead of adding a second row.
    ASSERT_TRUE(s_server->sql("UPDATE Options SET MO = 7 WHERE Name = 'CurrentYear'"));
    SetOption("CurrentYear", 1);
    EXPECT_EQ(options(), (QStringList{"0:CurrentYear=1", "0:Flag=True"})) << "the row found becomes global";
}

TEST_F(ServerSessionTest, StoredTextReadWithABooleanDefault)
{
    ASSERT_TRUE(OpenServerSession());
    signInAuditor();
    // Each case is the stored text, the default passed in, and the bool expected. A stored "0"
    // beats a default of true, and "-1" reads as true just as "1" does.
    const struct {
        const char* stored;
        bool fallback;
        bool read;
    } cases[] = {
        {"0", true, false},     {"1", false, true},       {"-1", false, true}, {"True", false, true},
        {"false", true, false}, {"не число", true, true}, {"", false, false},
    };
    for (const auto& c : cases) {
        // Each case replaces the whole table with one global Flag row, so no earlier case's row
        // can be read.
        ASSERT_TRUE(s_server->sql(QStringLiteral("DELETE FROM Options; INSERT INTO Options (MO, Name, Value) "
                                                 "VALUES (0, 'Flag', '%1')")
                                      .arg(QString::fromUtf8(c.stored))));
        EXPECT_EQ(GetOption("Flag", c.fallback), QVariant(c.read)) << c.stored;
    }
}

// The version read before anyone signs in; the server lets everyone read global options.
TEST_F(ServerSessionTest, VersionTextsAsTheGateSeesThem)
{
    // Nobody signs in, so every read below runs without a session.
    ASSERT_TRUE(OpenServerSession());
    const struct {
        const char* stored;
        float version; // NaN: unreadable
    } cases[] = {
        {"1.3", 1.3f},    {"1.31", 1.31f}, {"2", 2.0f},      {" 1.2 ", 1.2f}, {"1,3", 1.3f},
        {"1.4beta", NAN}, {"", NAN},       {"1,000.5", NAN}, {"inf", NAN},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(s_server->sql(QStringLiteral("DELETE FROM Options; INSERT INTO Options (MO, Name, Value) "
                                                 "VALUES (0, 'version', '%1')")
                                      .arg(QString::fromUtf8(c.stored))));
        const float v = GetServerVersion();
        // NaN never equals itself, so the unreadable cases are checked with isnan instead of
        // EXPECT_EQ.
        if (std::isnan(c.version))
            EXPECT_TRUE(std::isnan(v)) << c.stored << " gave " << v;
        else
            EXPECT_EQ(v, c.version) << c.stored;
    }
    // Without a session the server refuses to add the missing option; the default still holds.
    ASSERT_TRUE(s_server->sql("DELETE FROM Options"));
    // With no row and no session, the read returns 1.0 and no row is added.
    EXPECT_EQ(GetServerVersion(), 1.0f);
    EXPECT_TRUE(options().isEmpty());
}

TEST_F(ServerSessionTest, ClosedSessionAnswersWithDefaults)
{
    ASSERT_TRUE(OpenServerSession());
    // After closing, Client() and Directory() are null, and each option call below must fall back
    // to its default.
    CloseServerSession();
    EXPECT_EQ(Client(), nullptr);
    EXPECT_EQ(Directory(), nullptr);
    EXPECT_EQ(GetOption("CurrentYear", 3), QVariant(3));
    SetOption("CurrentYear", 4);
    EXPECT_EQ(GetServerVersion(), 1.0f);
}

} // namespace
