/*
 * Gives each registry segment its name, caption and diagnosis code patterns, plus the specialist
 * code lists and the reporting periods. Names and segment ordinals convert both ways through one
 * ordered table. The other tables are function-local statics, built on first call and returned by
 * reference for the rest of the program. Each array is indexed by the TRegSegment ordinal, so its
 * order must follow the enumeration's.
 */
#include "Segments.h"

namespace velka {

namespace {

// Position is the ordinal, so this order must match TRegSegment exactly. More names than
// SegmentCount fail to compile, but fewer would leave null entries at the end.
const std::array<const char*, SegmentCount> kNames = {
    "rsPN",       "rsAg",       "rsNovoObr",  "rsBolKrOr",  "rsSimtPNOS", "rsBolGlaza",
    "rsBolKozhi", "rsBolKMSST", "rsBolOrPsh", "rsBolMochS", "rsBolUhaSO", "rsBolSisKr",
    "rsBolOrgDh", "rsTravmOtr", "rsVrAnPorR", "rsFactZdCh", "rsBolEnSis", "rsLogin",
};

// Turns UTF-8 literals into a QStringList, which keeps the pattern tables below to one call per
// entry.
QStringList list(std::initializer_list<const char*> items)
{
    QStringList out;
    for (const char* s : items)
        out << QString::fromUtf8(s);
    return out;
}

} // namespace

// The range check comes before indexing the array, so SegmentName(1) gives "rsAg" while
// SegmentName(18) and SegmentName(-1) give an empty string; Latin-1 suffices because every name is
// ASCII.
QString SegmentName(int segment)
{
    if (segment < 0 || segment >= SegmentCount)
        return {};
    return QString::fromLatin1(kNames[static_cast<size_t>(segment)]);
}

// Runs a linear scan over all 18 names with an exact, case-sensitive comparison, so "rsLogin"
// gives 17 and "rsag" gives -1.
int SegmentByName(QStringView name)
{
    for (int i = 0; i < SegmentCount; ++i)
        if (name == QLatin1StringView(kNames[static_cast<size_t>(i)]))
            return i;
    return -1;
}

const std::array<QString, GroupSegmentCount>& SegmentCaptions()
{
    // Entry i is the caption of ordinal i, from rsPN (0) through rsBolEnSis (16). The static is
    // initialised once, and C++ makes that first call thread-safe.
    static const std::array<QString, GroupSegmentCount> captions = {
        QStringLiteral("Прикрепленное население"),
        QStringLiteral("Артериальная гипертония"),
        QStringLiteral("Новообразования"),
        QStringLiteral("Болезни крови и кроветворных органов"),
        QStringLiteral("Симптомы, признаки и неточно обозначенные состояния"),
        QStringLiteral("Болезни глаза и его придатков"),
        QStringLiteral("Болезни кожи и подкожной клетчатки"),
        QStringLiteral("Болезни костно-мышечной системы и соединительной ткани"),
        QStringLiteral("Болезни органов пищеварения"),
        QStringLiteral("Болезни мочеполовой системы"),
        QStringLiteral("Болезни уха и сосцевидного отростка"),
        QStringLiteral("Болезни системы кровообращения"),
        QStringLiteral("Болезни органов дыхания"),
        QStringLiteral("Травмы и отравления"),
        QStringLiteral("Врожденные аномалии и пороки развития"),
        QStringLiteral("Факторы, влияющие на состояние здоровья человека"),
        QStringLiteral("Болезни эндокринной системы и нарушения обмена"),
    };
    return captions;
}

const std::array<QStringList, GroupSegmentCount>& SegmentCodePatterns()
{
    // Entry i holds the patterns of ordinal i. The empty first entry keeps rsAg at index 1 so the
    // indices still line up with the ordinals.
    static const std::array<QStringList, GroupSegmentCount> patterns = {
        QStringList{}, // rsPN
        list({"I1[0|1]%"}),
        list({"C7[1|2]%", "C91%", "D25%", "D33%", "D48%"}),
        list({"D5[0|1|3]%"}),
        list({"R00.99%", "R04%", "R54%"}),
        list({"B30%", "H00.1%", "H01.[0|1]%", "H1[0|5|6|8]%", "H2[0|5|7]%", "H3[1|3|5|6]%", "H4[0|6]%",
              "H52.[0|1|2|4]%", "H57.8%"}),
        list({"L0[2|3|4]%", "L[2|3|4|5]0%", "L52%"}),
        list({"M02.[3|8]%", "M0[5|6|7]",  "M05.[3|8]%",       "M06.[0.9]%", "M1[7|9]%",   "M21.4%", "M24.9%",
              "M25.[4|5]%", "M3[0|2|4]%", "M31.[0|1|3|4|5]%", "M35.[7|9]%", "M4[2|5|7]%", "M54%",   "M60%",
              "M65.68%",    "M70.79%",    "M71.2%",           "M75.0%",     "M77.3%",     "M91.94%"}),
        list({"K2[0|5|6]%", "K29.[1|4|5|9]", "K31%", "K52%", "K52.9%", "K7[3|4]%", "K80%", "K81.[0|1]%", "K82.8%",
              "K85%", "K86.1%", "K91.8%", "K91.9%"}),
        list({"C6[1|7]%", "D30%", "N03%", "N1[0|1|3|7|8]%", "K2[0|1|3]%", "N28.[1|8]%", "N30.[0|1]%", "N3[4|5|6|9]%",
              "N39.4%", "N4[0|3|5|7]%", "N41.[0|1]%", "N50%", "N70.[0|1|9]%", "N75.[0|1]%", "Q63%", "R32%"}),
        list({"H6[0|1|5]%", "H62.2%", "H90.[1|3]%", "H92.0%", "H93.1%"}),
        list({"I0[0|1|2|5|6|7|8|9]%", "I1[0|1|2|3|5]%", "I2[0|1|2|4]%", "I25.[1|2|5|9]%", "I33%", "I34.1%", "I4[2|7]%",
              "I[5|7]0%", "I6[0|1|3|9]%", "I67.[2|4]%", "I74.4%", "I8[0|4]%", "I99%"}),
        list({"J0[0|1|2|3|4]%", "J1[0|8]%", "J2[0|2]%", "J30%", "J31.[0|1]%"}),
        list({"S0[2|4|5]%", "S06.0%", "S09.9%", "T1[5|6|7]%", "T29%", "T78.4%", "T90.[2|5]%", "T91.[1|3]%",
              "T9[2|3].4%"}),
        list({"Q20.28%", "Q90.99%"}),
        list({"Z00.0%", "Z01.[0|1|4]%", "Z34.0%"}),
        list({"E0[1|2|4|5|6|7]%", "E1[0|1]%", "E2[0|2|7]%", "E23.[2|3]%", "E66%", "E89%", "J34.2%", "J3[5|6|9]%",
              "J37.[0|1]%", "J38.0%", "J4[2|3|5|7]%", "J84.1%", "R73.0%"}),
    };
    return patterns;
}

const std::array<SpecialistCodes, 3>& SpecialistCodeLists()
{
    // These three lists sit outside the segment table, so no ordinal refers to them; callers reach
    // them only through this array.
    static const std::array<SpecialistCodes, 3> lists = {
        SpecialistCodes{QStringLiteral("Хирург"),
                        list({"I70.2%", "I8[0|7].0", "I83.9", "K2[5|6]", "K8[5|6]", "K80.[0|1]"})},
        SpecialistCodes{QStringLiteral("Лор"), list({"J31.[0|2]", "J3[2|5|7]"})},
        SpecialistCodes{QStringLiteral("Невролог"), list({"D33.0", "F06.6", "I6[1|3].9", "J09", "J12.2", "J[2|4|7]0",
                                                          "J35", "J5[1|6]", "J71.[1|2]", "M42.1"})},
    };
    return lists;
}

const QStringList& ReportYears()
{
    // Index 0 is the all-years choice, and the remaining entries are single years.
    static const QStringList years = {QStringLiteral("Все года"), QStringLiteral("2017")};
    return years;
}

} // namespace velka
