#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <stdexcept>

namespace velka {

// A date text that none of the readings of ServerDateText accepts. what() names the text.
class ConversionError : public std::runtime_error {
public:
    explicit ConversionError(const QString& text);
    const QString& text() const { return m_text; }

private:
    QString m_text;
};

// The count with "человек" in the right form: "1 человек", "2 человека", "11 человек".
QString PersonCountText(qint64 n);
// One telephone number in display form: "12-34-56", "+7 123 456 78 90".
QString PhoneText(const QString& number);
// A directory contact list with each number in display form; "отсутствуют" for an empty list.
QString ContactsText(const QString& contacts);
// Diagnosis code patterns ("I1[0|1]%") as a readable list ("I10, I11").
QString CodeListText(const QStringList& patterns);

// Date-time values count days from 1899-12-30 00:00 with the time of day as a fraction; 0 is no
// date. Before that day the whole part counts back and the fraction still adds the time of day
// (-1.25 is 1899-12-29 06:00).
double DateTimeToValue(const QDateTime& moment); // the moment's own wall clock; 0 when invalid
QDateTime ValueToDateTime(double value);         // local wall clock; invalid outside years 1 to 9999

// "dd.mm.yyyy hh:mm" or "dd.mm.yyyy"; "отсутствует" for exactly 0; empty for a value outside
// years 1 to 9999. Seconds are cut off, not rounded.
QString DateText(bool withTime, double value);
QString TodayText(bool withTime); // the local clock

// A date as the registry server or the directory writes it, in DateText's form; empty for an
// empty text. ISO 8601 when the text holds a "T" (an offset is converted to UTC), otherwise
// "dd.mm.yyyy[ hh:mm[:ss]]" or "yyyy-mm-dd[ hh:mm[:ss[.fff]]]", then "dd.mm.yy[ hh:mm[:ss]]"
// under the two-digit-year window, then a decimal number of days. Throws ConversionError.
QString ServerDateText(const QString& text, bool withTime);
// The value ServerDateText shows; 0 for an empty text. Throws ConversionError.
double ServerDateValue(const QString& text);

// Two-digit years are read as the year ending in those digits that lies between the current
// year minus the window and the current year (0: the current century). Process-wide; 99 from
// the start.
void SetTwoDigitYearWindow(int years);
int TwoDigitYearWindow();

} // namespace velka
