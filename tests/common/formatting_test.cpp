/*
 * Table-driven tests for the text formatters: Russian person counts, phone numbers, contact lists,
 * diagnosis code patterns, and date values counted in days with 1899-12-30 as zero. The date cases
 * pin both directions of the value conversion, minute display without rounding up, and the ISO,
 * regional, database and day-count forms that ServerDateText accepts. The rejected forms must
 * throw a ConversionError that carries the input text. The two-digit year window is global state;
 * its test restores the default of 99.
 */
#include "Formatting.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>

// QString lives in the global namespace, so gtest finds this overload by argument lookup and
// prints failing values as quoted text.
void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

using namespace velka;

namespace {

struct TextCase {
    QString input;
    QString expected;
};

// The form ending in "а" goes with last digits 2 to 4, except 12 to 14. Every other count, and
// every negative count, takes the plain form, so -2 gives "-2 человек".
TEST(Formatting, PersonCountTakesTheRightEnding)
{
    const struct {
        qint64 n;
        const char* expected;
    } cases[] = {
        {0, "0 человек"},     {1, "1 человек"},     {2, "2 человека"},     {3, "3 человека"},
        {4, "4 человека"},    {5, "5 человек"},     {11, "11 человек"},    {12, "12 человек"},
        {13, "13 человек"},   {14, "14 человек"},   {21, "21 человек"},    {22, "22 человека"},
        {23, "23 человека"},  {24, "24 человека"},  {102, "102 человека"}, {104, "104 человека"},
        {111, "111 человек"}, {112, "112 человек"}, {114, "114 человек"},  {1234567, "1234567 человек"},
        {-2, "-2 человек"},   {-22, "-22 человек"}, {-1, "-1 человек"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PersonCountText(c.n), QString::fromUtf8(c.expected)) << c.n;
}

// Six characters become xx-xx-xx. Ten digits, or eleven with a leading 8 or +7, become +7 and
// groups of 3, 3, 2 and 2. Spaces and dashes are dropped before grouping, but parentheses are
// kept: "+7 (123) 456-78-90" is too long for its form and stays ungrouped as "+7(123)4567890".
TEST(Formatting, PhoneTextGroupsKnownLengths)
{
    const TextCase cases[] = {
        {"123456", "12-34-56"},
        {"12 34 56", "12-34-56"},
        {"12-34-56", "12-34-56"},
        {"+71234567890", "+7 123 456 78 90"},
        {"8 123 456-78-90", "+7 123 456 78 90"},
        {"1234567890", "+7 123 456 78 90"},
        {"1234567", "1234567"},
        {"", ""},
        {" \t123456\r\n", "12-34-56"},            // trimmed to six characters
        {" 123456789 ", "123456789"},             // nine characters: trimmed only
        {"71234567890", "71234567890"},           // cleaned, but no rule groups it
        {"7 123 456 78 90", "71234567890"},       //
        {"+7 123 456 78 90", "+7 123 456 78 90"}, // already in display form
        {"+7123456789", "+7 123 456 78 9"},       // short parts stay short
        // Grouping never drops characters: a number longer than its form is left ungrouped.
        {"12345678", "12345678"},
        {"1234-567", "1234-567"},
        {"+7 (123) 456-78-90", "+7(123)4567890"},
        {"8123456789012", "8123456789012"},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(PhoneText(c.input), c.expected) << c.input.toStdString();
}

// Items are split on commas, and only an item with " (" has its number reformatted. The expected
// strings fix the exact separators and spaces kept between items, including items that are not
// numbers and empty items.
TEST(Formatting, ContactsTextFormatsEachNumber)
{
    const TextCase cases[] = {
        {"", "отсутствуют"},
        {"81234567890 (мобильный), 123456 (домашний)", "+7 123 456 78 90 (мобильный), 12-34-56 (домашний)"},
        {"81234567890 (мобильный), прочее (рабочий)", "+7 123 456 78 90 (мобильный),  прочее (рабочий)"},
        {"прочее (рабочий),81234567890 (мобильный)", "прочее (рабочий)+7 123 456 78 90 (мобильный)"},
        {"a@b.ru (email), 123456 (домашний)", "a@b.ru (email)12-34-56 (домашний)"},
        {",,,", ""},
        {"81234567890", "81234567890"}, // no " (": the item is not a number with a kind
        {"123456 (домашний),   ", "12-34-56 (домашний)"},
        {"123456 (домашний),,654321 (рабочий)", "12-34-56 (домашний), 65-43-21 (рабочий)"},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(ContactsText(c.input), c.expected) << c.input.toStdString();
}

// "[a|b]" expands to one code per alternative, and a trailing % is dropped. A bracket with no "|",
// as in "[0.9]", is kept as a single literal alternative.
TEST(Formatting, CodeListTextExpandsAlternatives)
{
    const struct {
        QStringList patterns;
        QString expected;
    } cases[] = {
        {{"I1[0|1]%"}, "I10, I11"},
        {{"C7[1|2]%", "C91%", "D25%"}, "C71, C72, C91, D25"},
        {{"H01.[0|1]%"}, "H01.0, H01.1"},
        {{"T9[2|3].4%"}, "T92.4, T93.4"},
        {{"M06.[0.9]%"}, "M06.0.9"},
        {{"K29.[1|4|5|9]"}, "K29.1, K29.4, K29.5, K29.9"},
        {{}, ""},
        {{"I10"}, "I10"},
        {{"B[2|1]", "A1", "A1"}, "B2, B1, A1, A1"}, // neither sorted nor de-duplicated
        {{"X[1|2"}, "X1, X2"},                      // an unclosed group runs to the end
    };
    for (const auto& c : cases)
        EXPECT_EQ(CodeListText(c.patterns), c.expected) << c.patterns.join(' ').toStdString();
}

// Builds the day value of a local date and time, so that the cases can state moments instead of
// raw doubles.
double Moment(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return DateTimeToValue(QDateTime(QDate(y, mo, d), QTime(h, mi, s)));
}

// 1900-01-01 is 2.0 because day zero is 1899-12-30. Negative values count the day backwards and
// the fraction forwards: -1.25 is 1899-12-29 at 06:00. The round trip must be exact at both ends
// of the QDate range.
TEST(Formatting, DateValuesCountDaysFromTheEpoch)
{
    const struct {
        double value;
        QDateTime moment;
    } cases[] = {
        {2.0, QDateTime(QDate(1900, 1, 1), QTime(0, 0))},
        {43315.5, QDateTime(QDate(2018, 8, 3), QTime(12, 0))},
        {-1.25, QDateTime(QDate(1899, 12, 29), QTime(6, 0))},
        {-693593.0, QDateTime(QDate(1, 1, 1), QTime(0, 0))},
        {2958465.75, QDateTime(QDate(9999, 12, 31), QTime(18, 0))},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(DateTimeToValue(c.moment), c.value) << c.value;
        EXPECT_EQ(ValueToDateTime(c.value), c.moment) << c.value;
    }
    // An invalid date time maps to 0.0, the same value that DateText shows as no date.
    EXPECT_EQ(DateTimeToValue(QDateTime()), 0.0);
    EXPECT_FALSE(ValueToDateTime(std::numeric_limits<double>::quiet_NaN()).isValid());
    EXPECT_FALSE(ValueToDateTime(1e10).isValid());
}

// 10:43:59 still shows 10:43, but a whole minute whose double lies slightly below it still shows
// that minute. 0.0004 s before midnight shows the next day, and 1e-9 is a real date, because only
// exactly 0 means none.
TEST(Formatting, DateTextShowsMinutesWithoutRounding)
{
    const struct {
        bool withTime;
        double value;
        const char* expected;
    } cases[] = {
        {true, Moment(2018, 8, 3, 10, 43, 36), "03.08.2018 10:43"},
        {false, Moment(2018, 8, 3, 10, 43, 36), "03.08.2018"},
        {true, 0.0, "отсутствует"},
        {false, 0.0, "отсутствует"},
        {true, 2.0, "01.01.1900 00:00"},
        {true, Moment(2018, 8, 3, 10, 43, 59), "03.08.2018 10:43"},
        {true, 43315.0 + (10 * 60 + 44) / 1440.0, "03.08.2018 10:44"}, // a whole minute that reads back short
        {true, 43315.0 + 86399.9996 / 86400.0, "04.08.2018 00:00"},
        {true, -1.25, "29.12.1899 06:00"},
        {true, 1e-9, "30.12.1899 00:00"}, // only exactly 0 is no date
        {true, std::numeric_limits<double>::quiet_NaN(), ""},
        {false, 1e10, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DateText(c.withTime, c.value), QString::fromUtf8(c.expected)) << c.value;
}

// Reading the clock before and after accepts either side of a minute or day change during the
// call.
TEST(Formatting, TodayTextUsesTheLocalClock)
{
    for (const bool withTime : {false, true}) {
        const QString format = withTime ? QStringLiteral("dd.MM.yyyy hh:mm") : QStringLiteral("dd.MM.yyyy");
        const QString before = QDateTime::currentDateTime().toString(format);
        const QString today = TodayText(withTime);
        const QString after = QDateTime::currentDateTime().toString(format);
        EXPECT_TRUE(today == before || today == after) << today.toStdString();
    }
}

// The offsets are converted to local display: 01:00+03:00 shows 22:00 on the day before. 24:00 and
// a leap second at 23:59:60 both roll over to the next day.
TEST(Formatting, ServerDateTextReadsIsoAndRegionalForms)
{
    const struct {
        const char* text;
        bool withTime;
        const char* expected;
    } cases[] = {
        {"2018-08-03T10:43:36", false, "03.08.2018"},
        {"2018-08-03T10:43:36", true, "03.08.2018 10:43"},
        {"2018-08-03T10:43:36+03:00", true, "03.08.2018 07:43"},
        {"15.03.1950", false, "15.03.1950"},
        {"", true, ""},
        {"2018-08-03T24:00:00", true, "04.08.2018 00:00"},
        // ISO 8601 variants.
        {"20180803T104336", true, "03.08.2018 10:43"},
        {"2018-08-03T10", true, "03.08.2018 10:00"},
        {"2018-08-03T1043", true, "03.08.2018 10:43"},
        {"2018-08-03T10:43:36.999", true, "03.08.2018 10:43"},
        {"2018-08-03T10:43:36,5Z", true, "03.08.2018 10:43"},
        {"2018-08-03T23:59:60", true, "04.08.2018 00:00"},
        {"2018-08-03T10:43:60.5", true, "03.08.2018 10:44"},
        {"2018-12-31T24:00", true, "01.01.2019 00:00"},
        {"2018-08-03T01:00:00+03:00", true, "02.08.2018 22:00"},
        {"2018-08-03T01:00:00-02:30", true, "03.08.2018 03:30"},
        {"20180803T0100+0300", true, "02.08.2018 22:00"},
        {"2018-08-03T01:00-05", true, "03.08.2018 06:00"},
        {"1899-12-30T00:00:00", true, "отсутствует"},
        // Regional and database forms, then two-digit years, then a day count.
        {"15.03.1950 10:43", true, "15.03.1950 10:43"},
        {"15.03.1950 10:43:59", true, "15.03.1950 10:43"},
        {" 1.3.1950\t", true, "01.03.1950 00:00"},
        {"1950-03-15", false, "15.03.1950"},
        {"2018-08-03 10:43:36.123", true, "03.08.2018 10:43"},
        {"43315.5", true, "03.08.2018 12:00"},
        {"43315,5", true, "03.08.2018 12:00"},
        {"-1.25", true, "29.12.1899 06:00"},
        {"0", false, "отсутствует"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ServerDateText(QString::fromUtf8(c.text), c.withTime), QString::fromUtf8(c.expected)) << c.text;
}

// Each failure must be a ConversionError whose text() is the unchanged input and whose what()
// quotes it in single quotes. Out-of-range results after an offset, such as one hour past
// 9999-12-31, are rejected too.
TEST(Formatting, ServerDateTextRejectsWhatItCannotRead)
{
    const char* const texts[] = {
        "abc",
        "2018-08-03T25:00",
        "2018-08-03T24:00:01",
        "2018-08-03T10:61",
        "2018-08-03T10:43:61",
        "2018-13-03T10:00",
        "2018-02-29T10:00",
        "2018-8-3T10:00",
        "2018-08-03T",
        "2018-08-03T10:43:36.",
        "2018-08-03T10:43:36+24:00",
        "2018-08-03T10:43:36+03:",
        "T",
        "2018-08-03t10:00",
        "9999-12-31T23:00:00-02:00",
        "0001-01-01T00:00:00+01:00",
        "31.02.2018",
        "15.03.1950 24:00",
        "15.03.195",
        "15/03/1950",
        "1e5",
        "1.2.3",
        "99999999",
        "--1",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        try {
            ServerDateText(QString::fromUtf8(text), true);
            ADD_FAILURE() << "accepted";
        } catch (const ConversionError& error) {
            EXPECT_EQ(error.text(), QString::fromUtf8(text));
            EXPECT_NE(std::string(error.what()).find("'" + std::string(text) + "'"), std::string::npos) << error.what();
        }
    }
}

// The window is relative to today, so the expected years are too.
TEST(Formatting, TwoDigitYearsFollowTheWindow)
{
    // The default window of 99 maps a two-digit year to the latest year no later than the current
    // one, Y: the year Y+1 reads as Y-99.
    ASSERT_EQ(TwoDigitYearWindow(), 99);
    const int year = QDate::currentDate().year();
    const auto shortDate = [](int yy) { return QStringLiteral("01.02.%1").arg(yy % 100, 2, 10, QLatin1Char('0')); };
    const auto expected = [](int y) { return QStringLiteral("01.02.%1").arg(y); };

    EXPECT_EQ(ServerDateText(shortDate(year), false), expected(year));
    EXPECT_EQ(ServerDateText(shortDate(year + 1), false), expected(year - 99));
    EXPECT_EQ(ServerDateText(shortDate(year - 50), false), expected(year - 50));

    // A window of 0 keeps the century of the current year even when the result lies in the future.
    SetTwoDigitYearWindow(0); // the current century
    EXPECT_EQ(ServerDateText(shortDate(year + 1), false), expected(year - year % 100 + (year + 1) % 100));
    // The global window goes back to its default so that later tests see 99.
    SetTwoDigitYearWindow(99);
}

} // namespace
