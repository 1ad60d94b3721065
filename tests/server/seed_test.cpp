// The demo region must hold what the client's views, reports and tests rely on: both list marks in
// every group, rows the reports' inner joins drop, valid identifiers, and a directory that answers
// the sign-in and card queries for the same people.
#include "ServerFixture.h"

#include "Segments.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

using velka::test::ServerFixture;

namespace {

// Patient count handed to the seed command and used in the bounds below: kPatients / 50 is 60 and
// kPatients / 100 is 30.
constexpr int kPatients = 3000;

// Read-only connection to a seeded file, so the checks cannot change what they inspect.
class Db {
public:
    explicit Db(const QString& path)
    {
        sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READONLY, nullptr);
    }
    ~Db() { sqlite3_close(m_db); }

    // Rows of the query, every cell as text ("<null>" for NULL).
    QList<QStringList> rows(const QString& sql) const
    {
        QList<QStringList> out;
        sqlite3_stmt* st = nullptr;
        // A query that fails to prepare records a non-fatal failure naming the SQL and yields no
        // rows, so the calling check also fails on its own values.
        if (sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &st, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sqlite3_errmsg(m_db) << " in " << sql.toStdString();
            return out;
        }
        while (sqlite3_step(st) == SQLITE_ROW) {
            QStringList row;
            for (int c = 0; c < sqlite3_column_count(st); ++c)
                row << (sqlite3_column_type(st, c) == SQLITE_NULL
                            ? QStringLiteral("<null>")
                            : QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, c))));
            out << row;
        }
        sqlite3_finalize(st);
        return out;
    }
    // Returns the first cell of the first row as an integer, or -1 when the query yields no rows.
    // That value fails every range check whose lower bound is 0 or more.
    long long count(const QString& sql) const
    {
        const auto r = rows(sql);
        return r.isEmpty() ? -1 : r.first().first().toLongLong();
    }

private:
    sqlite3* m_db = nullptr;
};

// Splits each line at its first '=' only, so a value may itself hold '='. A repeated key keeps its
// last value, which leaves the map smaller than the line count.
QMap<QString, QString> parseSecrets(const QByteArray& out)
{
    QMap<QString, QString> m;
    for (const QString& line : QString::fromUtf8(out).split(u'\n', Qt::SkipEmptyParts))
        m.insert(line.section(u'=', 0, 0), line.section(u'=', 1));
    return m;
}

// Checks the form "ddd-ddd-ddd dd" and the control number. The nine digits are weighted 9 down to
// 1 and summed. A sum under 100 is the control number itself; otherwise it is taken modulo 101,
// and 100 becomes 0. For 112-233-445 the sum is 95, so the control part must be 95.
bool snilsValid(const QString& s)
{
    static const QRegularExpression form(QStringLiteral("^(\\d{3})-(\\d{3})-(\\d{3}) (\\d{2})$"));
    const auto m = form.match(s);
    if (!m.hasMatch())
        return false;
    const QString digits = m.captured(1) + m.captured(2) + m.captured(3);
    int sum = 0;
    for (int i = 0; i < 9; ++i)
        sum += digits[i].digitValue() * (9 - i);
    // A sum of exactly 100 skips the first branch, gives 100 modulo 101 = 100, and the next line
    // turns that into 0.
    int check = sum < 100 ? sum : sum % 101;
    if (check >= 100)
        check = 0;
    return check == m.captured(4).toInt();
}

// The region is seeded once for the whole suite, with a fixed seed, into a temporary directory
// held on the heap so it lives across tests. The printed secrets and the exit code are kept. Each
// test's SetUp asserts that the seed succeeded, so a failed run fails every test at once instead
// of checking missing files.
class SeedTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        s_out = new QByteArray;
        QByteArray err;
        s_exit = ServerFixture().run({"seed", "--db", s_dir->filePath("r.db"), "--directory", s_dir->filePath("d.db"),
                                      "--patients", QString::number(kPatients), "--seed", "7"},
                                     {}, s_out, &err);
        if (s_exit != 0)
            ADD_FAILURE() << err.toStdString();
    }
    static void TearDownTestSuite()
    {
        // Deleting the temporary directory removes both seeded files.
        delete s_dir;
        delete s_out;
    }
    void SetUp() override { ASSERT_EQ(s_exit, 0); }

    static QString registry() { return s_dir->filePath("r.db"); }
    static QString directory() { return s_dir->filePath("d.db"); }

    static inline QTemporaryDir* s_dir = nullptr;
    static inline QByteArray* s_out = nullptr;
    static inline int s_exit = -1;
};

// Comparing the line count with the map size catches a key printed on more than one line.
TEST_F(SeedTest, PrintsEachSecretOnceAsKeyValueLines)
{
    const QStringList lines = QString::fromUtf8(*s_out).split(u'\n', Qt::SkipEmptyParts);
    const auto secrets = parseSecrets(*s_out);
    EXPECT_EQ(lines.size(), secrets.size()) << "a key printed twice";
    EXPECT_EQ(secrets.value("admin_login"), "АДМИН");
    EXPECT_EQ(secrets.value("auditor_login"), "АУДИТОР");
    // The directory's connection string is "sqlite:" followed by the absolute path of the
    // directory file.
    EXPECT_EQ(secrets.value("dir_connection"), "sqlite:" + QFileInfo(directory()).absoluteFilePath());
    QStringList passwords;
    // Collects the value of every key that ends in _password. The four named below must be at
    // least 16 characters long, and eight distinct values must remain once duplicates are dropped.
    for (auto it = secrets.begin(); it != secrets.end(); ++it)
        if (it.key().endsWith("_password"))
            passwords << it.value();
    for (const char* key : {"admin_password", "auditor_password", "dzo_password", "kod_password"})
        EXPECT_GE(secrets.value(key).size(), 16) << key;
    passwords.removeDuplicates();
    EXPECT_EQ(passwords.size(), 8) << "passwords must differ";

    // The registry keeps verifiers only.
    Db db(registry());
    // No password may appear anywhere inside a stored verifier column.
    for (const QString& p : passwords)
        EXPECT_EQ(db.count(QString("SELECT count(*) FROM User WHERE instr(PasswordHashHexa, '%1')").arg(p)), 0);
}

TEST_F(SeedTest, RegistryHoldsWhatTheViewsAndReportsNeed)
{
    Db db(registry());
    struct Check {
        const char* what;
        const char* sql;
        long long min, max;
    };
    // Bounds are inclusive. A code counts as a plain number when casting it to INTEGER and back
    // gives the same text, so a leading zero or space fails. Patients of unknown organisations or
    // branches are LEFT JOIN rows whose joined ID is NULL, from one to 60 of each. The region's
    // snapshot row, the one with an empty TFomsCode, must count every patient. Date(DateE) is
    // non-NULL only where the end date parses.
    const Check checks[] = {
        {"patients", "SELECT count(*) FROM Reg", kPatients, kPatients},
        {"organisations", "SELECT count(*) FROM MO", 20, 30},
        {"an MO without branches",
         "SELECT count(*) FROM MO WHERE (SELECT count(*) FROM Branch b WHERE b.TFOMSCode = MO.TFOMSCode) = 0", 1, 1000},
        {"an MO with one branch",
         "SELECT count(*) FROM MO WHERE (SELECT count(*) FROM Branch b WHERE b.TFOMSCode = MO.TFOMSCode) = 1", 1, 1000},
        {"an MO with several branches",
         "SELECT count(*) FROM MO WHERE (SELECT count(*) FROM Branch b WHERE b.TFOMSCode = MO.TFOMSCode) > 1", 1, 1000},
        {"codes compared bare in conditions are plain numbers",
         "SELECT count(*) FROM Branch WHERE CAST(CAST(BranchCode AS INTEGER) AS TEXT) <> BranchCode OR "
         "CAST(CAST(TFOMSCode AS INTEGER) AS TEXT) <> TFOMSCode",
         0, 0},
        {"patients of an unknown MO",
         "SELECT count(*) FROM Reg r LEFT JOIN MO ON MO.TFOMSCode = r.TFOMSCode "
         "WHERE MO.ID IS NULL",
         1, kPatients / 50},
        {"patients of an unknown branch of a known MO",
         "SELECT count(*) FROM Reg r JOIN MO ON MO.TFOMSCode = r.TFOMSCode LEFT JOIN Branch b ON "
         "b.TFOMSCode = r.TFOMSCode AND b.BranchCode = r.BranchCode WHERE r.BranchCode <> '' AND b.ID IS NULL",
         1, kPatients / 50},
        {"districts", "SELECT count(DISTINCT TFOMSCode || '/' || StateNumber) FROM Reg", 100, 1000},
        {"sex other than М and Ж", "SELECT count(*) FROM Reg WHERE Sex NOT IN ('М', 'Ж')", 0, 0},
        {"children", "SELECT count(*) FROM Reg WHERE Birthday > date('now', '-18 years')", 1, kPatients},
        {"people over 90", "SELECT count(*) FROM Reg WHERE Birthday < date('now', '-90 years')", 1, kPatients},
        {"birthdays stored with a time", "SELECT count(*) FROM Reg WHERE Birthday LIKE '%T%'", 1, kPatients},
        {"group dates stored with a time", "SELECT count(*) FROM Reg WHERE Ag LIKE '%T%'", 1, kPatients},
        {"duplicate SNILS", "SELECT count(*) - count(DISTINCT SNILS) FROM Reg", 0, 0},
        {"policies of 16 digits",
         "SELECT count(*) FROM Reg WHERE length(PolicyOmsNumber) = 16 AND "
         "PolicyOmsNumber NOT GLOB '*[^0-9]*'",
         kPatients, kPatients},
        {"duplicate policies", "SELECT count(*) - count(DISTINCT PolicyOmsNumber) FROM Reg", 0, 0},
        {"phones", "SELECT count(*) FROM Reg WHERE Phone <> ''", kPatients / 2, kPatients},
        {"snapshot of the region", "SELECT PN FROM RegStat WHERE TFomsCode = ''", kPatients, kPatients},
        {"snapshot rows of organisations and branches", "SELECT count(*) FROM RegStat WHERE TFomsCode <> ''", 50, 1000},
        {"organisations in the sign-in log",
         "SELECT count(DISTINCT l.TFOMSCode) FROM UserLog l JOIN MO ON "
         "MO.TFOMSCode = l.TFOMSCode",
         5, 30},
        {"sign-ins for an unknown organisation",
         "SELECT count(*) FROM UserLog l LEFT JOIN MO ON "
         "MO.TFOMSCode = l.TFOMSCode WHERE MO.ID IS NULL",
         1, 10},
        {"closed accounts", "SELECT count(*) FROM User WHERE Date(DateE) IS NOT NULL", 1, 1},
        {"accounts of an MO", "SELECT count(*) FROM User WHERE Role = 1 AND MO > 0", 1, 1},
    };
    for (const Check& c : checks) {
        const long long n = db.count(QString::fromUtf8(c.sql));
        EXPECT_TRUE(n >= c.min && n <= c.max) << c.what << ": " << n;
    }
    // Each sex must include someone older than 62.
    for (const char* sex : {"М", "Ж"})
        EXPECT_GT(db.count(QString("SELECT count(*) FROM Reg WHERE Sex = '%1' AND Birthday < date('now', '-62 years')")
                               .arg(QString::fromUtf8(sex))),
                  0)
            << "pensioners of sex " << sex;
}

// Every group must show both marks of the list: people of pension age and younger people, and
// people seen within 90 days and people not seen for longer.
TEST_F(SeedTest, EveryGroupHoldsBothMarks)
{
    Db db(registry());
    // Whole years of age are the year difference, minus one while this year's birthday is still
    // ahead; comparing the month-day strings gives that 0 or 1. Men over 60 and women over 55
    // count as 1.
    const QString pension =
        "CASE WHEN Sex = 'М' AND (strftime('%Y', 'now') - strftime('%Y', Birthday)) - (strftime('%m-%d', 'now') < "
        "strftime('%m-%d', Birthday)) > 60 THEN 1 WHEN Sex = 'Ж' AND (strftime('%Y', 'now') - strftime('%Y', "
        "Birthday)) - (strftime('%m-%d', 'now') < strftime('%m-%d', Birthday)) > 55 THEN 1 ELSE 0 END";
    // Covers each group segment from rsAg up to GroupSegmentCount. The column name is the segment
    // name without its first two characters.
    for (int g = velka::rsAg; g < velka::GroupSegmentCount; ++g) {
        const QString field = velka::SegmentName(g).mid(2);
        // The four sums are: people of pension age, younger people, people whose date is more than
        // 90 days back, and people whose date is within 90 days. Rows whose date does not parse
        // are left out, and every sum must be positive.
        const auto r =
            db.rows(QString("SELECT sum(%2), sum(1 - %2), sum(julianday('now') - julianday(%1) > 90), "
                            "sum(julianday('now') - julianday(%1) <= 90) FROM Reg WHERE Date(%1) IS NOT NULL")
                        .arg(field, pension));
        ASSERT_EQ(r.size(), 1);
        for (int c = 0; c < 4; ++c)
            EXPECT_GT(r[0][c].toLongLong(), 0) << field.toStdString() << " column " << c;
    }
}

// Every SNILS must pass the control check. A surname counts as title case when it is longer than
// one character, its first letter is upper case and Cyrillic, and the rest is lower case. More
// than nine tenths of the surnames must be like that, but not all of them.
TEST_F(SeedTest, IdentifiersAndNamesLookReal)
{
    Db db(registry());
    int invalid = 0, titleCase = 0;
    const auto rows = db.rows("SELECT SNILS, LastName, FirstName FROM Reg");
    for (const QStringList& r : rows) {
        invalid += !snilsValid(r[0]);
        titleCase += r[1].size() > 1 && r[1][0].isUpper() && r[1].mid(1) == r[1].mid(1).toLower() &&
                     r[1][0].script() == QChar::Script_Cyrillic;
    }
    EXPECT_EQ(invalid, 0);
    EXPECT_GT(titleCase, rows.size() * 9 / 10) << "names are held in mixed case";
    EXPECT_LT(titleCase, rows.size()) << "a registry also holds a few names typed in capitals";
}

// Directory rows are keyed by PatientID, with the numeric sex codes mapped to the registry's
// letters. The registry birthday is cut to its first ten characters because some are stored with a
// time. Each person found must match in all five fields, and more than none but fewer than 30
// patients may have no directory row.
TEST_F(SeedTest, DirectoryDescribesTheSamePeople)
{
    Db reg(registry());
    Db dir(directory());
    QMap<QString, QStringList> people;
    for (const QStringList& r : dir.rows("SELECT PatientID, LastName, FirstName, SNILS, Birthday, "
                                         "CASE Sex WHEN 10301 THEN 'М' WHEN 10302 THEN 'Ж' END FROM T_PATIENT"))
        people.insert(r[0], r.mid(1));
    int missing = 0, differ = 0;
    for (const QStringList& r : reg.rows("SELECT PatientId, LastName, FirstName, SNILS, substr(Birthday, 1, 10), Sex "
                                         "FROM Reg")) {
        const auto it = people.constFind(r[0]);
        if (it == people.cend())
            ++missing;
        else
            differ += *it != r.mid(1);
    }
    EXPECT_EQ(differ, 0);
    EXPECT_GT(missing, 0) << "a card without a directory row is part of the demo";
    EXPECT_LT(missing, kPatients / 100);

    // Every column the card reads through a join is NULL somewhere and present elsewhere.
    for (const char* column : {"p.FatherName", "p.DocType", "p.DocSeries", "p.DocIssueDate", "p.DocIssueOrg",
                               "p.AddressReal", "pa.Street", "pa.Flat", "ph.Phone"}) {
        const auto r = dir.rows(QString("SELECT sum(%1 IS NULL), sum(%1 IS NOT NULL) FROM T_PATIENT p LEFT JOIN "
                                        "T_PATIENT_ADDRESS pa ON pa.AddressID = p.AddressReal LEFT JOIN "
                                        "T_PATIENT_PHONE ph ON ph.PatientID = p.PatientID")
                                    .arg(column));
        EXPECT_GT(r[0][0].toLongLong(), 0) << column << " is never NULL";
        EXPECT_GT(r[0][1].toLongLong(), 0) << column << " is always NULL";
    }
    // Both phone types must occur.
    EXPECT_GT(dir.count("SELECT count(*) FROM T_PATIENT_PHONE WHERE PhoneType = 'мобильный'"), 0);
    EXPECT_GT(dir.count("SELECT count(*) FROM T_PATIENT_PHONE WHERE PhoneType = 'домашний'"), 0);
}

TEST_F(SeedTest, DirectoryAnswersTheSignInQueryForActiveAccountsOnly)
{
    Db dir(directory());
    // Only logins with Flags = 1 are kept, joined through the branch to the main organisation for
    // its name.
    const QString q = "SELECT   Login, UserName, lm.Name FROM T_USERS u LEFT JOIN T_BRANCH b on b.LpuID = u.Branch "
                      "LEFT JOIN T_LPU_MAIN lm on lm.LpuID = b.LpuMain WHERE Login = '%1' and Flags = 1";
    const struct {
        const char* login;
        int rows;
    } cases[] = {{"АУДИТОР", 1}, {"ЗАКРЫТЫЙ", 1}, {"ВРАЧ", 1}, {"СТАЖЕР", 0}, {"ГОСТЬ", 0}, {"ДЗО", 0}};
    for (const auto& c : cases) {
        const auto r = dir.rows(q.arg(QString::fromUtf8(c.login)));
        // ASSERT stops the test on a wrong row count before the name cell is read. Logins expected
        // to match get exactly one row, with an organisation name that is neither empty nor NULL.
        ASSERT_EQ(r.size(), c.rows) << c.login;
        if (c.rows) {
            EXPECT_FALSE(r[0][2].isEmpty() || r[0][2] == "<null>") << c.login;
        }
    }
}

// The passwords file holds a comment line and key=value lines. Given values are used as they are,
// including one that contains '=', and the login key renames the account. A password that is not
// given is generated anew on each run, even with the same seed. The same seed yields the same
// patients and cards, and another seed yields other patients.
TEST(SeedCommand, SameSeedGivesTheSameRegionAndPasswordsCanBeGiven)
{
    QTemporaryDir dir;
    ServerFixture tool;
    QFile secrets(dir.filePath("secrets.txt"));
    ASSERT_TRUE(secrets.open(QIODevice::WriteOnly));
    secrets.write("# demo accounts\nadmin_password=first-Пароль\nauditor_login=РЕВИЗОР\nauditor_password=x=y\n");
    secrets.close();
    // Seeds into files named after the given name, with 500 patients and the shared passwords
    // file.
    auto seed = [&](const QString& name, int seedValue, QByteArray* out) {
        return tool.run({"seed", "--db", dir.filePath(name + ".db"), "--directory", dir.filePath(name + "-dir.db"),
                         "--patients", "500", "--seed", QString::number(seedValue), "--passwords",
                         dir.filePath("secrets.txt")},
                        {}, out);
    };
    QByteArray a, b, c;
    ASSERT_EQ(seed("a", 5, &a), 0);
    ASSERT_EQ(seed("b", 5, &b), 0);
    ASSERT_EQ(seed("c", 6, &c), 0);

    const auto secretsA = parseSecrets(a);
    EXPECT_EQ(secretsA.value("admin_password"), "first-Пароль");
    EXPECT_EQ(secretsA.value("auditor_login"), "РЕВИЗОР");
    EXPECT_EQ(secretsA.value("auditor_password"), "x=y");
    EXPECT_NE(secretsA.value("dzo_password"), parseSecrets(b).value("dzo_password")) << "generated anew";

    const QString patients = "SELECT * FROM Reg ORDER BY ID";
    const QString cards = "SELECT * FROM T_PATIENT ORDER BY PatientID";
    EXPECT_EQ(Db(dir.filePath("a.db")).rows(patients), Db(dir.filePath("b.db")).rows(patients));
    EXPECT_EQ(Db(dir.filePath("a-dir.db")).rows(cards), Db(dir.filePath("b-dir.db")).rows(cards));
    EXPECT_NE(Db(dir.filePath("a.db")).rows(patients), Db(dir.filePath("c.db")).rows(patients));
}

// Bad input ends with a message and leaves nothing half-written behind.
TEST(SeedCommand, RefusesBadInputWithoutTouchingFiles)
{
    QTemporaryDir dir;
    ServerFixture tool;
    const QString db = dir.filePath("r.db"), directory = dir.filePath("d.db");
    const QString seeded = dir.filePath("seeded.db"), seededDir = dir.filePath("seeded-dir.db");
    // A seeded registry and a file of foreign content are prepared first, for the cases that must
    // refuse existing files.
    ASSERT_EQ(tool.run({"seed", "--db", seeded, "--directory", seededDir, "--patients", "10"}), 0);
    const QString existing = dir.filePath("existing.db");
    {
        QFile f(existing);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a database of ours");
    }
    QFile badKeys(dir.filePath("bad.txt"));
    ASSERT_TRUE(badKeys.open(QIODevice::WriteOnly));
    // The misspelled key is not one the command knows, so this file must be refused.
    badKeys.write("admin_pasword=typo\n");
    badKeys.close();

    // Usage errors exit with 2, and the other refusals with 1.
    const struct {
        const char* what;
        QStringList args;
        int exitCode;
    } cases[] = {
        {"no directory", {"seed", "--db", db}, 2},
        {"a count that is no number", {"seed", "--db", db, "--directory", directory, "--patients", "many"}, 2},
        {"an unknown option", {"seed", "--db", db, "--directory", directory, "--colour"}, 2},
        {"an unknown key in the passwords file",
         {"seed", "--db", db, "--directory", directory, "--passwords", dir.filePath("bad.txt")},
         1},
        {"a missing passwords file",
         {"seed", "--db", db, "--directory", directory, "--passwords", dir.filePath("none.txt")},
         1},
        {"a directory file that exists", {"seed", "--db", db, "--directory", existing}, 1},
        {"a registry that holds a region", {"seed", "--db", seeded, "--directory", directory}, 1},
        {"one file for both", {"seed", "--db", db, "--directory", db}, 1},
    };
    // Every refusal must print no secrets, write a message and create neither output file.
    for (const auto& c : cases) {
        QByteArray out, err;
        EXPECT_EQ(tool.run(c.args, {}, &out, &err), c.exitCode) << c.what;
        EXPECT_TRUE(out.isEmpty()) << c.what << ": no secrets printed";
        EXPECT_FALSE(err.isEmpty()) << c.what << ": a message";
        EXPECT_FALSE(QFile::exists(db)) << c.what;
        EXPECT_FALSE(QFile::exists(directory)) << c.what;
    }
    // The foreign file must keep its content, and the seeded registry its ten patients.
    QFile f(existing);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "not a database of ours");
    EXPECT_EQ(Db(seeded).count("SELECT count(*) FROM Reg"), 10);
}

} // namespace
