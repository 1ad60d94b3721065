// Fuzz target for the date reader and the other text helpers: every input either reads or raises
// ConversionError, and what is read is shown in one of DateText's forms.
#include "Formatting.h"
#include "FuzzDriver.h"

#include <QRegularExpression>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Accepts the fixed placeholder word, or exactly dd.mm.yyyy with a blank and hh:mm added only when
// withTime is set; the anchors make any extra character fail.
bool IsDateText(const QString& text, bool withTime)
{
    static const QRegularExpression date(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4}$"));
    static const QRegularExpression dateTime(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d$"));
    return text == QStringLiteral("отсутствует") || (withTime ? dateTime : date).match(text).hasMatch();
}

// Invalid UTF-8 becomes replacement characters; only the date reader's results are checked, and
// the other helpers just have to return.
void Target(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (const bool withTime : {false, true}) {
        try {
            const QString shown = velka::ServerDateText(text, withTime);
            // Empty input must give empty output rather than the placeholder; any other text that
            // reads must come back in the form withTime selects.
            if (text.isEmpty() ? !shown.isEmpty() : !IsDateText(shown, withTime))
                velka::fuzz::Fail("a date was read but not shown as one", data, size);
        } catch (const velka::ConversionError& error) {
            // A rejection must carry back the whole input text.
            if (error.text() != text)
                velka::fuzz::Fail("the error does not carry the text", data, size);
        }
    }
    // The leading bytes become a double, so NaN, infinities and huge values reach the
    // number-to-date code; memcpy avoids an unaligned read.
    if (size >= sizeof(double)) {
        double value = 0;
        std::memcpy(&value, data, sizeof value);
        velka::DateText(true, value);
        velka::ValueToDateTime(value);
    }
    velka::PhoneText(text);
    velka::ContactsText(text);
    // Splitting on newlines gives one code group per line, as in the last seed.
    velka::CodeListText(text.split(QLatin1Char('\n')));
}

std::vector<std::string> Seeds()
{
    return {"2018-08-03T10:43:36",
            "2018-08-03T10:43:36+03:00",
            "20180803T104336.5-0230",
            "2018-08-03T24:00:00",
            "2018-08-03T23:59:60Z",
            "15.03.1950",
            "15.03.1950 10:43:59",
            "1950-03-15 10:43:36.123",
            "1.2.50",
            "43315,5",
            "-1.25",
            "81234567890 (мобильный), 123456 (домашний),прочее (x)",
            "+7 (123) 456-78-90",
            "I1[0|1]%\nK29.[1|4|5|9]"};
}

std::vector<std::string> Dictionary()
{
    return {"T",          "Z",        "+",    "-",     ":",      ".",  ",",  " ",  "24",
            "60",         "99",       "9999", "0000",  "0001",   "12", "31", "29", "02",
            "2147483647", "\xD0\xB0", " (",   "email", "прочее", "[",  "|",  "]",  "%"};
}

} // namespace

VELKA_FUZZ_MAIN(Seeds, Dictionary, Target)
