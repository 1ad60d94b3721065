// Server parts without HTTP: inline parameters, the case-folding LIKE, the SCRAM arithmetic,
// storage, accounts and snapshots.
#include "JsonLines.h"
#include "Like.h"
#include "Scram.h"
#include "Snapshot.h"
#include "SqlGate.h"
#include "SqliteUtil.h"
#include "Storage.h"
#include "Users.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velka::server;

// Each case gives the SQL, the text expected after rewriting and the values bound, in order. Every
// :(...): becomes :inline_N followed by one space, N counting from 1. So "a = :('x'):" becomes "a
// = :inline_1 ", and a space already after the marker stays, which gives two spaces. Single- and
// double-quoted text, bracketed names, line comments and block comments pass unchanged. An
// unterminated quote copies the rest as it is, without an error.
TEST(InlineParameters, BecomeNamedParametersOutsideQuotesAndComments)
{
    struct Case {
        std::string_view sql;
        std::string_view converted;
        std::vector<std::string> texts; // "#n" for the integer n
    };
    // In the second case the doubled quote inside the literal binds as one quote. In the sixth the
    // empty literal binds as empty text, and the colon after the marker stays.
    const Case cases[] = {
        {"a = :('x'):", "a = :inline_1 ", {"x"}},
        {"a = :('O''NEIL%'): AND b = :(12):", "a = :inline_1  AND b = :inline_2 ", {"O'NEIL%", "#12"}},
        {"a = :('):'): or :(-3):", "a = :inline_1  or :inline_2 ", {"):", "#-3"}},
        {"x = ':(1):' AND y = \":(2):\"", "x = ':(1):' AND y = \":(2):\"", {}},
        {"x -- :(1):\n+ :(2):", "x -- :(1):\n+ :inline_1 ", {"#2"}},
        {"x /* :(1): */ :('')::", "x /* :(1): */ :inline_1 :", {""}},
        {"[a:(b] = 'it''s :(x):'", "[a:(b] = 'it''s :(x):'", {}},
        {"SELECT 'unterminated :(1):", "SELECT 'unterminated :(1):", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sql));
        std::string out;
        std::vector<BoundValue> values;
        QString error;
        // Because the cases share one loop, this ASSERT ends the whole test at the first case that
        // fails to convert.
        ASSERT_TRUE(ConvertInlineParameters(c.sql, out, values, &error)) << error.toStdString();
        EXPECT_EQ(out, c.converted);
        // This is checked before the inner loop, which indexes c.texts by the position of each
        // bound value.
        ASSERT_EQ(values.size(), c.texts.size());
        for (size_t i = 0; i < values.size(); ++i) {
            if (c.texts[i].starts_with('#')) {
                EXPECT_EQ(values[i].kind, BoundValue::Integer);
                // std::stoll reads the signed value after the '#', so "#-3" expects -3.
                EXPECT_EQ(values[i].integer, std::stoll(c.texts[i].substr(1)));
            } else {
                EXPECT_EQ(values[i].kind, BoundValue::Text);
                EXPECT_EQ(values[i].text, c.texts[i]);
            }
        }
    }
}

// Each input breaks one rule of the marker: no closing "):", an empty or unquoted body, a literal
// not followed by "):", a space before or after a number, a fraction, a value beyond the 64-bit
// range, or a doubled sign. Every refusal must also fill in the error text.
TEST(InlineParameters, MalformedOnesAreRefused)
{
    const std::string_view bad[] = {":(",
                                    ":()",
                                    ":():",
                                    ":(x):",
                                    ":('a'",
                                    ":('a')",
                                    ":('a')x",
                                    ":(1 ):",
                                    ":( 1):",
                                    ":(1.5):",
                                    ":(99999999999999999999):",
                                    ":(--1):"};
    for (std::string_view sql : bad) {
        SCOPED_TRACE(std::string(sql));
        std::string out;
        std::vector<BoundValue> values;
        QString error;
        EXPECT_FALSE(ConvertInlineParameters(sql, out, values, &error));
        EXPECT_FALSE(error.isEmpty());
    }
    // The loop runs kMaxInlineParameters + 1 times, one marker more than allowed. The call passes
    // a null error pointer, which the converter has to accept.
    std::string many;
    for (int i = 0; i <= kMaxInlineParameters; ++i)
        many += ":(1):,";
    std::string out;
    std::vector<BoundValue> values;
    EXPECT_FALSE(ConvertInlineParameters(many, out, values, nullptr));
}

// The escaper skips plain text a word at a time: every special byte at every offset of a word
// must still be escaped, and nothing else.
TEST(JsonLines, EscapesEverySpecialByteAtEveryOffset)
{
    auto reference = [](std::string_view s) {
        std::string out = "\"";
        for (unsigned char c : s) {
            if (c == '"' || c == '\\')
                out += {'\\', char(c)};
            else if (c == '\n')
                out += "\\n";
            else if (c == '\r')
                out += "\\r";
            else if (c == '\t')
                out += "\\t";
            else if (c < 0x20)
                out += "\\u00" + std::string(1, "0123456789abcdef"[c >> 4]) + "0123456789abcdef"[c & 15];
            else
                out += char(c);
        }
        return out + "\"";
    };
    const char specials[] = {'"', '\\', '\n', '\r', '\t', '\x01', '\x1f', '\0'};
    // Every length from 1 to 19 and every position within it, so each special byte lands at the
    // start, middle and end of a word and in a shorter tail.
    for (size_t length = 1; length <= 19; ++length) {
        for (size_t at = 0; at < length; ++at) {
            for (char special : specials) {
                std::string text(length, 'a');
                // The first one or two bytes are the UTF-8 bytes of a Cyrillic letter, so high
                // bytes sit next to the special one. At length 1 only the lead byte fits, and the
                // special byte may then overwrite either of these bytes.
                text.replace(0, std::min<size_t>(length, 2), std::string("Ж").substr(0, std::min<size_t>(length, 2)));
                text[at] = special;
                std::string out;
                AppendJsonStringUnchecked(out, text); // bytes >= 0x80 pass through as they are
                ASSERT_EQ(out, reference(text)) << length << " " << at << " " << int(special);
            }
        }
    }
    // The checked variant replaces each invalid byte, here 0xff and 0xfe, with the three-byte
    // UTF-8 replacement character. The explicit length 5 keeps the view exact.
    std::string out;
    AppendJsonString(out, std::string_view("A\xff\xfe B", 5));
    EXPECT_EQ(out, "\"A\xEF\xBF\xBD\xEF\xBF\xBD B\"");
}

// LikeMatch folds case for ASCII and Cyrillic letters but keeps Ё apart from Е. % matches any run,
// including the empty one, and _ matches exactly one character, a two-byte Cyrillic letter
// counting as one. With '!' as the escape, "!%" matches only a literal percent sign.
TEST(Like, FoldsAsciiAndCyrillicCase)
{
    struct Case {
        const char* pattern;
        const char* text;
        bool match;
        // Cases that name no escape leave it at 0, the value passed when there is none.
        char32_t escape = 0;
    };
    const Case cases[] = {
        {"ИВАН%", "Иванов", true},
        {"иван%", "ИВАНОВ", true},
        {"ИВАНОВ", "иванов", true},
        {"ИВАН", "Иванов", false},
        {"ЁЛКИН", "ёлкин", true},
        {"ЕЛКИН", "Ёлкин", false},
        {"ЯЩЕР", "ящер", true},
        {"ЪЬЭЮЯ", "ъьэюя", true},
        {"IVAN%", "ivanov", true},
        {"IVAN%", "ИВАНОВ", false}, // Latin letters are not their Cyrillic look-alikes
        {"_ВАН%", "Иванов", true},
        {"%НОВ", "Иванов", true},
        {"И%Н%В", "Иванов", true},
        {"И%Н%В", "Иванова", false},
        {"%А%А%", "Ааа", true},
        {"%", "", true},
        {"", "", true},
        {"_", "", false},
        {"", "x", false},
        {"100!%", "100%", true, U'!'},
        {"100!%", "1000", false, U'!'},
        {"a%", "A\xff", true}, // malformed UTF-8 in the text is compared byte by byte
        {"%ов%", "Петров Иван", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pattern << " / " << c.text);
        EXPECT_EQ(LikeMatch(c.pattern, c.text, c.escape), c.match);
    }
}

// The test vector of RFC 7677: our verifier and the server's check reproduce it exactly.
TEST(Scram, MatchesTheRfc7677Example)
{
    // The verifier is derived from the example's password, salt and iteration count, and each
    // value below must equal the example's.
    const QByteArray salt = QByteArray::fromBase64("W22ZaJ0SNY7soEsUEjb6gQ==");
    const ScramVerifier v = ScramVerifier::derive(QStringLiteral("pencil"), salt, 4096);
    const QByteArray authMessage = "n=user,r=rOprNGfwEbeRWgbNEkqO,"
                                   "r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,s=W22ZaJ0SNY7soEsUEjb6gQ==,"
                                   "i=4096,c=biws,r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0";
    // The server signature is the HMAC of the auth message, keyed by the server key.
    EXPECT_EQ(HmacSha256(v.serverKey, authMessage).toBase64(), "6rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4=");
    const QByteArray proof = QByteArray::fromBase64("dHzbZapWIk4jUhN+Ute9ytag9zjfMHgsqmmiz7AndVQ=");
    // The client key is recovered as the XOR of the proof and the HMAC keyed by the stored key.
    // Hashing it must give the stored key again, and that is the test a proof has to pass.
    const QByteArray signature = HmacSha256(v.storedKey, authMessage);
    QByteArray clientKey(32, 0);
    for (int i = 0; i < 32; ++i)
        clientKey[i] = char(proof[i] ^ signature[i]);
    EXPECT_EQ(Sha256(clientKey), v.storedKey);

    // Encoding and then decoding the verifier must keep both keys and the iteration count.
    const auto decoded = ScramVerifier::decode(v.encode());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->storedKey, v.storedKey);
    EXPECT_EQ(decoded->serverKey, v.serverKey);
    EXPECT_EQ(decoded->iterations, 4096);
    // Refused: an empty string, text without the scheme prefix, a value with a count of 100 and
    // short key fields, and a different hash name.
    for (const char* bad : {"", "plain", "SCRAM-SHA-256$100:c2FsdA==$AAAA:AAAA", "SCRAM-SHA-1$4096:c2FsdA==$x:y"})
        EXPECT_FALSE(ScramVerifier::decode(QString::fromLatin1(bad))) << bad;
}

// Each test gets a fresh temporary directory with a registry created in it. Passing true lets
// OpenDatabase create the file, while false opens only an existing registry.
class StorageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        m_db = OpenDatabase(m_dir.filePath("r.db"), true, &error);
        ASSERT_TRUE(m_db) << error.toStdString();
    }
    void TearDown() override { CloseDatabase(m_db); }
    QString scalar(const char* sql)
    {
        Statement st(m_db, sql);
        return st.step() == SQLITE_ROW ? st.text(0) : QStringLiteral("<none>");
    }

    // Declared before m_db, so the directory outlives the database handle that TearDown closes.
    QTemporaryDir m_dir;
    sqlite3* m_db = nullptr;
};

TEST_F(StorageTest, OpensOnlyRegistryDatabases)
{
    EXPECT_EQ(scalar("PRAGMA journal_mode"), "wal");
    QString error;
    // When creation is not allowed, a missing file is refused with a message.
    EXPECT_FALSE(OpenDatabase(m_dir.filePath("missing.db"), false, &error));
    EXPECT_FALSE(error.isEmpty());
    // An empty file exists but is not a registry, so it is refused as well.
    QFile other(m_dir.filePath("other.db"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();
    EXPECT_FALSE(OpenDatabase(other.fileName(), false, &error));
    sqlite3* again = OpenDatabase(m_dir.filePath("r.db"), false, &error);
    EXPECT_TRUE(again) << error.toStdString();
    CloseDatabase(again);
}

// A second SetUserAccount with the same login updates the single row: role, end date and verifier
// change, and MO stays. The stored field must decode as a verifier, meet the minimum iteration
// count and rederive from the new password, and it must not contain the password text.
TEST_F(StorageTest, AccountsKeepOnlyVerifiers)
{
    UserAccount a;
    a.login = QStringLiteral("АУДИТОР");
    a.role = 3;
    a.mo = 7;
    QString error;
    ASSERT_TRUE(SetUserAccount(m_db, a, QStringLiteral("первый"), &error)) << error.toStdString();
    const QString first = scalar("SELECT PasswordHashHexa FROM \"User\"");
    a.role = 2;
    a.dateE = QStringLiteral("2030-01-01");
    ASSERT_TRUE(SetUserAccount(m_db, a, QStringLiteral("второй"), &error));
    EXPECT_EQ(scalar("SELECT count(*) FROM \"User\""), "1");
    EXPECT_EQ(scalar("SELECT Role || ' ' || MO || ' ' || DateE FROM \"User\""), "2 7 2030-01-01");
    const QString second = scalar("SELECT PasswordHashHexa FROM \"User\"");
    EXPECT_NE(first, second);
    EXPECT_FALSE(second.contains(QStringLiteral("второй")));
    const auto v = ScramVerifier::decode(second);
    ASSERT_TRUE(v);
    EXPECT_GE(v->iterations, kScramMinIterations);
    EXPECT_EQ(v->storedKey, ScramVerifier::derive(QStringLiteral("второй"), v->salt, v->iterations).storedKey);

    struct Bad {
        QString login, password;
        int role;
    };
    // Refused: an empty or blank login, an empty password, and roles 5 and -1.
    for (const Bad& b :
         {Bad{"", "pw", 3}, Bad{"  ", "pw", 3}, Bad{"X", "", 3}, Bad{"X", "pw", 5}, Bad{"X", "pw", -1}}) {
        UserAccount u;
        u.login = b.login;
        u.role = b.role;
        EXPECT_FALSE(SetUserAccount(m_db, u, b.password, &error));
    }
    // None of the refused calls left a row behind.
    EXPECT_EQ(scalar("SELECT count(*) FROM \"User\""), "1");
}

// Each scope gets three counts: PN counts patients, AG counts those with a date in AG, and
// BolOrgDh counts those with a valid date there. For MO 101 the AG values are a date, an empty
// string and NULL, which gives 1. The region row adds up the 3 and 1 patients of the two MOs to 4.
// MO 103 has no patients but still gets a row of zeros.
TEST_F(StorageTest, SnapshotCountsRegionOrganisationsAndBranches)
{
    ASSERT_TRUE(ExecSql(m_db, R"(
        INSERT INTO MO (TFOMSCode, Name) VALUES ('101', 'A'), ('102', 'B'), ('103', 'empty');
        INSERT INTO Branch (TFOMSCode, BranchCode, Name) VALUES ('101', '1', 'a1'), ('101', '2', 'a2');
        INSERT INTO Reg (TFOMSCode, BranchCode, AG, BolOrgDh) VALUES
            ('101', '1', '2024-01-01', NULL), ('101', '1', '', '2024-02-02'), ('101', '2', NULL, NULL),
            ('102', '', '2023-05-05', 'not a date');
    )"));
    QString error;
    ASSERT_TRUE(TakeSnapshot(m_db, &error)) << error.toStdString();
    struct Row {
        const char* mo;
        const char* branch;
        const char* counts; // PN, AG, BolOrgDh
    };
    // Rows come in ID order: the region, then the organisations, then the branches. The patient of
    // 102 with an empty branch code forms a branch row of its own, with an empty branch field.
    const Row expected[] = {
        {"", "", "4 2 1"},     {"101", "", "3 1 1"},  {"102", "", "1 1 0"}, {"103", "", "0 0 0"},
        {"101", "1", "2 1 1"}, {"101", "2", "1 0 0"}, {"102", "", "1 1 0"},
    };
    Statement st(m_db,
                 "SELECT TFomsCode, BranchCode, PN || ' ' || AG || ' ' || BolOrgDh, Date FROM RegStat ORDER BY ID");
    QString date;
    for (const Row& r : expected) {
        ASSERT_EQ(st.step(), SQLITE_ROW);
        EXPECT_EQ(st.text(0), r.mo);
        EXPECT_EQ(st.text(1), r.branch);
        EXPECT_EQ(st.text(2), r.counts) << r.mo << "/" << r.branch;
        // The first row's time becomes the reference for every later row.
        if (date.isEmpty())
            date = st.text(3);
        EXPECT_EQ(st.text(3), date); // one moment for the whole snapshot
    }
    EXPECT_EQ(st.step(), SQLITE_DONE);
    // The stored moment is 19 characters long.
    EXPECT_EQ(date.size(), 19);
}
