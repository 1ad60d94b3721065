#pragma once

#include <QString>
#include <QStringList>

#include <array>

namespace velka {

// The columns of the patient list, in the order the list SELECT returns them.
enum ListColumn : int {
    lcID,
    lcPatientId,
    lcSNILS,
    lcPolicyOmsNumber,
    lcLastName,
    lcFirstName,
    lcFatherName,
    lcSex,
    lcBirthday,
    lcAddress,
    lcPhone,
    lcTFomsCode,
    lcStateNumber,
    lcDiff,
};
inline constexpr int ListColumnCount = 14;

// Grid captions by column index.
const std::array<QString, ListColumnCount>& ListColumnCaptions();

// Content size of a column for the width rule: a fixed size in characters (0 hides the column),
// or MeasuredContent when the width follows the mean length of the column's texts.
inline constexpr int MeasuredContent = -1;
int ListColumnContentSize(int column);
// Columns whose cells are whole numbers (sorted by value, not by text).
bool ListColumnIsInteger(int column);

// Items of the list filter choice.
enum ListFilterItem : int { lfPensioners = 0, lfVisitDate = 1 };
inline constexpr int DefaultDays = 90;

// The days of the "Не посещал, дней" field as a whole number. The field takes digits only; an
// empty field means the default of 90 days, so no empty text ever reaches the SQL.
int DaysFromField(const QString& text);

// The list SELECT before the segment restriction: the pension-age text for the whole population or
// filter item 0, else the visit-date text for the segment's field and the number of days.
QString ListSelectText(int segment, int filterItem, int days);
// The whole list query: SELECT, segment restriction, the cascade's condition, "Diff = 1" when only
// the marked patients are wanted.
QString PatientListQuery(int segment, int filterItem, int days, const QString& condition, bool onlyMarked);

// Choices of the organisation cascade.
QString OrganisationsQuery(int segment);
QString BranchesQuery(int segment, const QString& moCode);
QString DistrictsQuery(int segment, const QString& moCode, const QString& branchCode);

// Conditions the cascade hands to the list loader. The codes come from earlier server results, so
// they travel as inline parameters like every other value.
QString OrganisationCondition(const QString& moCode);                           // an MO chosen
QString BranchCondition(const QString& moCode, const QString& branchCode);      // a branch chosen
QString DistrictCondition(const QString& moCode, const QString& districtValue); // district, apply, filter

// List search: the fields searched, the words of the typed text, one field's condition, and the
// whole query (empty when the text holds nothing to search for).
QStringList SearchFields(const QString& text);
QStringList SearchWords(const QString& text);
QString LikeCondition(const QString& field, const QString& word);
QString SearchCondition(const QString& text);
QString SearchQuery(int segment, const QString& text);

} // namespace velka
