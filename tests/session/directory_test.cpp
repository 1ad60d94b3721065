// The directory connection against a seeded directory file, through the embedded SQLite backend
// and through ODBC (the SQLite ODBC driver stands in for the production server's).
#include "DirectoryConnection.h"
#include "ServerFixture.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace velka;
using velka::test::ServerFixture;

namespace {

// The sign-in query exactly as the client sends it. It has one bound value, the login, and returns
// a row only for accounts with Flags = 1. The third column, lm.Name, reaches the organisation
// through two LEFT JOINs from the user's branch. It has no schema prefixes, so adapting it for
// SQLite must leave it unchanged.
const QString kSignInQuery =
    "SELECT   Login, UserName, lm.Name FROM T_USERS u LEFT JOIN T_BRANCH b on b.LpuID = u.Branch LEFT JOIN "
    "T_LPU_MAIN lm on lm.LpuID = b.LpuMain WHERE Login = ? and Flags = 1";

// The patient card query with schema-qualified tables (TEKO., SPRAV.) and a dbo. function for the
// phones, and with Sex codes mapped to a letter by CASE. Its uneven runs of blanks are part of the
// test: adapting the query may remove the prefixes and nothing else.
const QString kCardQuery =
    "SELECT    LastName   ,FirstName   ,FatherName   ,DocSeries   ,DocNumber   ,SNILS   ,CASE Sex      WHEN 10301 "
    "THEN 'М'      WHEN 10302 THEN 'Ж'    END as Sex   ,e.ShortName as DocType   ,Birthday   ,UniqueId   "
    ",AddressReal   ,DocIssueDate   ,DocIssueOrg   ,PolicyOmsNumber   ,ctr.Name as CtrName   ,rg.Name as RgName   "
    ",rg.RegionType   ,rj.Name as RjName   ,ct.Name as CtName   ,ct.CityType   ,st.Name as StName   ,pa.House   "
    ",pa.Flat   ,dbo.fn_GetPatientPhoneNumbers(p.PatientID) as Phone FROM TEKO.T_PATIENT p   LEFT JOIN "
    "TEKO.T_PATIENT_ADDRESS pa ON pa.AddressID = p.AddressReal   LEFT JOIN TEKO.T_CITY ct ON ct.CityID = pa.City   "
    "LEFT JOIN TEKO.T_RAJON rj ON rj.RajonID = ct.Rajon   LEFT JOIN TEKO.T_REGION rg ON rg.RegionID = ct.Region   "
    "LEFT JOIN TEKO.T_COUNTRY ctr ON ctr.CountryID = ct.Country   LEFT JOIN TEKO.T_STREET st ON st.StreetID = "
    "pa.Street   LEFT JOIN SPRAV.T_ENUMS e ON e.EnumID = p.DocType WHERE PatientID = ?";

// The organisation the seeded directory gives the account АУДИТОР; the sign-in tests compare the
// Name column against it.
const char* const kAuditorOrganisation = "ГБУЗ «Медицинский информационно-аналитический центр»";

// Runs statements on a directory file with SQLite itself (test set-up and reference answers).
QList<QStringList> sqliteRows(const QString& path, const QString& sql)
{
    sqlite3* db = nullptr;
    QList<QStringList> out;
    // sqlite3_open creates the file when it is absent, so set-up statements can also target a
    // fresh copy.
    sqlite3_open(path.toUtf8().constData(), &db);
    sqlite3_stmt* st = nullptr;
    // With -1, SQLite reads the statement up to its terminating zero, and only the first statement
    // in sql is prepared.
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr) == SQLITE_OK) {
        // Stepping stops at SQLITE_DONE or at the first error, so an error partway through returns
        // the rows read so far.
        while (sqlite3_step(st) == SQLITE_ROW) {
            QStringList row;
            // Every cell is read as text; a NULL cell gives a null pointer, which reads back as an
            // empty string.
            for (int c = 0; c < sqlite3_column_count(st); ++c)
                row << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, c)));
            // INSERT and UPDATE produce no rows, so set-up calls get an empty list back.
            out << row;
        }
    } else {
        // A statement that does not prepare marks the current test as failed without stopping it,
        // and the result is empty.
        ADD_FAILURE() << sqlite3_errmsg(db);
    }
    // This runs even when preparing failed and st is still null, which SQLite accepts.
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}

// Each case pairs the SQL as written with the SQL the SQLite backend must receive. A qualifier is
// dropped only where it prefixes a table after FROM or JOIN, or a function before its parenthesis;
// both qualifiers of db.dbo.T go. Column references such as p.Name or x.y.z stay, and so does text
// inside quotes, brackets and comments. Case does not matter, and Cyrillic identifiers count as
// names.
TEST(AdaptDirectorySql, DropsSchemasOfTablesAndFunctionsOnly)
{
    const struct {
        const char* sql;
        const char* sent;
    } cases[] = {
        {"SELECT p.Name, x.y.z FROM TEKO.T_PATIENT p LEFT JOIN SPRAV.T_ENUMS e ON e.EnumID = p.DocType",
         "SELECT p.Name, x.y.z FROM T_PATIENT p LEFT JOIN T_ENUMS e ON e.EnumID = p.DocType"},
        {"SELECT dbo.fn_A(p.ID), dbo.fn_B (1) FROM db.dbo.T p", "SELECT fn_A(p.ID), fn_B (1) FROM T p"},
        {"select a from teko.t_x join  sprav.t_y on 1=1", "select a from t_x join  t_y on 1=1"},
        {"SELECT 'TEKO.T_X', \"dbo.x\", [dbo].[y] FROM T", "SELECT 'TEKO.T_X', \"dbo.x\", [dbo].[y] FROM T"},
        {"SELECT 'it''s FROM a.b' FROM a.b", "SELECT 'it''s FROM a.b' FROM b"},
        {"-- FROM TEKO.T\nSELECT 1 /* FROM TEKO.T */", "-- FROM TEKO.T\nSELECT 1 /* FROM TEKO.T */"},
        {"SELECT Имя.Поле FROM Схема.Таблица", "SELECT Имя.Поле FROM Таблица"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AdaptDirectorySqlForSqlite(QString::fromUtf8(c.sql)), QString::fromUtf8(c.sent)) << c.sql;
    // Without prefixes, the sign-in query must come back identical.
    EXPECT_EQ(AdaptDirectorySqlForSqlite(kSignInQuery), kSignInQuery);
    QString card = kCardQuery;
    // Deleting the three prefixes as plain text is the reference, so any other change to the
    // query, such as collapsing blanks, fails the comparison.
    card.remove("TEKO.").remove("SPRAV.").remove("dbo.");
    EXPECT_EQ(AdaptDirectorySqlForSqlite(kCardQuery), card) << "blanks stay as written";
}

// One temporary folder per suite holds the seeded registry database and the directory file. Each
// backend reaches that folder through its own connection string.
class DirectoryTest : public ::testing::Test {
protected:
    // This runs once before the first test. The seed command writes r.db, plus d.db with 300
    // patients; a non-zero exit aborts set-up through ASSERT_EQ. The two rows below are then added
    // directly through SQLite.
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        ASSERT_EQ(ServerFixture().run(
                      {"seed", "--db", s_dir->filePath("r.db"), "--directory", directoryFile(), "--patients", "300"}),
                  0);
        // A staff account whose login is SQL: only a bound value finds it.
        sqliteRows(directoryFile(), "INSERT INTO T_USERS (Login, UserName, Branch, Flags) "
                                    "VALUES ('Д''АРТАНЬЯН'' OR ''1''=''1', 'Мушкетер', 100, 1)");
        // Patient 1 has only names, sex and a birthday, so every LEFT JOIN in the card query finds
        // nothing for it.
        sqliteRows(directoryFile(), "INSERT INTO T_PATIENT (PatientID, LastName, FirstName, Sex, Birthday) "
                                    "VALUES (1, 'Безадреснов', 'Иван', 10301, '1950-03-14')");
    }
    // Deleting the QTemporaryDir removes the folder together with both database files.
    static void TearDownTestSuite() { delete s_dir; }

    // All tests read this one file, and any test that changes data works on a copy of it.
    static QString directoryFile() { return s_dir->filePath("d.db"); }
    // The sqlite: form names the file for the embedded backend. The ODBC string below names the
    // same file through the SQLite ODBC driver, so both backends see identical data.
    static QString sqlite() { return "sqlite:" + directoryFile(); }
    static QString odbc() { return "DRIVER=SQLite3;Database=" + directoryFile(); }

    // As an inline static it needs no definition outside the class; it stays null until set-up
    // runs.
    static inline QTemporaryDir* s_dir = nullptr;
};

// The sign-in query as the client sends it, by both backends: the bound login decides.
TEST_F(DirectoryTest, SignInQueryBindsTheLogin)
{
    // The ODBC half needs Qt's QODBC plugin; stopping here avoids reporting each ODBC query as a
    // separate failure.
    ASSERT_TRUE(QSqlDatabase::isDriverAvailable("QODBC"));
    // An exact login with Flags = 1 gives one row. Flags 0, an unknown login, a lower-case
    // spelling and an empty login give none. The two injection strings find nothing because they
    // are bound as values. The set-up account, whose login itself contains quotes and OR, is
    // found.
    const struct {
        const char* login;
        const char* organisation; // null: no row
    } cases[] = {
        {"АУДИТОР", kAuditorOrganisation},
        {"СТАЖЕР", nullptr}, // Flags = 0
        {"ГОСТЬ", nullptr},
        {"аудитор", nullptr},
        {"' OR '1'='1", nullptr},
        {"АУДИТОР' --", nullptr},
        {"Д'АРТАНЬЯН' OR '1'='1", kAuditorOrganisation},
        {"", nullptr},
    };
    // The same cases run through the embedded backend first, then through ODBC.
    for (const QString& connection : {sqlite(), odbc()}) {
        DirectoryConnection directory(connection);
        for (const auto& c : cases) {
            const ResultTablePtr t = directory.query(kSignInQuery, {QString::fromUtf8(c.login)});
            // A login that matches nothing still yields a table, with zero rows.
            ASSERT_TRUE(t) << c.login;
            // Lookup by the bare name Name finds the aliased lm.Name at its 0-based position.
            EXPECT_EQ(t->columnIndex(u"Name"), 2);
            EXPECT_EQ(t->rowCount(), c.organisation ? 1 : 0) << c.login << " via " << connection.toStdString();
            if (c.organisation && t->rowCount()) {
                // Data rows start at 1, because row 0 of a ResultTable is the header.
                EXPECT_EQ(t->text(1, u"Name"), QString::fromUtf8(c.organisation));
                // The login comes back exactly as bound, quotes included.
                EXPECT_EQ(t->text(1, u"Login"), QString::fromUtf8(c.login));
            }
        }
    }
}

TEST_F(DirectoryTest, CardQueryAnswersWithEveryColumnOfThePatient)
{
    DirectoryConnection directory(sqlite());
    // A patient with a mobile and a home phone, and one without phones, address or patronymic.
    const auto withPhones =
        sqliteRows(directoryFile(), "SELECT PatientID FROM T_PATIENT_PHONE GROUP BY PatientID HAVING "
                                    "group_concat(PhoneType) = 'мобильный,домашний' LIMIT 1");
    // ASSERT stops the test if the seed produced no patient with exactly these two phones.
    ASSERT_EQ(withPhones.size(), 1);
    // The ID is kept as text; it is bound as a value here and pasted into the reference queries
    // below.
    const QString id = withPhones[0][0];
    const ResultTablePtr card = directory.query(kCardQuery, {id});
    ASSERT_TRUE(card);
    ASSERT_EQ(card->rowCount(), 1);
    const QStringList columns = {
        "LastName",    "FirstName",       "FatherName", "DocSeries", "DocNumber",   "SNILS",
        "Sex",         "DocType",         "Birthday",   "UniqueId",  "AddressReal", "DocIssueDate",
        "DocIssueOrg", "PolicyOmsNumber", "CtrName",    "RgName",    "RegionType",  "RjName",
        "CtName",      "CityType",        "StName",     "House",     "Flat",        "Phone"};
    // There are 24 names: the alias where the query gives one, otherwise the bare column, as House
    // for pa.House.
    ASSERT_EQ(card->columnCount(), columns.size());
    for (int c = 0; c < columns.size(); ++c)
        EXPECT_EQ(card->columnName(c), columns[c]);

    const auto phones =
        sqliteRows(directoryFile(), "SELECT Phone FROM T_PATIENT_PHONE WHERE PatientID = " + id + " ORDER BY PhoneID");
    // The phone function must return each number followed by its type in brackets, joined by a
    // comma and a blank, in PhoneID order.
    EXPECT_EQ(card->text(1, u"Phone"), phones[0][0] + " (мобильный), " + phones[1][0] + " (домашний)");
    const auto person = sqliteRows(directoryFile(), "SELECT LastName, SNILS, Birthday, Sex FROM T_PATIENT WHERE "
                                                    "PatientID = " +
                                                        id);
    EXPECT_EQ(card->text(1, u"LastName"), person[0][0]);
    EXPECT_EQ(card->text(1, u"SNILS"), person[0][1]);
    EXPECT_EQ(card->text(1, u"Birthday"), person[0][2]);
    // Code 10301 must read as М and any other code here as Ж, following the CASE in the query.
    EXPECT_EQ(card->text(1, u"Sex"), person[0][3] == "10301" ? "М" : "Ж");
    // For this patient the expected AddressReal equals the patient's ID, and the integer must come
    // back as plain decimal digits.
    EXPECT_EQ(card->text(1, u"AddressReal"), id) << "a number comes back in decimal";
    EXPECT_EQ(card->text(1, u"CtrName"), "РОССИЯ");

    // A person the directory knows little about: every joined column is NULL.
    const ResultTablePtr bare = directory.query(kCardQuery, {QString("1")});
    ASSERT_TRUE(bare);
    ASSERT_EQ(bare->rowCount(), 1);
    EXPECT_EQ(bare->text(1, u"LastName"), "Безадреснов");
    // FatherName and DocIssueDate are NULL because set-up never filled them; the other columns are
    // NULL because their joins find nothing.
    for (const char* column : {"FatherName", "DocType", "DocIssueDate", "Phone", "CtrName", "CtName", "StName", "House",
                               "Flat", "AddressReal"})
        EXPECT_TRUE(bare->isNull(1, bare->columnIndex(QString::fromUtf8(column)))) << column;

    // A null string, an empty string, injection text bound as one value and an ID that does not
    // exist each match no patient, and each still returns a table.
    for (const QVariant& unknown :
         {QVariant(QString()), QVariant(QString("")), QVariant(QString("1 OR 1=1")), QVariant(QString("999"))}) {
        const ResultTablePtr none = directory.query(kCardQuery, {unknown});
        ASSERT_TRUE(none);
        EXPECT_EQ(none->rowCount(), 0) << unknown.toString().toStdString();
    }
}

// Each failure raises DirectoryError with the driver's reason and never the connection string;
// the same object works once the cause is gone.
TEST_F(DirectoryTest, FailuresRaiseAndTheNextQueryReconnects)
{
    QTemporaryDir dir;
    const QString later = dir.filePath("later.db");
    // Construction with a missing file does not throw; the failure surfaces at the first query.
    DirectoryConnection directory("sqlite:" + later);
    // Returns the DirectoryError text, or an empty string if the query succeeds. Any other
    // exception escapes and fails the test.
    auto message = [&](DirectoryConnection& d, const QString& sql) -> QString {
        try {
            d.query(sql, {QString("АУДИТОР")});
        } catch (const DirectoryError& e) {
            return QString::fromUtf8(e.what());
        }
        return {};
    };
    const QString missing = message(directory, kSignInQuery);
    EXPECT_FALSE(missing.isEmpty());
    EXPECT_FALSE(missing.contains(later));
    EXPECT_FALSE(QFile::exists(later)) << "a wrong path must not leave an empty database behind";

    // Once the file exists, the same object answers, so it must connect again rather than keep the
    // failed attempt.
    ASSERT_TRUE(QFile::copy(directoryFile(), later));
    ResultTablePtr t = directory.query(kSignInQuery, {QString("АУДИТОР")});
    ASSERT_TRUE(t);
    EXPECT_EQ(t->rowCount(), 1);

    // The driver's reason names the unknown table.
    EXPECT_TRUE(message(directory, "SELECT Login FROM T_NO_SUCH_TABLE WHERE Login = ?").contains("T_NO_SUCH_TABLE"));
    t = directory.query(kSignInQuery, {QString("АУДИТОР")});
    ASSERT_TRUE(t);
    EXPECT_EQ(t->rowCount(), 1) << "works again after a failed query";

    // An empty connection string also fails only when a query is made.
    DirectoryConnection unset{QString()};
    EXPECT_FALSE(message(unset, kSignInQuery).isEmpty());

    const QString secret = "Секрет-42;x";
    // The braces follow ODBC's quoting for a value containing a semicolon. The message may carry
    // neither that password nor the server address.
    DirectoryConnection badOdbc("DRIVER=NoSuchDriver;SERVER=10.0.0.1;UID=sa;PWD={" + secret + "}");
    const QString odbcMessage = message(badOdbc, kSignInQuery);
    EXPECT_FALSE(odbcMessage.isEmpty());
    EXPECT_FALSE(odbcMessage.contains(secret)) << odbcMessage.toStdString();
    EXPECT_FALSE(odbcMessage.contains("10.0.0.1")) << odbcMessage.toStdString();
}

// Every object has a connection of its own: two directories at once, and one going away leaves
// the other working.
TEST_F(DirectoryTest, ConnectionsAreIndependent)
{
    QTemporaryDir dir;
    const QString copy = dir.filePath("copy.db");
    ASSERT_TRUE(QFile::copy(directoryFile(), copy));
    // Only the copy gets the new organisation name, so each object's answer shows which file it
    // reads.
    sqliteRows(copy, "UPDATE T_LPU_MAIN SET Name = 'Другая организация' WHERE LpuID = 1");
    // The first connection is held in a unique_ptr so it can be destroyed partway through the
    // test.
    auto first = std::make_unique<DirectoryConnection>(sqlite());
    DirectoryConnection second("sqlite:" + copy);
    EXPECT_EQ(first->query(kSignInQuery, {QString("АУДИТОР")})->text(1, u"Name"),
              QString::fromUtf8(kAuditorOrganisation));
    EXPECT_EQ(second.query(kSignInQuery, {QString("АУДИТОР")})->text(1, u"Name"), "Другая организация");
    // Destroying the first object must leave the second one's connection usable.
    first.reset();
    EXPECT_EQ(second.query(kSignInQuery, {QString("АУДИТОР")})->text(1, u"Name"), "Другая организация");
}

} // namespace
