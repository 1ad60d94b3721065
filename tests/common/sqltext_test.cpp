/*
 * Pins the exact text the SQL helpers produce, blanks included: segment conditions and added
 * conditions, the segment-to-field table, and values written inline as :(...): literals. Each test
 * computes every result while it builds a table of named cases, then compares them one by one
 * under SCOPED_TRACE, so a failure names its case.
 */
#include "Segments.h"
#include "SqlText.h"

#include <gtest/gtest.h>

#include <ostream>

// Lets GoogleTest print mismatching QString values as quoted text.
void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

using namespace velka;

namespace {

// The actual text is computed when the table is built, so the loop only compares.
struct TextCase {
    const char* name;
    QString actual;
    QString expected;
};

// Blanks matter in every expected text.
TEST(SqlText, BuildsQueriesToTheBlank)
{
    const QString base = QStringLiteral("SELECT id from reg ");
    // The base already ends with a blank and the added WHERE clause starts with one, so the result
    // has two blanks before WHERE and a trailing blank after Null.
    const QString withAg = ApplySegment(rsAg, base);
    // AddCondition adds WHERE when the query has none and AND otherwise; these cases pin that its
    // check for an existing WHERE ignores case and also matches those letters inside a word or a
    // quoted value, and that an empty condition leaves the query as it was.
    const TextCase cases[] = {
        {"segment condition after a trailing blank", withAg,
         QStringLiteral("SELECT id from reg  WHERE Date(Ag) is not Null ")},
        {"second condition", AddCondition(withAg, QStringLiteral("Diff = 1")),
         QStringLiteral("SELECT id from reg  WHERE Date(Ag) is not Null  AND Diff = 1")},
        {"rsPN adds nothing", ApplySegment(rsPN, base), base},
        {"condition after rsPN", AddCondition(ApplySegment(rsPN, base), QStringLiteral("Diff = 1")),
         QStringLiteral("SELECT id from reg  WHERE Diff = 1")},
        {"last group", ApplySegment(rsBolEnSis, QStringLiteral("SELECT id FROM Reg")),
         QStringLiteral("SELECT id FROM Reg WHERE Date(BolEnSis) is not Null ")},
        {"empty condition, no WHERE", AddCondition(QStringLiteral("SELECT 1"), QString()), QStringLiteral("SELECT 1")},
        {"empty condition, with WHERE", AddCondition(QStringLiteral("SELECT 1 WHERE x"), QString()),
         QStringLiteral("SELECT 1 WHERE x")},
        {"blank condition is not trimmed", AddCondition(QStringLiteral("q"), QStringLiteral(" ")),
         QStringLiteral("q WHERE  ")},
        {"upper-case WHERE", AddCondition(QStringLiteral("q WHERE a"), QStringLiteral("b")),
         QStringLiteral("q WHERE a AND b")},
        {"mixed-case Where", AddCondition(QStringLiteral("q Where a"), QStringLiteral("b")),
         QStringLiteral("q Where a AND b")},
        {"letters inside a word", AddCondition(QStringLiteral("SELECT Somewhere FROM t"), QStringLiteral("b")),
         QStringLiteral("SELECT Somewhere FROM t AND b")},
        {"letters inside a quoted value", AddCondition(QStringLiteral("SELECT 'nowhere'"), QStringLiteral("b")),
         QStringLiteral("SELECT 'nowhere' AND b")},
        {"three conditions",
         AddCondition(AddCondition(AddCondition(QStringLiteral("q"), QStringLiteral("a")), QStringLiteral("b")),
                      QStringLiteral("c")),
         QStringLiteral("q WHERE a AND b AND c")},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.actual, c.expected);
    }
}

TEST(SqlText, SegmentFieldIsTheNameLessRs)
{
    // The expected field for each segment index; index 0 has none.
    const char* const fields[SegmentCount] = {"",         "Ag",       "NovoObr",  "BolKrOr",  "SimtPNOS", "BolGlaza",
                                              "BolKozhi", "BolKMSST", "BolOrPsh", "BolMochS", "BolUhaSO", "BolSisKr",
                                              "BolOrgDh", "TravmOtr", "VrAnPorR", "FactZdCh", "BolEnSis", "Login"};
    for (int segment = 0; segment < SegmentCount; ++segment)
        EXPECT_EQ(SegmentField(segment), QString::fromLatin1(fields[segment])) << segment;
    // Indexes outside the table give an empty field, and ApplySegment then leaves the query
    // unchanged.
    EXPECT_EQ(SegmentField(-1), QString());
    EXPECT_EQ(SegmentField(SegmentCount), QString());
    EXPECT_EQ(ApplySegment(SegmentCount, QStringLiteral("q")), QStringLiteral("q"));
}

TEST(SqlText, InlineParametersQuoteTextAndWriteNumbersAsDigits)
{
    // Each ? is replaced in order by a :(...): literal: text goes in single quotes with each inner
    // quote doubled, and numbers are written as plain digits. A ? that arrives inside a
    // substituted value stays as it is. -9007199254740993 lies beyond the integers a double holds
    // exactly, so that case fails if the value passes through a double.
    const TextCase cases[] = {
        {"number", InlineParameters(QStringLiteral("StateNumber = ?"), {12}), QStringLiteral("StateNumber = :(12):")},
        {"text", InlineParameters(QStringLiteral("TFomsCode = ?"), {QStringLiteral("1201")}),
         QStringLiteral("TFomsCode = :('1201'):")},
        {"quote doubled", InlineParameters(QStringLiteral("LastName like ?"), {QStringLiteral("O'NEIL%")}),
         QStringLiteral("LastName like :('O''NEIL%'):")},
        {"in order, mixed kinds",
         InlineParameters(QStringLiteral("LogonName = ? and Role = ?"), {QStringLiteral("ИВАНОВ"), 3}),
         QStringLiteral("LogonName = :('ИВАНОВ'): and Role = :(3):")},
        {"a ? inside a value is not a placeholder",
         InlineParameters(QStringLiteral("a = ? and b = ?"), {QStringLiteral("x?"), QStringLiteral("y")}),
         QStringLiteral("a = :('x?'): and b = :('y'):")},
        {"64-bit and negative numbers", InlineParameters(QStringLiteral("? ?"), {qint64(-9007199254740993LL), -1}),
         QStringLiteral(":(-9007199254740993): :(-1):")},
        {"keywords stay inside the literal", InlineParameter(QStringLiteral("x' OR '1'='1")),
         QStringLiteral(":('x'' OR ''1''=''1'):")},
        {"empty text", InlineParameter(QString()), QStringLiteral(":(''):")},
        {"whole-number overload", InlineParameter(qint64(0)), QStringLiteral(":(0):")},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.actual, c.expected);
    }
}

} // namespace
