#pragma once

#include <QString>
#include <QStringList>

#include <array>

namespace velka {

// Registry segments: the whole population, sixteen disease groups, and the sign-in marker. The
// ordinal is what travels between views (button tags, list state, report choice).
enum TRegSegment : int {
    rsPN,
    rsAg,
    rsNovoObr,
    rsBolKrOr,
    rsSimtPNOS,
    rsBolGlaza,
    rsBolKozhi,
    rsBolKMSST,
    rsBolOrPsh,
    rsBolMochS,
    rsBolUhaSO,
    rsBolSisKr,
    rsBolOrgDh,
    rsTravmOtr,
    rsVrAnPorR,
    rsFactZdCh,
    rsBolEnSis,
    rsLogin,
};
inline constexpr int SegmentCount = rsLogin + 1;  // 18
inline constexpr int GroupSegmentCount = rsLogin; // 17: rsPN..rsBolEnSis

// The enumeration value's own name, "rsAg" for rsAg; empty outside 0..17.
QString SegmentName(int segment);
// The segment whose name is the given text ("rsAg"), or -1.
int SegmentByName(QStringView name);

// Captions of segments 0..16 (rsLogin has none).
const std::array<QString, GroupSegmentCount>& SegmentCaptions();
// ICD-10 code patterns of segments rsAg..rsBolEnSis; index by ordinal, entry 0 is empty.
const std::array<QStringList, GroupSegmentCount>& SegmentCodePatterns();

struct SpecialistCodes {
    QString caption;
    QStringList patterns;
};
// "Хирург", "Лор", "Невролог": shown only in the group summary, after the sixteen groups.
const std::array<SpecialistCodes, 3>& SpecialistCodeLists();

// Reporting periods of the settings page; the chosen index is the option "CurrentYear".
const QStringList& ReportYears();

enum TUserRole : int { urNone, urMO, urAdmin, urAuditor, urProvizor };

} // namespace velka
