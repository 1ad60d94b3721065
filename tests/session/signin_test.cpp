// SignIn against the real registry-server and the seeded SQLite directory: who may sign in, what
// the organisation is, and that the session afterwards belongs to the person or to nobody.
#include "ProtectedStore.h"
#include "ServerFixture.h"
#include "ServerSession.h"
#include "Settings.h"
#include "SignIn.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace velka;
using velka::test::ServerFixture;

namespace {

// This is expected for the auditor, and also for the quoted login once its directory row has
// Branch 100.
const char* const kAuditorOrganisation = "ГБУЗ «Медицинский информационно-аналитический центр»";
// The login mixes quotes with an SQL condition. setUp registers it on the server, while the
// directory row for it is added only inside LoginWithQuotesIsBoundNeverPasted.
const QString kQuoteLogin = "Д'АРТАНЬЯН' OR '1'='1";

// sqlite3_exec reports any failing statement as a non-fatal test failure carrying SQLite's own
// message.
void directorySql(const QString& path, const QString& sql)
{
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    char* message = nullptr;
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &message) != SQLITE_OK)
        ADD_FAILURE() << message;
    sqlite3_free(message);
    sqlite3_close(db);
}

// The members are static because both suites call setUp from their static SetUpTestSuite. Each
// suite therefore gets its own server, seed and temporary folder, and tearDown removes them.
class SignInEnvironment {
public:
    static void setUp()
    {
        dir = new QTemporaryDir;
        previousFolder = QDir::currentPath();
        QDir::setCurrent(dir->path());
        qputenv("VELKA_SECRETS_FILE", dir->filePath("secrets").toUtf8());
        server = new ServerFixture;
        ServerFixture::Options options;
        // A seed also writes the directory database that directoryPath() names, which open() hands
        // to the session.
        options.seedPatients = 100;
        ASSERT_TRUE(server->start(options)) << server->error().toStdString();
        // This uses the same role number the fixture gives the auditor.
        ASSERT_TRUE(server->addUser(kQuoteLogin, 3, "мушкетер-1"));
        // Each line of the seed's output is read as key=value. section(0, 0) takes the part before
        // the first '=' and section(1) takes all the rest, so a value holding '=' stays whole.
        for (const QString& line : QString::fromUtf8(server->seedOutput()).split(u'\n', Qt::SkipEmptyParts))
            secrets.insert(line.section(u'=', 0, 0), line.section(u'=', 1));
        // The fixture gives these two accounts passwords of its own.
        secrets["admin_password"] = ServerFixture::kAdminPassword;
        secrets["auditor_password"] = ServerFixture::kAuditorPassword;
        QFile config(dir->filePath("config.xml"));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        // mo_id is 5 in this config, the same number each parameterised case puts in CurrentMO
        // before signing in.
        config.write(QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<config><connection><ip>127.0.0.1"
                                    "</ip><port>%1</port><mo_id>5</mo_id></connection></config>\n")
                         .arg(server->port())
                         .toUtf8());
    }
    static void tearDown()
    {
        CloseServerSession();
        delete server;
        qunsetenv("VELKA_SECRETS_FILE");
        QDir::setCurrent(previousFolder);
        delete dir;
    }
    // A fresh session of the client, as a start makes it.
    static void open(const QString& directory)
    {
        // SetUp calls this before each test, so a test that opens another directory, as
        // UnreachableDirectoryRaisesAndTheNextAttemptWorks does, is undone for the next test.
        ASSERT_TRUE(StoreSecret("admin_password", ServerFixture::kAdminPassword));
        ASSERT_TRUE(StoreSecret("dir_connection", "sqlite:" + directory));
        ASSERT_TRUE(OpenServerSession());
    }
    // The person's own session can run a SELECT; the administrator's and no session cannot.
    static bool personalSession()
    {
        // hasSession is checked first, so no SELECT is sent when there is no session at all.
        return Client()->hasSession() && Client()->ExecuteList("SELECT count(*) FROM Reg") != nullptr;
    }

    static inline QTemporaryDir* dir = nullptr;
    static inline QString previousFolder;
    static inline ServerFixture* server = nullptr;
    static inline QMap<QString, QString> secrets;
};

enum class Password { Right, Wrong, Empty };

// The account field plus "_password" is the key into secrets, so "dzo" looks up "dzo_password".
struct SignInCase {
    const char* name;
    const char* login;
    const char* account; // whose right password is typed: the key of the seed's output
    Password password;
    const char* organisation; // null: refused
};

class SignInTest : public ::testing::TestWithParam<SignInCase> {
protected:
    static void SetUpTestSuite() { SignInEnvironment::setUp(); }
    static void TearDownTestSuite() { SignInEnvironment::tearDown(); }
    void SetUp() override { SignInEnvironment::open(SignInEnvironment::server->directoryPath()); }
};

TEST_P(SignInTest, DecidesAsTheRulesSay)
{
    const SignInCase& c = GetParam();
    // Empty gives a null QString and Wrong gives a fixed text that no account has; Right comes
    // from the seed's output or from the two passwords set in setUp.
    const QString password = c.password == Password::Empty ? QString()
                             : c.password == Password::Wrong
                                 ? QStringLiteral("не тот пароль")
                                 : SignInEnvironment::secrets.value(QString::fromLatin1(c.account) + "_password");
    // This stops a missing secret from passing as an expected refusal.
    ASSERT_TRUE(c.password != Password::Right || !password.isEmpty()) << "no password for " << c.account;
    // CurrentMO is set to 5 before each attempt, and it must be 0 afterwards whether the sign-in
    // is accepted or refused.
    CurrentMO = 5;
    const bool signedIn = SignIn(QString::fromUtf8(c.login), password);
    EXPECT_EQ(signedIn, c.organisation != nullptr);
    EXPECT_EQ(CurrentMO, 0);
    // The session must belong to the person exactly when SignIn returned true; after a refusal
    // there is no session at all.
    EXPECT_EQ(SignInEnvironment::personalSession(), signedIn);
    if (c.organisation) {
        EXPECT_EQ(OrganizationName, QString::fromUtf8(c.organisation));
    }
}

// The lambda turns each case's name into the test name. LoginInOtherCase shows that a login
// differing only in letter case is refused, even with the right password.
INSTANTIATE_TEST_SUITE_P(
    Accounts, SignInTest,
    ::testing::Values(SignInCase{"Auditor", "АУДИТОР", "auditor", Password::Right, kAuditorOrganisation},
                      SignInCase{"SpecialDzo", "ДЗО", "dzo", Password::Right, "Redazuzaviz arazozovuzuzodu"},
                      SignInCase{"SpecialKod", "КОД", "kod", Password::Right, "КОД"},
                      SignInCase{"UnknownToDirectory", "ГОСТЬ", "nodir", Password::Right, nullptr},
                      SignInCase{"InactiveInDirectory", "СТАЖЕР", "inactive", Password::Right, nullptr},
                      SignInCase{"ClosedAccount", "ЗАКРЫТЫЙ", "closed", Password::Right, nullptr},
                      SignInCase{"RoleMO", "ВРАЧ", "mo", Password::Right, nullptr},
                      SignInCase{"RoleAdmin", "АДМИН", "admin", Password::Right, nullptr},
                      SignInCase{"WrongPassword", "АУДИТОР", "auditor", Password::Wrong, nullptr},
                      SignInCase{"EmptyPassword", "АУДИТОР", "auditor", Password::Empty, nullptr},
                      SignInCase{"SpecialWrongPassword", "ДЗО", "dzo", Password::Wrong, nullptr},
                      SignInCase{"LoginInOtherCase", "аудитор", "auditor", Password::Right, nullptr},
                      SignInCase{"UnknownLogin", "НЕКТО", "auditor", Password::Right, nullptr},
                      SignInCase{"SqlInLogin", "' OR '1'='1", "auditor", Password::Right, nullptr}),
    [](const auto& tp) { return std::string(tp.param.name); });

class SignInFlowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { SignInEnvironment::setUp(); }
    static void TearDownTestSuite() { SignInEnvironment::tearDown(); }
    void SetUp() override { SignInEnvironment::open(SignInEnvironment::server->directoryPath()); }
    static QString secret(const char* key) { return SignInEnvironment::secrets.value(QString::fromLatin1(key)); }
};

TEST_F(SignInFlowTest, UnknownDirectoryLoginRefusedRightAfterAFailedSpecialLogin)
{
    // A refused special login comes first, to show it leaves nothing behind that lets a login
    // unknown to the directory through. The auditor then still signs in.
    EXPECT_FALSE(SignIn("ДЗО", "не тот пароль"));
    EXPECT_FALSE(SignIn("ГОСТЬ", secret("nodir_password")));
    EXPECT_FALSE(SignInEnvironment::personalSession());
    EXPECT_TRUE(SignIn("АУДИТОР", secret("auditor_password")));
    EXPECT_TRUE(SignInEnvironment::personalSession());
}

// A login that is SQL reaches the directory as a bound value: its own row is found, and no other.
TEST_F(SignInFlowTest, LoginWithQuotesIsBoundNeverPasted)
{
    const QString directory = SignInEnvironment::server->directoryPath();
    // Without its own directory row the quoted login is refused, even with its right password.
    EXPECT_FALSE(SignIn(kQuoteLogin, "мушкетер-1"));
    // SQLite's doubled single quotes store exactly the text of kQuoteLogin, with Branch 100.
    directorySql(directory, "INSERT INTO T_USERS (Login, UserName, Branch, Flags) VALUES ('Д''АРТАНЬЯН'' OR "
                            "''1''=''1', 'Мушкетер', 100, 1)");
    EXPECT_TRUE(SignIn(kQuoteLogin, "мушкетер-1"));
    EXPECT_EQ(OrganizationName, QString::fromUtf8(kAuditorOrganisation));
    // The row is removed so the later tests of this suite see only the seeded directory.
    directorySql(directory, "DELETE FROM T_USERS WHERE UserName = 'Мушкетер'");
}

// An unreachable directory ends the attempt with its error; logins that need no directory still
// sign in, and the next attempt works once the directory is there.
TEST_F(SignInFlowTest, UnreachableDirectoryRaisesAndTheNextAttemptWorks)
{
    // The folder of this path does not exist yet, so the directory cannot be reached.
    const QString later = SignInEnvironment::dir->filePath("later/directory.db");
    SignInEnvironment::open(later);
    EXPECT_THROW(SignIn("АУДИТОР", secret("auditor_password")), DirectoryError);
    EXPECT_FALSE(SignInEnvironment::personalSession());
    // ДЗО still signs in while the directory is unreachable.
    EXPECT_TRUE(SignIn("ДЗО", secret("dzo_password")));

    ASSERT_TRUE(QDir().mkpath(QFileInfo(later).absolutePath()));
    // After the copy, the next attempt works in the same session, without opening it again.
    ASSERT_TRUE(QFile::copy(SignInEnvironment::server->directoryPath(), later));
    EXPECT_TRUE(SignIn("АУДИТОР", secret("auditor_password")));
    EXPECT_EQ(OrganizationName, QString::fromUtf8(kAuditorOrganisation));
}

} // namespace
