// Date texts are scanned by hand: QDateTime's ISO reader knows neither hour 24, second 60 nor the
// basic form, and QLocale's readers follow the machine's locale instead of the fixed forms here.
#include "Formatting.h"

#include <QDate>
#include <QTime>

#include <atomic>
#include <cmath>
#include <optional>

namespace velka {

namespace {

// Milliseconds in one day, the unit that turns a day count into the millisecond values used below.
constexpr qint64 MsPerDay = 86400000;
// Day 0 of the numeric date values: 1.0 is 31.12.1899 and 1.5 is noon of that day.
const QDate Epoch(1899, 12, 30);
// Years before the current year that a two-digit year may fall in; atomic so any thread may set
// it.
std::atomic<int> g_twoDigitYearWindow{99};

// Leading and trailing characters with a code of 32 or less removed.
QString Trimmed(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).unicode() <= 32)
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= 32)
        --end;
    return text.mid(begin, end - begin);
}

void ChopTrailingSeparators(QString& text)
{
    // Any mix of trailing commas and blanks goes, so the ", " appended after the last item leaves
    // nothing behind.
    while (text.endsWith(QLatin1Char(',')) || text.endsWith(QLatin1Char(' ')))
        text.chop(1);
}

QString WithoutBlanksAndDashes(QString text)
{
    text.remove(QLatin1Char(' '));
    text.remove(QLatin1Char('-'));
    return text;
}

// "+7 " and four groups of three, three, two and two characters after the first `skip` ones.
// A text with more than ten characters after the skip is left as it is: the grouping would drop
// the surplus characters and show a wrong number.
QString TenDigitForm(const QString& s, qsizetype skip)
{
    // Example: "+79161234567" with skip 2 becomes "+7 916 123 45 67".
    if (s.size() - skip > 10)
        return s;
    return QStringLiteral("+7 ") + s.mid(skip, 3) + QLatin1Char(' ') + s.mid(skip + 3, 3) + QLatin1Char(' ') +
           s.mid(skip + 6, 2) + QLatin1Char(' ') + s.mid(skip + 8, 2);
}

qint64 FloorDiv(qint64 a, qint64 b)
{
    // C++ division truncates toward zero; this rounds down instead: -1 / 86400000 is 0 with a
    // remainder of opposite sign, so the result is -1, and -1 ms belongs to day -1.
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

qint64 FirstDay()
{
    // Day numbers of the first and last calendar days that can be shown, relative to Epoch, each
    // computed once.
    static const qint64 day = Epoch.daysTo(QDate(1, 1, 1));
    return day;
}

qint64 LastDay()
{
    static const qint64 day = Epoch.daysTo(QDate(9999, 12, 31));
    return day;
}

// Milliseconds since the epoch, counted on the calendar; nullopt outside years 1 to 9999.
std::optional<qint64> ValueToMs(double value)
{
    // The loose bounds keep huge or infinite values away from the integer cast; the exact check on
    // the calendar day follows.
    if (!std::isfinite(value) || value < double(FirstDay()) - 1 || value > double(LastDay()) + 1)
        return std::nullopt;
    const double whole = std::trunc(value);
    const qint64 day = static_cast<qint64>(whole);
    // Rounded to the millisecond, as a stored 10:44 may read back as 10:43:59.99999.
    const qint64 ms = day * MsPerDay + std::llround(std::fabs(value - whole) * double(MsPerDay));
    const qint64 calendarDay = FloorDiv(ms, MsPerDay);
    // Rounding may carry a fraction just below 1 into the next day, so the range is checked again
    // on the result.
    if (calendarDay < FirstDay() || calendarDay > LastDay())
        return std::nullopt;
    return ms;
}

std::optional<double> MsToValue(qint64 ms)
{
    const qint64 day = FloorDiv(ms, MsPerDay);
    if (day < FirstDay() || day > LastDay())
        return std::nullopt;
    const double time = double(ms - day * MsPerDay) / double(MsPerDay);
    // The inverse of ValueToMs: ms = -64800000 gives day -1 and time 0.25, so -1.25.
    return day >= 0 ? double(day) + time : double(day) - time;
}

// A small forward scanner over the text being read.
class Scanner {
public:
    explicit Scanner(QStringView text) : m_text(text) {}
    bool atEnd() const { return m_pos >= m_text.size(); }
    // At the end peek returns a NUL, so every character test then fails without a bounds check.
    char16_t peek() const { return atEnd() ? u'\0' : m_text.at(m_pos).unicode(); }
    bool isDigitNext() const { return peek() >= u'0' && peek() <= u'9'; }
    bool take(char16_t c)
    {
        if (peek() != c)
            return false;
        ++m_pos;
        return true;
    }
    // Between min and max decimal digits.
    bool number(int minDigits, int maxDigits, int& out)
    {
        int count = 0;
        out = 0;
        // Reads greedily up to maxDigits; number(2, 2) on "7:" reads one digit and fails.
        while (count < maxDigits && isDigitNext()) {
            out = out * 10 + (peek() - u'0');
            ++m_pos;
            ++count;
        }
        return count >= minDigits;
    }
    // The digits after a decimal separator as milliseconds (rounded); at least one digit.
    bool fractionMs(qint64& ms)
    {
        double scale = 0.1;
        double fraction = 0;
        int count = 0;
        while (isDigitNext()) {
            // Only the first nine digits count; later ones are consumed and ignored. ".25" gives
            // 250.
            if (count < 9) {
                fraction += (peek() - u'0') * scale;
                scale /= 10;
            }
            ++m_pos;
            ++count;
        }
        ms = std::llround(fraction * 1000);
        return count > 0;
    }
    bool blanks()
    {
        const qsizetype start = m_pos;
        while (!atEnd() && peek() <= u' ')
            ++m_pos;
        return m_pos > start;
    }

private:
    QStringView m_text;
    qsizetype m_pos = 0;
};

std::optional<qint64> DayMs(int year, int month, int day)
{
    // Rejects days such as 31.02 and months above 12; the result is the day's midnight.
    if (!QDate::isValid(year, month, day))
        return std::nullopt;
    return Epoch.daysTo(QDate(year, month, day)) * MsPerDay;
}

// ISO 8601: "YYYY-MM-DD" or "YYYYMMDD", "T", "hh[:mm[:ss[.f]]]" or "hh[mm[ss[.f]]]", and an
// optional "Z", "+hh[:mm]", "+hhmm" (or with "-"). Hour 24 is the end of the day, second 60 rolls
// into the next minute.
std::optional<qint64> ReadIso(QStringView text)
{
    // ServerDateValue calls this only for texts containing 'T', so t is never negative here.
    const qsizetype t = text.indexOf(u'T');
    const QStringView datePart = text.left(t);
    Scanner date(datePart);
    int year = 0, month = 0, day = 0;
    // The length alone picks the extended or the basic date form.
    if (datePart.size() == 10) {
        if (!date.number(4, 4, year) || !date.take(u'-') || !date.number(2, 2, month) || !date.take(u'-') ||
            !date.number(2, 2, day))
            return std::nullopt;
    } else if (datePart.size() == 8) {
        if (!date.number(4, 4, year) || !date.number(2, 2, month) || !date.number(2, 2, day))
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    const std::optional<qint64> dayMs = DayMs(year, month, day);
    if (!dayMs)
        return std::nullopt;

    Scanner time(text.mid(t + 1));
    int hour = 0, minute = 0, second = 0;
    qint64 fraction = 0;
    if (!time.number(2, 2, hour))
        return std::nullopt;
    // A colon after the hour fixes the extended form for the rest of the time; a fraction is read
    // only after seconds.
    const bool extended = time.peek() == u':';
    if (extended ? time.take(u':') : time.isDigitNext()) {
        if (!time.number(2, 2, minute))
            return std::nullopt;
        if (extended ? time.take(u':') : time.isDigitNext()) {
            if (!time.number(2, 2, second))
                return std::nullopt;
            if ((time.take(u'.') || time.take(u',')) && !time.fractionMs(fraction))
                return std::nullopt;
        }
    }
    qint64 offset = 0;
    if (time.peek() == u'+' || time.peek() == u'-') {
        const int sign = time.peek() == u'+' ? 1 : -1;
        time.take(time.peek());
        int offsetHours = 0, offsetMinutes = 0;
        if (!time.number(2, 2, offsetHours))
            return std::nullopt;
        if (time.take(u':') ? !time.number(2, 2, offsetMinutes)
                            : (time.isDigitNext() && !time.number(2, 2, offsetMinutes)))
            return std::nullopt;
        if (offsetHours > 23 || offsetMinutes > 59)
            return std::nullopt;
        // The offset is subtracted below to give UTC: "T10:00+03:00" becomes 07:00 of the same
        // day.
        offset = sign * (offsetHours * 3600000LL + offsetMinutes * 60000LL);
    } else {
        time.take(u'Z'); // UTC, written as such
    }
    if (!time.atEnd())
        return std::nullopt;
    // Values up to 99 pass the scanner, so ranges are checked here; second 60 adds 60000 ms and
    // rolls into the next minute.
    if (hour > 24 || minute > 59 || second > 60)
        return std::nullopt;
    // 24:00 is allowed only exactly, and adds a whole day, giving the next day's midnight.
    if (hour == 24 && (minute != 0 || second != 0 || fraction != 0))
        return std::nullopt;
    return *dayMs + hour * 3600000LL + minute * 60000LL + second * 1000LL + fraction - offset;
}

// " hh:mm[:ss]" after a date, or nothing. With `allowFraction`, seconds may carry ".fff".
std::optional<qint64> ReadTrailingTime(Scanner& s, bool allowFraction)
{
    // A date with nothing after it means midnight.
    if (s.atEnd())
        return 0;
    int hour = 0, minute = 0, second = 0;
    qint64 fraction = 0;
    // At least one blank must separate the time from the date.
    if (!s.blanks() || !s.number(1, 2, hour) || !s.take(u':') || !s.number(2, 2, minute))
        return std::nullopt;
    if (s.take(u':')) {
        if (!s.number(2, 2, second))
            return std::nullopt;
        if (allowFraction && s.take(u'.') && !s.fractionMs(fraction))
            return std::nullopt;
    }
    // Unlike the ISO reader, hour 24 and second 60 are rejected here.
    if (!s.atEnd() || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    return hour * 3600000LL + minute * 60000LL + second * 1000LL + fraction;
}

int ExpandTwoDigitYear(int yy)
{
    const int current = QDate::currentDate().year();
    const int window = g_twoDigitYearWindow.load();
    // A window of zero or less places the year in the current century.
    if (window <= 0)
        return current - current % 100 + yy;
    const int pivot = current - window;
    // The year is put in the pivot's century, then moved a century on if it falls before the
    // pivot, so results lie from the pivot to 99 years after it; with the default window of 99
    // that is the hundred years ending with the current year.
    int year = yy + pivot / 100 * 100;
    if (year < pivot)
        year += 100;
    return year;
}

// "d.m.yyyy" with an optional time (the regional form), or "d.m.yy" when `twoDigitYear`.
std::optional<qint64> ReadDottedDate(QStringView text, bool twoDigitYear)
{
    Scanner s(text);
    int day = 0, month = 0, year = 0;
    const int yearDigits = twoDigitYear ? 2 : 4;
    // The digit test after the year rejects a longer year, so a four-digit year fails the
    // two-digit reading and the reverse.
    if (!s.number(1, 2, day) || !s.take(u'.') || !s.number(1, 2, month) || !s.take(u'.') ||
        !s.number(yearDigits, yearDigits, year) || s.isDigitNext())
        return std::nullopt;
    if (twoDigitYear)
        year = ExpandTwoDigitYear(year);
    const std::optional<qint64> dayMs = DayMs(year, month, day);
    const std::optional<qint64> timeMs = ReadTrailingTime(s, false);
    if (!dayMs || !timeMs)
        return std::nullopt;
    return *dayMs + *timeMs;
}

// "yyyy-mm-dd" with an optional " hh:mm[:ss[.fff]]", as SQL databases write date-times.
std::optional<qint64> ReadDashedDate(QStringView text)
{
    Scanner s(text);
    int day = 0, month = 0, year = 0;
    // Month and day may have one or two digits; unlike the dotted form, the time may carry ".fff".
    if (!s.number(4, 4, year) || !s.take(u'-') || !s.number(1, 2, month) || !s.take(u'-') || !s.number(1, 2, day))
        return std::nullopt;
    const std::optional<qint64> dayMs = DayMs(year, month, day);
    const std::optional<qint64> timeMs = ReadTrailingTime(s, true);
    if (!dayMs || !timeMs)
        return std::nullopt;
    return *dayMs + *timeMs;
}

// A plain decimal number of days: optional sign, digits, optional "." or "," and digits.
std::optional<double> ReadDayCount(QStringView text)
{
    QString normal;
    bool digits = false;
    bool separator = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c >= u'0' && c <= u'9') {
            digits = true;
            normal += QChar(c);
        } else if ((c == u'+' || c == u'-') && i == 0) {
            normal += QChar(c);
        } else if ((c == u'.' || c == u',') && !separator) {
            separator = true;
            normal += QLatin1Char('.');
        } else {
            return std::nullopt;
        }
    }
    if (!digits)
        return std::nullopt;
    bool ok = false;
    const double value = normal.toDouble(&ok);
    if (!ok || !ValueToMs(value))
        return std::nullopt;
    return value;
}

QString Shortened(const QString& text)
{
    constexpr qsizetype limit = 100;
    // Keeps error messages short: a longer text is cut to 100 characters plus an ellipsis.
    return text.size() <= limit ? text : text.left(limit) + QStringLiteral("…");
}

} // namespace

// The message holds the shortened text and m_text the whole one.
ConversionError::ConversionError(const QString& text)
    : std::runtime_error(
          QStringLiteral("'%1' не является правильной датой и временем").arg(Shortened(text)).toStdString()),
      m_text(text)
{}

QString PersonCountText(qint64 n)
{
    // Only the last two digits matter, and 11 to 19 stay whole so they never take the suffix: 22
    // and 104 take it, 12 and 5 do not. Negative counts never take it.
    qint64 r = n % 100;
    if (r > 19)
        r %= 10;
    const bool few = r >= 2 && r <= 4;
    return QString::number(n) + QStringLiteral(" человек") + (few ? QStringLiteral("а") : QString());
}

QString PhoneText(const QString& number)
{
    QString s = Trimmed(number);
    // Six or eight characters are treated as a local number: "123456" and "12 34 56" both become
    // "12-34-56".
    if (s.size() == 6 || s.size() == 8) {
        const QString cleaned = WithoutBlanksAndDashes(s);
        // More than six characters would not fit the three pairs; such a number stays as it is.
        if (cleaned.size() <= 6)
            s = cleaned.mid(0, 2) + QLatin1Char('-') + cleaned.mid(2, 2) + QLatin1Char('-') + cleaned.mid(4, 2);
    }
    // Longer texts lose blanks and dashes first; "+7", a leading "8" and a bare ten characters
    // each end in the "+7 " form, e.g. "8 916 123-45-67" becomes "+7 916 123 45 67". A "+7" result
    // no longer starts with '8' or has ten characters, so the later tests leave it alone.
    if (s.size() > 9) {
        s = WithoutBlanksAndDashes(s);
        if (s.startsWith(QLatin1String("+7")))
            s = TenDigitForm(s, 2);
        if (s.startsWith(QLatin1Char('8')))
            s = TenDigitForm(s, 1);
        if (s.size() == 10)
            s = TenDigitForm(s, 0);
    }
    return s;
}

QString ContactsText(const QString& contacts)
{
    if (contacts.isEmpty())
        return QStringLiteral("отсутствуют");
    QString out;
    for (const QString& item : contacts.split(QLatin1Char(','))) {
        if (item.isEmpty())
            continue;
        // Such items are added as they stand, untrimmed and with no separator after them.
        if (item.contains(QLatin1String("email")) || item.contains(QStringLiteral("прочее"))) {
            out += item;
            continue;
        }
        const QString t = Trimmed(item);
        const qsizetype p = t.indexOf(QLatin1String(" ("));
        // The part before " (" is the phone and the rest is kept after it: "89161234567 (work)"
        // becomes "+7 916 123 45 67 (work)". Without " (" the phone is empty and the whole trimmed
        // item is kept.
        const QString phone = p < 0 ? QString() : t.left(p);
        const QString rest = p < 0 ? t : t.mid(p);
        out += PhoneText(phone) + rest + QStringLiteral(", ");
    }
    ChopTrailingSeparators(out);
    return out;
}

QString CodeListText(const QStringList& patterns)
{
    QString out;
    for (QString t : patterns) {
        // '%' is the SQL LIKE wildcard and is dropped; then the first bracket group is expanded on
        // '|', so "A1[2|3]%" gives "A12, A13".
        t.remove(QLatin1Char('%'));
        const qsizetype open = t.indexOf(QLatin1Char('['));
        if (open < 0) {
            out += t + QStringLiteral(", ");
            continue;
        }
        const qsizetype close = t.indexOf(QLatin1Char(']'), open);
        const QString prefix = t.left(open);
        // An unclosed bracket takes the rest of the text as alternatives, with no suffix.
        const QString suffix = close < 0 ? QString() : t.mid(close + 1);
        const QString inner = close < 0 ? t.mid(open + 1) : t.mid(open + 1, close - open - 1);
        for (const QString& alternative : inner.split(QLatin1Char('|')))
            out += prefix + alternative + suffix + QStringLiteral(", ");
    }
    ChopTrailingSeparators(out);
    return out;
}

double DateTimeToValue(const QDateTime& moment)
{
    if (!moment.isValid())
        return 0;
    // The date and time are taken as the QDateTime holds them; an invalid moment or one outside
    // years 1 to 9999 gives 0.
    const qint64 ms = Epoch.daysTo(moment.date()) * MsPerDay + moment.time().msecsSinceStartOfDay();
    return MsToValue(ms).value_or(0);
}

QDateTime ValueToDateTime(double value)
{
    const std::optional<qint64> ms = ValueToMs(value);
    if (!ms)
        return {};
    const qint64 day = FloorDiv(*ms, MsPerDay);
    // Out-of-range or non-finite values give a null QDateTime.
    return QDateTime(Epoch.addDays(day), QTime::fromMSecsSinceStartOfDay(int(*ms - day * MsPerDay)));
}

QString DateText(bool withTime, double value)
{
    // Zero stands for no date and shows a placeholder word; a value outside the calendar gives an
    // empty text.
    if (value == 0)
        return QStringLiteral("отсутствует");
    const std::optional<qint64> ms = ValueToMs(value);
    if (!ms)
        return {};
    const qint64 day = FloorDiv(*ms, MsPerDay);
    const QDate date = Epoch.addDays(day);
    QString text = QStringLiteral("%1.%2.%3")
                       .arg(date.day(), 2, 10, QLatin1Char('0'))
                       .arg(date.month(), 2, 10, QLatin1Char('0'))
                       .arg(date.year(), 4, 10, QLatin1Char('0'));
    if (withTime) {
        // Seconds are dropped, not rounded: 1.5 shows as "31.12.1899 12:00".
        const qint64 minutes = (*ms - day * MsPerDay) / 60000;
        text += QStringLiteral(" %1:%2")
                    .arg(minutes / 60, 2, 10, QLatin1Char('0'))
                    .arg(minutes % 60, 2, 10, QLatin1Char('0'));
    }
    return text;
}

QString TodayText(bool withTime)
{
    return DateText(withTime, DateTimeToValue(QDateTime::currentDateTime()));
}

double ServerDateValue(const QString& text)
{
    if (text.isEmpty())
        return 0;
    // A 'T' sends the text to the ISO reader alone and untrimmed; otherwise the dotted four-digit,
    // dashed and dotted two-digit forms are tried in that order, and a plain day count is returned
    // as read.
    std::optional<qint64> ms;
    if (text.contains(QLatin1Char('T'))) {
        ms = ReadIso(text);
    } else {
        const QString t = Trimmed(text);
        ms = ReadDottedDate(t, false);
        if (!ms)
            ms = ReadDashedDate(t);
        if (!ms)
            ms = ReadDottedDate(t, true);
        if (!ms) {
            if (const std::optional<double> days = ReadDayCount(t))
                return *days;
        }
    }
    const std::optional<double> value = ms ? MsToValue(*ms) : std::nullopt;
    // Any text that no reader accepts throws, with the text it was given.
    if (!value)
        throw ConversionError(text);
    return *value;
}

QString ServerDateText(const QString& text, bool withTime)
{
    // An empty text gives an empty result, while a text that reads as 0 gives the placeholder
    // word; unreadable texts throw as in ServerDateValue.
    if (text.isEmpty())
        return {};
    return DateText(withTime, ServerDateValue(text));
}

void SetTwoDigitYearWindow(int years)
{
    g_twoDigitYearWindow.store(years);
}

int TwoDigitYearWindow()
{
    return g_twoDigitYearWindow.load();
}

} // namespace velka
