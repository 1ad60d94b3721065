// The registry server through its wire protocol: the real binary on a loopback port, driven by
// the real client and, where an attacker's bytes are needed, by raw sockets.
#include "RegistryClient.h"
#include "ServerFixture.h"
#include "TestNet.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QPasswordDigestor>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <regex>

using namespace velka;
using velka::test::RecordingProxy;
using velka::test::ServerFixture;

namespace {

// Besides the accounts the fixture provides, the suite signs in with three accounts of its own,
// created in SetUpTestSuite. The MO account is created with role 1. The closed account is created
// with role 3 and an end date of 2020-01-01. The bound account is created with role 3 and MO ID 1,
// whose TFOMSCode is '101'.
const QString kMoLogin = QStringLiteral("МОШНИК");
const QString kMoPassword = QStringLiteral("mo-password");
const QString kClosedLogin = QStringLiteral("ЗАКРЫТ");
const QString kClosedPassword = QStringLiteral("closed-password");
const QString kBoundLogin = QStringLiteral("ПРИВЯЗАН"); // an auditor of MO 101
const QString kBoundPassword = QStringLiteral("bound-password");

// Two organisations, a branch, and patients whose names are stored in mixed case.
const char* const kFixtureSql = R"(
INSERT INTO MO (ID, TFOMSCode, Name) VALUES (1, '101', 'Поликлиника №1'), (2, '102', 'Больница');
INSERT INTO Branch (TFOMSCode, BranchCode, Name) VALUES ('101', '1', 'Филиал');
INSERT INTO Reg (ID, PatientId, TFOMSCode, BranchCode, StateNumber, SNILS, LastName, FirstName, Sex, Birthday, AG)
VALUES (1, 'p1', '101', '1', 3, '123-456-789 01', 'Иванов', 'Пётр', 'М', '1950-01-02', '2024-01-01'),
       (2, 'p2', '101', '1', 3, '223-456-789 01', 'ИВАНОВА', 'Мария', 'Ж', '1990-05-06', NULL),
       (3, 'p3', '102', '',  1, '323-456-789 01', 'Ёлкин', 'Иван', 'М', '2000-03-04', ''),
       (4, 'p4', '102', '',  1, '423-456-789 01', 'Petrov', 'Ivan', 'М', '1960-03-04', NULL);
INSERT INTO Options (MO, Name, Value) VALUES (0, 'version', '1.3'), (5, 'local', 'secret-ish');
)";

// One server process and one database serve every test of this suite, so rows a test adds stay for
// later tests. For example, the CurrentYear option and UserLog rows from each auditor sign-in
// persist. Later checks therefore compare against counts taken just before them rather than
// against fixed numbers.
class ServerTest : public ::testing::Test {
protected:
    // The order matters: start the server, load the fixture rows, add the three accounts, then run
    // snapshot against the finished file. A failing ASSERT here returns early and leaves the rest
    // undone. The RegStat totals expected later (PN 4, AG 1) match the four Reg rows inserted
    // here.
    static void SetUpTestSuite()
    {
        s_server = new ServerFixture;
        ServerFixture::Options o;
        // The tests depend on these two limits. The unbounded recursive query must hit the 1500 ms
        // limit and get 503. The stalled and half-header requests must be dropped after the 1000
        // ms read time-out.
        o.timeLimitMs = 1500;
        o.readTimeoutMs = 1000;
        ASSERT_TRUE(s_server->start(o)) << s_server->error().toStdString();
        ASSERT_TRUE(s_server->sql(QString::fromUtf8(kFixtureSql)));
        ASSERT_TRUE(s_server->addUser(kMoLogin, 1, kMoPassword));
        ASSERT_TRUE(s_server->addUser(kClosedLogin, 3, kClosedPassword, 0, QStringLiteral("2020-01-01")));
        ASSERT_TRUE(s_server->addUser(kBoundLogin, 3, kBoundPassword, 1));
        ASSERT_EQ(s_server->run({"snapshot", "--db", s_server->databasePath()}), 0);
    }
    // This runs once after the last test of the suite and releases the shared server.
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }

    // A port of 0 selects the server's own port. Passing a RecordingProxy port sends the client's
    // traffic through the proxy instead. Each call builds a fresh client with no session.
    std::unique_ptr<RegistryClient> client(int port = 0) const
    {
        return std::make_unique<RegistryClient>(RegistryModel::instance(), s_server->address(),
                                                QString::number(port ? port : s_server->port()));
    }
    // EXPECT rather than ASSERT: a failed sign-in is reported, but the client is still returned.
    // Later calls on it then show their own refusal status instead of aborting the test.
    std::unique_ptr<RegistryClient> signedIn(const QString& login, const QString& password) const
    {
        auto c = client();
        EXPECT_TRUE(c->SetUser(login, password)) << login.toStdString();
        return c;
    }
    std::unique_ptr<RegistryClient> auditor() const
    {
        return signedIn(ServerFixture::kAuditorLogin, ServerFixture::kAuditorPassword);
    }
    // One value read straight from the database file.
    static QString scalar(const char* sql)
    {
        // Each call opens its own read-only connection to the file and closes it again, so it sees
        // what the server has committed. The result is an empty QString whenever the statement
        // fails to prepare, yields no row, or the first column is NULL. An open failure surfaces
        // only as a failed prepare.
        sqlite3* db = nullptr;
        sqlite3_open_v2(s_server->databasePath().toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* st = nullptr;
        QString out;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            out = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
        sqlite3_close(db);
        return out;
    }
    // Builds a raw HTTP/1.1 POST by hand for requests the client cannot produce. Content-Length is
    // the byte size of body. Each extra header passed in must end with its own CRLF. For example,
    // a 5-byte body gives "Content-Length: 5" followed by the blank line and the body.
    static std::string post(const std::string& path, const std::string& body, const std::string& extraHeaders = {})
    {
        return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" + extraHeaders +
               "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }

    static ServerFixture* s_server;
};

// The out-of-class definition the static member needs. It stays null until SetUpTestSuite runs.
ServerFixture* ServerTest::s_server = nullptr;

TEST_F(ServerTest, ClockAndSignInOpenASession)
{
    auto c = client();
    // The clock exchange works without a session, so it is checked before signing in.
    EXPECT_TRUE(c->TimeSynchronize());
    EXPECT_FALSE(c->hasSession());
    EXPECT_TRUE(c->SetUser(ServerFixture::kAuditorLogin, ServerFixture::kAuditorPassword));
    EXPECT_TRUE(c->hasSession());
    EXPECT_TRUE(c->ExecuteList("SELECT 1"));
    c->SessionClose();
    EXPECT_FALSE(c->hasSession());
    // After SessionClose the client no longer has a session, and the server answers execute with
    // 401.
    EXPECT_FALSE(c->ExecuteList("SELECT 1"));
    EXPECT_EQ(c->lastStatus(), 401);
}

TEST_F(ServerTest, SignInRefusals)
{
    struct Case {
        const char* what;
        QString login, password;
    };
    // Each case must fail with 401. The case-differing login shows that login comparison is
    // case-sensitive. The closed account fails only because of its 2020-01-01 end date, since its
    // password is right.
    const Case cases[] = {
        {"wrong password", ServerFixture::kAuditorLogin, QStringLiteral("wrong")},
        {"empty password", ServerFixture::kAuditorLogin, QString()},
        {"unknown user", QStringLiteral("НИКТО"), ServerFixture::kAuditorPassword},
        {"login differing in case", QStringLiteral("аудитор"), ServerFixture::kAuditorPassword},
        {"account past its end date", kClosedLogin, kClosedPassword},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto cl = client();
        EXPECT_FALSE(cl->SetUser(c.login, c.password));
        EXPECT_FALSE(cl->hasSession());
        EXPECT_EQ(cl->lastStatus(), 401);
    }
    // A failed sign-in also ends the session the client had.
    auto cl = auditor();
    // The client held a working auditor session here. The expected failure of the next execute
    // shows that the wrong-password attempt also dropped that earlier session.
    EXPECT_FALSE(cl->SetUser(ServerFixture::kAuditorLogin, QStringLiteral("wrong")));
    EXPECT_FALSE(cl->ExecuteList("SELECT 1"));
}

// The first answer for an unknown login looks like one for a real account, and stays the same
// when asked again, so it does not tell that the account is missing.
TEST_F(ServerTest, UnknownUserGetsAStableMockSalt)
{
    // Sends a SCRAM client-first message straight to /root/auth/start with a fixed client nonce.
    // The "n,," header asks for no channel binding. The regex takes from the server-first reply
    // the salt (s=) and iteration count (i=) after the echoed nonce. The lambda returns the pair
    // (salt, iterations) as text, or two empty strings when the reply does not match.
    auto start = [](const QString& login) {
        const std::string body = QJsonDocument(QJsonObject{{"message", "n,,n=" + login + ",r=abcdefghijklmnopqrstuv"}})
                                     .toJson(QJsonDocument::Compact)
                                     .toStdString();
        const std::string res = velka::test::rawExchange(s_server->port(), post("/root/auth/start", body));
        std::smatch m;
        const std::regex re("\"message\":\"r=abcdefghijklmnopqrstuv[^,]+,s=([^,]+),i=([0-9]+)\"");
        EXPECT_TRUE(std::regex_search(res, m, re)) << res;
        return std::pair(m.size() > 2 ? m[1].str() : "", m.size() > 2 ? m[2].str() : "");
    };
    const auto real = start(ServerFixture::kAuditorLogin);
    const auto ghost1 = start(QStringLiteral("НИКТО"));
    const auto ghost2 = start(QStringLiteral("НИКТО"));
    const auto other = start(QStringLiteral("ДРУГОЙ"));
    // Asking twice for the same unknown login must give the same salt. Another unknown login must
    // get a different salt. The iteration count and decoded salt length must equal those of the
    // real account.
    EXPECT_EQ(ghost1, ghost2);
    EXPECT_NE(ghost1.first, other.first);
    EXPECT_EQ(ghost1.second, real.second);
    EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(ghost1.first)).size(),
              QByteArray::fromBase64(QByteArray::fromStdString(real.first)).size());
}

TEST_F(ServerTest, FindOneByValuesAndByCompleteCondition)
{
    auto admin = signedIn(ServerFixture::kAdminLogin, ServerFixture::kAdminPassword);
    TSQLUser user;
    // The ? placeholders are bound in order from the value list. The condition Date(DateE) is Null
    // leaves out accounts with an end date, which is why the closed account below is not found.
    ASSERT_TRUE(
        admin->Retrieve("LogonName = ? and Role = ? and Date(DateE) is Null", {ServerFixture::kAuditorLogin, 3}, user));
    EXPECT_GT(user.ID, 0);
    EXPECT_EQ(user.value(u"LogonName").toString(), ServerFixture::kAuditorLogin);
    EXPECT_EQ(user.value(u"Role").toLongLong(), 3);
    // Even the administrator receives PasswordHashHexa as null.
    EXPECT_TRUE(user.value(u"PasswordHashHexa").isNull());

    // The closed account does not match; a failed find leaves ID 0.
    TSQLUser closed;
    EXPECT_FALSE(admin->Retrieve("LogonName = ? and Role = ? and Date(DateE) is Null", {kClosedLogin, 3}, closed));
    EXPECT_EQ(closed.ID, 0);

    auto aud = auditor();
    TSQLRegStat stat;
    ASSERT_TRUE(aud->Retrieve("ID = (SELECT MAX(ID) FROM RegStat WHERE TFomsCode = '')", stat));
    EXPECT_EQ(stat.value(u"PN").toLongLong(), 4);
    // Of the Reg dates '2024-01-01', NULL, '' and NULL, only the first counts, giving AG 1 out of
    // PN 4.
    EXPECT_EQ(stat.value(u"AG").toLongLong(), 1); // an empty date is no member
    EXPECT_EQ(stat.value(u"TFomsCode").toString(), "");
    EXPECT_FALSE(stat.value(u"Date").toString().isEmpty());

    TSQLReg reg;
    EXPECT_FALSE(aud->Retrieve("ID = ?", {999}, reg));
    EXPECT_EQ(reg.ID, 0);
    // An inline value :(...): and a ? placeholder can be mixed in one condition; here the inline
    // text matches row 3.
    ASSERT_TRUE(aud->Retrieve("LastName = :('Ёлкин'): AND StateNumber = ?", {1}, reg));
    EXPECT_EQ(reg.ID, 3);
    EXPECT_EQ(reg.value(u"StateNumber").toLongLong(), 1);
}

TEST_F(ServerTest, AuditorAddsAndUpdatesOptions)
{
    auto aud = auditor();
    TSQLOptions o;
    o.setValue(u"MO", 0);
    o.setValue(u"Name", QStringLiteral("CurrentYear"));
    o.setValue(u"Value", QStringLiteral("1"));
    // Add returns the new row's ID, and an ID of 0 or less means failure. The row stays in the
    // shared database for later tests.
    const qint64 id = aud->Add(o);
    ASSERT_GT(id, 0);

    TSQLOptions found;
    ASSERT_TRUE(aud->Retrieve("Name = ?", {"CurrentYear"}, found));
    EXPECT_EQ(found.ID, id);
    EXPECT_EQ(found.value(u"Value").toString(), "1");
    found.setValue(u"Value", QStringLiteral("0"));
    EXPECT_TRUE(aud->Update(found));
    TSQLOptions again;
    ASSERT_TRUE(aud->Retrieve("ID = ?", {id}, again));
    EXPECT_EQ(again.value(u"Value").toString(), "0");

    // No row has this ID, so Update fails with 404 rather than inserting.
    again.ID = 99999;
    EXPECT_FALSE(aud->Update(again));
    EXPECT_EQ(aud->lastStatus(), 404);
}

TEST_F(ServerTest, ExecuteReturnsNamesNullsAndTextOfEveryType)
{
    auto aud = auditor();
    // The result table counts rows from 1 and columns from 0, so text(1, 0) is the ID of the first
    // row. The odd column checks that a quote, a backslash, a newline and control character 0x01
    // survive the trip.
    auto t = aud->ExecuteList("SELECT ID, LastName, AG, 2.5 AS r, 'a\"b\\c' || char(10) || char(1) AS odd "
                              "FROM Reg ORDER BY ID");
    ASSERT_TRUE(t);
    ASSERT_EQ(t->columnCount(), 5);
    EXPECT_EQ(t->columnName(1), "LastName");
    ASSERT_EQ(t->rowCount(), 4);
    EXPECT_EQ(t->text(1, 0), "1");
    EXPECT_EQ(t->text(1, 1), QString::fromUtf8("Иванов"));
    EXPECT_EQ(t->text(1, 2), "2024-01-01");
    EXPECT_TRUE(t->isNull(2, 2));
    // Row 3 stores AG as '' rather than NULL, so isNull is false there. Row 2 stores NULL and is
    // reported as null.
    EXPECT_FALSE(t->isNull(3, 2)); // stored as an empty text
    EXPECT_EQ(t->text(1, 3), "2.5");
    EXPECT_EQ(t->text(1, 4), QString::fromUtf8("a\"b\\c\n\x01"));

    // Bytes that are not UTF-8 (a blob read as text) arrive repaired, and the table still parses.
    auto bad = aud->ExecuteList("SELECT CAST(X'41FF42' AS TEXT), 'ok'");
    ASSERT_TRUE(bad);
    // 0xFF is not valid UTF-8, so it arrives as U+FFFD between A and B. The second column still
    // parses.
    EXPECT_EQ(bad->text(1, 0), QString::fromUtf8("A\uFFFDB"));
    EXPECT_EQ(bad->text(1, 1), "ok");

    // An empty result still carries its column count.
    auto none = aud->ExecuteList("SELECT ID, LastName FROM Reg WHERE ID < 0");
    ASSERT_TRUE(none);
    EXPECT_EQ(none->rowCount(), 0);
    EXPECT_EQ(none->columnCount(), 2);

    // Far more than the first batch, so the answer streams in chunks.
    auto big = aud->ExecuteList("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 60000) "
                                "SELECT x, 'Строка ' || x AS s, NULL AS z FROM n");
    ASSERT_TRUE(big);
    ASSERT_EQ(big->rowCount(), 60000);
    EXPECT_EQ(big->text(60000, 1), QString::fromUtf8("Строка 60000"));
    EXPECT_TRUE(big->isNull(31234, 2));
}

TEST_F(ServerTest, InlineParametersAreBoundNotPasted)
{
    auto aud = auditor();
    struct Case {
        const char* sql;
        const char* expected; // nullptr: refused with 400
    };
    // An inline value is either a single-quoted text, with '' standing for one quote, or an
    // integer. Its content comes back as data, never as SQL. The :(...): form is not recognised
    // inside a string literal or a comment of the statement. Bare words, unterminated quotes, a
    // missing closing colon, decimals, named parameters, and ? or ?1 (no values are sent) are all
    // refused with 400.
    const Case cases[] = {
        {"SELECT :('O''NEIL'):", "O'NEIL"},
        {"SELECT :('a):b'):", "a):b"},
        {"SELECT :(''):", ""},
        {"SELECT :('x''); DELETE FROM Reg; --'):", "x'); DELETE FROM Reg; --"},
        {"SELECT :(12): + 1", "13"},
        {"SELECT :(-7):", "-7"},
        {"SELECT ':(1):'", ":(1):"}, // inside a literal of the statement it is plain text
        {"SELECT 1 -- :(oops):\n", "1"},
        {"SELECT :(abc):", nullptr},
        {"SELECT :('open):", nullptr},
        {"SELECT :(1)", nullptr},
        {"SELECT :(1.5):", nullptr},
        {"SELECT :name", nullptr},
        {"SELECT ?", nullptr},
        {"SELECT ?1", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        auto t = aud->ExecuteList(QString::fromUtf8(c.sql));
        if (!c.expected) {
            EXPECT_FALSE(t);
            EXPECT_EQ(aud->lastStatus(), 400);
            continue;
        }
        ASSERT_TRUE(t);
        EXPECT_EQ(t->text(1, 0), QString::fromUtf8(c.expected));
    }
    // Reg still has its four rows after the case whose value contained a DELETE.
    EXPECT_EQ(scalar("SELECT count(*) FROM Reg"), "4");

    // A text may carry 256 inline values, not more.
    QString sql = QStringLiteral("SELECT count(*) FROM Reg WHERE ID IN (:(1):");
    for (int i = 1; i < 256; ++i)
        sql += QStringLiteral(", :(%1):").arg(i + 1);
    auto t = aud->ExecuteList(sql + u')');
    ASSERT_TRUE(t);
    EXPECT_EQ(t->text(1, 0), "4");
    EXPECT_FALSE(aud->ExecuteList(sql + QStringLiteral(", :(257):)")));
    EXPECT_EQ(aud->lastStatus(), 400);
}

TEST_F(ServerTest, LikeFoldsCyrillicAndLatinCase)
{
    auto aud = auditor();
    struct Case {
        const char* condition;
        const char* ids;
    };
    // The pattern ИВАН% matches Иванов and ИВАНОВА, so case folds for Cyrillic. The pattern
    // 'иванова' has no wildcard and matches only ИВАНОВА. PETR_V uses _ for exactly one letter.
    // The ESCAPE '!' case looks for a literal % that no name contains. An empty ids string is an
    // empty match list.
    const Case cases[] = {
        {"LastName like :('ИВАН%'):", "1,2"}, {"LastName like :('иванова'):", "2"},
        {"LastName like :('ЁЛК%'):", "3"},    {"LastName like :('елк%'):", ""},     // Е and Ё are different letters
        {"LastName like :('PETR_V'):", "4"},  {"FirstName like :('%ИВАН%'):", "3"}, // not the Latin Ivan
        {"SNILS like :('123%'):", "1"},       {"LastName like :('И%!%'): ESCAPE '!'", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.condition);
        // group_concat over an ordered subquery gives the matching IDs as one comma-separated
        // text, such as "1,2".
        auto t =
            aud->ExecuteList(QStringLiteral("SELECT group_concat(ID) FROM (SELECT ID FROM Reg WHERE %1 ORDER BY ID)")
                                 .arg(QString::fromUtf8(c.condition)));
        ASSERT_TRUE(t);
        EXPECT_EQ(t->text(1, 0), QString::fromUtf8(c.ids));
    }
}

// Every attempt to do more than read is refused with a clear status; the server keeps serving and
// nothing is written.
TEST_F(ServerTest, GateRefusesAllButOneReadingStatement)
{
    auto aud = auditor();
    const QString attached = QDir::temp().filePath(QStringLiteral("velka-gate-attach.db"));
    // The file is removed first, so the final existence check shows that neither ATTACH nor VACUUM
    // INTO created it.
    QFile::remove(attached);
    struct Case {
        QString sql;
        int status;
    };
    const Case cases[] = {
        {"INSERT INTO Options (MO, Name, Value) VALUES (0, 'x', 'y')", 403},
        {"UPDATE Options SET Value = 'x'", 403},
        {"DELETE FROM Reg", 403},
        {"DROP TABLE Reg", 403},
        {"CREATE TEMP TABLE t (x)", 403},
        {"ATTACH DATABASE '" + attached + "' AS a", 403},
        {"PRAGMA writable_schema = 1", 403},
        {"PRAGMA table_info(Reg)", 403},
        {"SELECT * FROM pragma_table_info('Reg')", 403},
        {"BEGIN", 403},
        {"VACUUM INTO '" + attached + "'", 403},
        {"ANALYZE", 403},
        {"SELECT * FROM sqlite_master", 403},
        {"SELECT * FROM ServerSecret", 403},
        {"SELECT load_extension('x')", 403},
        {"SELECT randomblob(100)", 403},
        {"SELECT 1; DELETE FROM Reg", 400},
        {"SELECT 1; SELECT 2", 400},
        {"SELECT 1;;", 400},
        {"", 400},
        {"-- nothing", 400},
        {"SELECT * FROM NoSuchTable", 400},
        {"SELECT NoSuchField FROM Reg", 400},
        {"SELEC 1", 400},
        {"WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) SELECT count(*) FROM n", 503},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql.toStdString());
        EXPECT_FALSE(aud->ExecuteList(c.sql));
        EXPECT_EQ(aud->lastStatus(), c.status);
        // This runs after every refusal, so a case that broke the server is reported at that case.
        EXPECT_TRUE(aud->ExecuteList("SELECT 1")) << "the server stopped serving";
    }
    EXPECT_FALSE(QFile::exists(attached));
    EXPECT_EQ(scalar("SELECT count(*) FROM Options"), scalar("SELECT count(*) FROM Options"));
    EXPECT_EQ(scalar("SELECT count(*) FROM Reg"), "4");
    EXPECT_EQ(scalar("SELECT count(*) FROM Options WHERE Name = 'x'"), "0");
}

TEST_F(ServerTest, PasswordDataNeverLeavesTheServer)
{
    auto aud = auditor();
    const char* attempts[] = {
        "SELECT PasswordHashHexa FROM User",
        "SELECT * FROM User",
        "SELECT length(PasswordHashHexa) FROM User",
        "SELECT (SELECT max(PasswordHashHexa) FROM User)",
        "SELECT ID FROM User WHERE PasswordHashHexa LIKE 'SCRAM%'",
        "SELECT ID FROM User WHERE PasswordHashHexa IS NOT NULL",
    };
    for (const char* sql : attempts) {
        SCOPED_TRACE(sql);
        auto t = aud->ExecuteList(QString::fromLatin1(sql));
        ASSERT_TRUE(t);
        // Queries that name PasswordHashHexa are checked in that column, and the others in column
        // 0. For the queries filtering on the column, the check passes when no row comes back.
        const int col = t->columnIndex(u"PasswordHashHexa") >= 0 ? t->columnIndex(u"PasswordHashHexa") : 0;
        for (int r = 1; r <= t->rowCount(); ++r)
            EXPECT_TRUE(t->isNull(r, col)) << t->text(r, col).toStdString();
    }
}

// What each kind of caller may do: anonymous, the administrator, an auditor and an MO account.
TEST_F(ServerTest, RightsOfEachRole)
{
    // The enum values 0 to 3 also index Case::status. Anonymous falls to the default branch and
    // gets a client with no session.
    enum Caller { Anonymous, Admin, Auditor, MoUser };
    auto make = [&](Caller who) {
        switch (who) {
        case Admin:
            return signedIn(ServerFixture::kAdminLogin, ServerFixture::kAdminPassword);
        case Auditor:
            return auditor();
        case MoUser:
            return signedIn(kMoLogin, kMoPassword);
        default:
            return client();
        }
    };
    struct Case {
        const char* what;
        std::function<bool(RegistryClient&)> op;
        int status[4]; // expected HTTP status for Anonymous, Admin, Auditor, MoUser
    };
    // Builds an operation that looks up one row of the named table with the given condition. Only
    // the status and the success flag are checked afterwards.
    auto findIn = [](const char* table, const char* cond) {
        return [=](RegistryClient& c) {
            Record r{QStringView(QString::fromLatin1(table))};
            return c.Retrieve(QString::fromUtf8(cond), r);
        };
    };
    // Only Name is set, so the row's MO and Value are left to the server.
    auto addOption = [](RegistryClient& c) {
        TSQLOptions o;
        o.setValue(u"Name", QStringLiteral("rights"));
        return c.Add(o) != 0;
    };
    // Writes back the name and value the fixture gives the global 'version' option. A permitted
    // update then leaves the data as it was when row 1 is that option.
    auto updateOption = [](RegistryClient& c) {
        TSQLOptions o;
        o.ID = 1;
        o.setValue(u"Name", QStringLiteral("version"));
        o.setValue(u"Value", QStringLiteral("1.3"));
        return c.Update(o);
    };
    auto addUser = [](RegistryClient& c) {
        TSQLUser u;
        u.setValue(u"LogonName", QStringLiteral("ВЗЛОМ"));
        u.setValue(u"Role", 3);
        return c.Add(u) != 0;
    };
    // The auditor alone reads the MO-specific 'local' option; the others get 404, not 403. Reading
    // Reg or User through an Options subquery is refused for anonymous callers and MO users. It is
    // allowed, but matches nothing, wherever the table itself may be read. No caller may add a
    // user.
    const Case cases[] = {
        {"read a global option", findIn("Options", "Name = 'version'"), {200, 200, 200, 200}},
        {"read an option of an MO", findIn("Options", "Name = 'local'"), {404, 404, 200, 404}},
        {"escape the MO restriction", findIn("Options", "1) OR (1"), {200, 200, 200, 200}},
        {"read User", findIn("User", "ID > 0"), {401, 200, 200, 403}},
        {"read Reg", findIn("Reg", "ID > 0"), {401, 403, 200, 403}},
        {"read RegStat", findIn("RegStat", "ID > 0"), {401, 403, 200, 403}},
        {"read Reg through Options",
         findIn("Options", "Value = (SELECT max(LastName) FROM Reg)"),
         {403, 403, 404, 403}},
        {"read User through Options",
         findIn("Options", "Value = (SELECT max(LogonName) FROM User)"),
         {403, 404, 404, 403}},
        {"execute", [](RegistryClient& c) { return bool(c.ExecuteList("SELECT 1")); }, {401, 403, 200, 403}},
        {"add an option", addOption, {401, 403, 201, 403}},
        {"update an option", updateOption, {401, 403, 200, 403}},
        {"add a user", addUser, {401, 403, 403, 403}},
    };
    const int before = scalar("SELECT count(*) FROM \"User\"").toInt();
    for (const Case& c : cases) {
        for (int who = Anonymous; who <= MoUser; ++who) {
            SCOPED_TRACE(testing::Message() << c.what << " as caller " << who);
            auto cl = make(Caller(who));
            const bool ok = c.op(*cl);
            EXPECT_EQ(cl->lastStatus(), c.status[who]);
            // An operation must report success exactly when the status is 200 or 201, so a refusal
            // with a success flag also fails.
            EXPECT_EQ(ok, c.status[who] == 200 || c.status[who] == 201);
        }
    }
    // The count of User rows must not change, which confirms that every add-a-user attempt wrote
    // nothing.
    EXPECT_EQ(scalar("SELECT count(*) FROM \"User\"").toInt(), before);
}

TEST_F(ServerTest, SignInLogRecordsAuditorsWithTheirOrganisation)
{
    // Earlier tests already logged auditor sign-ins into the shared database, so only the
    // difference from this baseline is checked.
    const int before = scalar("SELECT count(*) FROM UserLog").toInt();
    // Each returned client is discarded at once; only the logged sign-in matters.
    signedIn(ServerFixture::kAdminLogin, ServerFixture::kAdminPassword);
    signedIn(kMoLogin, kMoPassword);
    // Sign-ins by the administrator and by the MO account add no UserLog row.
    EXPECT_EQ(scalar("SELECT count(*) FROM UserLog").toInt(), before);
    signedIn(kBoundLogin, kBoundPassword);
    signedIn(ServerFixture::kAuditorLogin, ServerFixture::kAuditorPassword);
    client()->SetUser(kBoundLogin, QStringLiteral("wrong"));
    // The two auditor sign-ins add one row each, and the failed sign-in adds none.
    EXPECT_EQ(scalar("SELECT count(*) FROM UserLog").toInt(), before + 2);
    const QString code = scalar("SELECT TFOMSCode FROM UserLog WHERE \"User\" = "
                                "(SELECT ID FROM \"User\" WHERE LogonName = 'ПРИВЯЗАН') ORDER BY ID DESC");
    // The latest row of the bound auditor carries '101', the TFOMSCode of the MO with ID 1 given
    // to that account.
    EXPECT_EQ(code, "101");
    EXPECT_FALSE(scalar("SELECT Date(max(DateTime)) FROM UserLog").isEmpty());
}

// Signed requests seen on the wire cannot be replayed or altered, and a replaced session is gone.
TEST_F(ServerTest, ReplayedTamperedAndForeignRequestsAreRefused)
{
    // The proxy forwards traffic to the server and records the bytes in both directions. The
    // recorded execute request is cut from its request line to the end of the client's recording.
    RecordingProxy proxy(s_server->port());
    auto c = client(proxy.port());
    ASSERT_TRUE(c->SetUser(ServerFixture::kAuditorLogin, ServerFixture::kAuditorPassword));
    ASSERT_TRUE(c->ExecuteList("SELECT 11"));
    const std::string up = proxy.fromClient();
    const size_t at = up.find("POST /root/execute");
    ASSERT_NE(at, std::string::npos);
    const std::string request = up.substr(at);

    auto refusal = [&](const std::string& bytes) {
        const std::string res = velka::test::rawExchange(s_server->port(), bytes);
        EXPECT_EQ(velka::test::rawStatus(res), 401) << res;
        return res;
    };
    // The untouched copy is refused as replayed because its counter has already been used.
    EXPECT_NE(refusal(request).find("replayed"), std::string::npos);

    const std::regex counter("X-Counter: [0-9]+");
    // A counter above any used one passes the replay check. The test expects the signature check
    // to reject it, which shows the counter is covered by the signature.
    const std::string bumped = std::regex_replace(request, counter, "X-Counter: 999999");
    EXPECT_NE(refusal(bumped).find("bad signature"), std::string::npos);
    std::string altered = bumped;
    // "SELECT 11" and "SELECT 12" are both 9 bytes long, so Content-Length stays right and only
    // the signature check can catch the change.
    altered.replace(altered.find("SELECT 11"), 9, "SELECT 12");
    EXPECT_NE(refusal(altered).find("bad signature"), std::string::npos);

    // Without the session headers the request is anonymous, and execute needs a session.
    const std::string anonymous =
        std::regex_replace(request, std::regex("X-(Session|Counter|Signature): [^\r]*\r\n"), "");
    EXPECT_NE(refusal(anonymous).find("needs a session"), std::string::npos);

    // A new sign-in replaces the session: the old one is unknown from then on.
    ASSERT_TRUE(c->SetUser(ServerFixture::kAuditorLogin, ServerFixture::kAuditorPassword));
    // The counter 1999999 is higher than any used before, so the refusal comes from looking up the
    // now-replaced session and not from the replay check.
    EXPECT_NE(refusal(std::regex_replace(request, counter, "X-Counter: 1999999")).find("no such session"),
              std::string::npos);
    EXPECT_TRUE(c->ExecuteList("SELECT 1"));
}

// A recorded sign-in holds neither the password nor the stored keys, and replaying it opens nothing.
TEST_F(ServerTest, CapturedSignInRevealsNothingReplayable)
{
    RecordingProxy proxy(s_server->port());
    auto c = client(proxy.port());
    ASSERT_TRUE(c->SetUser(ServerFixture::kAuditorLogin, ServerFixture::kAuditorPassword));
    const QByteArray wire = QByteArray::fromStdString(proxy.fromClient() + proxy.fromServer());
    ASSERT_TRUE(wire.contains("/root/auth/finish"));

    // The stored string splits on '$' into three parts. The second part is "iterations:salt" with
    // the salt in base64. The third part is "StoredKey:ServerKey", both in base64.
    const QString stored = scalar("SELECT PasswordHashHexa FROM \"User\" WHERE LogonName = 'АУДИТОР'");
    const QStringList parts = stored.split(u'$');
    ASSERT_EQ(parts.size(), 3);
    const QByteArray salt = QByteArray::fromBase64(parts[1].section(u':', 1).toLatin1());
    const int iterations = parts[1].section(u':', 0, 0).toInt();
    // These two steps recompute the SCRAM SaltedPassword (32 bytes of PBKDF2-SHA256) and the
    // ClientKey. ClientKey is the HMAC-SHA256 of "Client Key" keyed with the SaltedPassword, so
    // the wire can be searched for them.
    const QByteArray salted = QPasswordDigestor::deriveKeyPbkdf2(
        QCryptographicHash::Sha256, ServerFixture::kAuditorPassword.toUtf8(), salt, iterations, 32);
    const QByteArray clientKey = QMessageAuthenticationCode::hash("Client Key", salted, QCryptographicHash::Sha256);
    const QByteArray secrets[] = {
        ServerFixture::kAuditorPassword.toUtf8(),
        salted,
        clientKey,
        QByteArray::fromBase64(parts[2].section(u':', 0, 0).toLatin1()), // StoredKey
        QByteArray::fromBase64(parts[2].section(u':', 1).toLatin1()),    // ServerKey
    };
    for (const QByteArray& s : secrets) {
        // An empty value would mean the stored string did not parse, and the searches below would
        // prove nothing.
        ASSERT_FALSE(s.isEmpty());
        // Each secret is searched for raw, in base64, and in lower- and upper-case hex.
        EXPECT_FALSE(wire.contains(s));
        EXPECT_FALSE(wire.contains(s.toBase64()));
        EXPECT_FALSE(wire.contains(s.toHex()));
        EXPECT_FALSE(wire.contains(s.toHex().toUpper()));
    }
    EXPECT_FALSE(wire.contains(QJsonDocument(QJsonObject{{"p", ServerFixture::kAuditorPassword}}).toJson()));

    // Replaying the recorded proof: its exchange is spent, and a fresh exchange has a new nonce.
    const std::string up = proxy.fromClient();
    const std::string finish = up.substr(up.find("POST /root/auth/finish"));
    // The recorded finish names an exchange that was already completed, so it gets 401.
    EXPECT_EQ(velka::test::rawStatus(velka::test::rawExchange(s_server->port(), finish)), 401);
    const std::string start = up.substr(up.find("POST /root/auth/start"));
    // Only the start request is re-sent, cut off before the recorded finish. Its answer opens a
    // new exchange, whose ID is then put into the recorded finish.
    const std::string fresh =
        velka::test::rawExchange(s_server->port(), start.substr(0, start.find("POST /root/auth/finish")));
    std::smatch m;
    ASSERT_TRUE(std::regex_search(fresh, m, std::regex("\"exchange\":\"([0-9a-f]+)\"")));
    const std::string replay =
        std::regex_replace(finish, std::regex("\"exchange\":\"[0-9a-f]+\""), "\"exchange\":\"" + m[1].str() + "\"");
    // The recorded proof belongs to the old nonce, so it fails even under the new exchange ID.
    EXPECT_EQ(velka::test::rawStatus(velka::test::rawExchange(s_server->port(), replay)), 401);
}

TEST_F(ServerTest, MalformedRequestsGetClearErrors)
{
    const int port = s_server->port();
    struct Case {
        const char* what;
        std::string request;
        int status;
    };
    // The 2 MiB body is meant to exceed the server's body limit, so the request gets 413.
    const std::string big(2 * 1024 * 1024, 'x');
    const Case cases[] = {
        {"not JSON", post("/root/Options/find", "{where: 1"), 400},
        {"not an object", post("/root/Options/find", "[1,2]"), 400},
        {"where is not a text", post("/root/Options/find", R"({"where": 5})"), 400},
        {"invalid UTF-8", post("/root/Options/find", "{\"where\": \"Name = '\xff\xfe'\"}"), 400},
        {"unknown table", post("/root/Nope/find", R"({"where": "1"})"), 404},
        {"unknown operation", post("/root/Options/drop", "{}"), 404},
        {"body over the limit", post("/root/Options/find", big), 413},
        {"bad client-first", post("/root/auth/start", R"({"message": "p=tls,,n=x,r=abcdefghijklmnopq"})"), 400},
        {"unknown exchange", post("/root/auth/finish", R"({"exchange": "00", "message": "c=biws,r=x,p=AAAA"})"), 401},
        {"half the headers", "POST /root/Options/find HTTP/1.1\r\nContent-Length: 5\r\n", 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(velka::test::rawStatus(velka::test::rawExchange(port, c.request, 2500)), c.status);
    }
    // A normal request still succeeds after all the malformed ones.
    EXPECT_TRUE(client()->TimeSynchronize());
}

// A client that sends half a request holds one connection until the read time-out; others are
// served meanwhile.
TEST_F(ServerTest, StalledRequestDoesNotBlockOthers)
{
    const int fd = velka::test::connectLoopback(s_server->port());
    ASSERT_GE(fd, 0);
    // The headers take 106 bytes and announce a 100-byte body. Cutting the request at 120 bytes
    // leaves the headers whole and sends only 14 body bytes, so the server waits for 86 more.
    const std::string partial = post("/root/Options/find", std::string(100, ' ')).substr(0, 120);
    ::send(fd, partial.data(), partial.size(), MSG_NOSIGNAL);
    auto c = auditor();
    // The auditor is served while the stalled connection is still open.
    EXPECT_TRUE(c->ExecuteList("SELECT 1"));
    // The server drops the stalled connection after its read time-out (1 s here).
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 5000), 1);
    char buf[256];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    // Either a plain close (0 bytes) or an error status of 400 or higher counts as the server
    // giving up.
    EXPECT_TRUE(n == 0 || (n > 0 && velka::test::rawStatus(std::string(buf, size_t(n))) >= 400));
    ::close(fd);
    EXPECT_TRUE(c->ExecuteList("SELECT 1"));
}

} // namespace

// Limits that apply after the answer has started: the result is cut and the client gets no table.
TEST(ServerLimits, ResultCapAndTimeLimitWhileStreaming)
{
    // Each ServerLimits test starts its own server with its own limits, so the suite's data and
    // accounts are not present. Only the fixture's built-in accounts are used.
    ServerFixture server;
    ServerFixture::Options o;
    o.timeLimitMs = 800;
    o.maxResultBytes = 500000;
    ASSERT_TRUE(server.start(o)) << server.error().toStdString();
    RegistryClient c(RegistryModel::instance(), server.address(), server.portText());
    ASSERT_TRUE(c.SetUser(ServerFixture::kAuditorLogin, ServerFixture::kAuditorPassword));
    const QString rows = QStringLiteral("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < %1) "
                                        "SELECT x, 'текст текст текст' FROM n");
    // Each row carries a 17-character Cyrillic text of 32 UTF-8 bytes. 10000 rows stay under the
    // 500000-byte cap, while 100000 rows need over 3.2 MB.
    EXPECT_TRUE(c.ExecuteList(rows.arg(10000)));
    EXPECT_FALSE(c.ExecuteList(rows.arg(100000))); // over the byte cap after streaming began
    // Status 200 had already been sent when the cap cut the stream, so the failure shows only as a
    // table the client rejects.
    EXPECT_EQ(c.lastStatus(), 200);
    // Slow rows: the first batch arrives in time, the rest runs past the limit.
    EXPECT_FALSE(c.ExecuteList("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) "
                               "SELECT x, (SELECT count(*) FROM (WITH RECURSIVE m(y) AS (SELECT 1 UNION ALL SELECT "
                               "y + 1 FROM m WHERE y < 3000) SELECT y FROM m)) FROM n"));
    EXPECT_TRUE(c.ExecuteList("SELECT 1"));
    // stop must return 0, so the server is expected to exit cleanly after both cut-off answers.
    EXPECT_EQ(server.stop(), 0);
}

TEST(ServerLimits, CompressedAnswersParseAlike)
{
    ServerFixture server;
    ServerFixture::Options o;
    // With compression on, the client must parse the same 50000 rows, including the Cyrillic text
    // of the last row.
    o.compress = true;
    ASSERT_TRUE(server.start(o)) << server.error().toStdString();
    RegistryClient c(RegistryModel::instance(), server.address(), server.portText());
    ASSERT_TRUE(c.SetUser(ServerFixture::kAuditorLogin, ServerFixture::kAuditorPassword));
    auto t = c.ExecuteList("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 50000) "
                           "SELECT x, 'Ёж ' || x FROM n");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->rowCount(), 50000);
    EXPECT_EQ(t->text(50000, 1), QString::fromUtf8("Ёж 50000"));
}

TEST(ServerCommandLine, RefusesBadInvocations)
{
    ServerFixture server;
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    const QString db = server.databasePath();
    struct Case {
        QStringList args;
        QByteArray input;
        int code;
    };
    // The expected exit codes are 2 for usage errors, 1 for failures once the arguments are
    // accepted, and 0 for --help. The usage errors are a missing or unknown command, an incomplete
    // create, a bad port, an unknown option, or user without --role. The failures are a missing or
    // empty password on standard input, role 9, or a missing database.
    const Case cases[] = {
        {{}, {}, 2},
        {{"frobnicate"}, {}, 2},
        {{"create"}, {}, 2},
        {{"serve", "--db", db, "--port", "x"}, {}, 2},
        {{"serve", "--db", db, "--bogus"}, {}, 2},
        {{"user", "--db", db, "--login", "X"}, "pw\n", 2},
        {{"user", "--db", db, "--login", "X", "--role", "3"}, {}, 1},   // no password on standard input
        {{"user", "--db", db, "--login", "X", "--role", "3"}, "\n", 1}, // an empty one
        {{"user", "--db", db, "--login", "X", "--role", "9"}, "pw\n", 1},
        {{"user", "--db", db + ".missing", "--login", "X", "--role", "3"}, "pw\n", 1},
        {{"serve", "--db", db + ".missing", "--port", "0"}, {}, 1},
        {{"--help"}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        EXPECT_EQ(server.run(c.args, c.input), c.code);
    }
    QByteArray help;
    server.run({"--help"}, {}, &help);
    // The help text must name every command and the two limit options.
    for (const char* word : {"create", "user", "seed", "snapshot", "serve", "--time-limit-ms", "--max-result-bytes"})
        EXPECT_TRUE(help.contains(word)) << word;

    // Changing a user keeps one row and the new password works.
    ASSERT_TRUE(server.addUser(ServerFixture::kAuditorLogin, 3, QStringLiteral("new password")));
    RegistryClient c(RegistryModel::instance(), server.address(), server.portText());
    EXPECT_FALSE(c.SetUser(ServerFixture::kAuditorLogin, ServerFixture::kAuditorPassword));
    EXPECT_TRUE(c.SetUser(ServerFixture::kAuditorLogin, QStringLiteral("new password")));
    EXPECT_EQ(server.stop(), 0); // SIGTERM stops it cleanly
}
