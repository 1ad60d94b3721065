// The SQL texts of the list, the cascade and the search, compared to the character: the server
// runs them as sent, and the blanks are part of the contract.
#include "ListQueries.h"
#include "Segments.h"

#include <gtest/gtest.h>

using namespace velka;

namespace {

// Checks character by character the SQL texts that ListQueries builds for the patient list, for
// the organisation, branch and district cascade, and for the search box. kPension and visit() hold
// the two SELECT heads: the pension head marks Diff by sex and whole years of age, and the visit
// head by days since the group's date field. A WHERE part follows, holding the group's not-null
// test, then the cascade condition, then the only-marked test. Codes from earlier results travel
// wrapped as :('…'): with quotes doubled. Each parameterised suite names its instances after its
// cases.
const QString kPension = QStringLiteral(
    "SELECT ID, PatientId, SNILS, PolicyOmsNumber, LastName, FirstName, FatherName, Sex, Birthday, Address, Phone, "
    "TFomsCode, StateNumber, CASE WHEN Sex = 'М' AND (strftime('%Y', 'now') - strftime('%Y', Birthday)) - "
    "(strftime('%m-%d', 'now') < strftime('%m-%d', Birthday)) > 60 THEN 1 WHEN Sex = 'Ж' AND (strftime('%Y', 'now') "
    "- strftime('%Y', Birthday)) - (strftime('%m-%d', 'now') < strftime('%m-%d', Birthday)) > 55 THEN 1 ELSE 0 END "
    "as Diff FROM Reg ");

QString visit(const QString& field, int days)
{
    // The mark is strict: with 90 days only a date more than 90 days back is marked. Both heads
    // end in a blank after "FROM Reg" that the WHERE part relies on.
    return QStringLiteral(
               "SELECT ID, PatientId, SNILS, PolicyOmsNumber, LastName, FirstName, FatherName, Sex, "
               "Birthday, Address, Phone, TFomsCode, StateNumber, CASE WHEN (julianday('now') - julianday(") +
           field + QStringLiteral(")) > ") + QString::number(days) +
           QStringLiteral(" THEN 1 ELSE 0 END as Diff FROM Reg ");
}

struct ListCase {
    const char* name;
    int segment;
    int filterItem;
    int days;
    QString condition;
    bool onlyMarked;
    QString expected;
};

class ListQuery : public testing::TestWithParam<ListCase> {};

TEST_P(ListQuery, SendsTheTextToTheCharacter)
{
    const ListCase& c = GetParam();
    EXPECT_EQ(PatientListQuery(c.segment, c.filterItem, c.days, c.condition, c.onlyMarked), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ListQuery,
    testing::Values(
        ListCase{"WholePopulationHasNoWhere", rsPN, lfPensioners, 90, {}, false, kPension},
        ListCase{"VisitDateIgnoredForWholePopulation", rsPN, lfVisitDate, 30, {}, false, kPension},
        ListCase{"GroupWithConditionAndMarkedOnly", rsAg, lfPensioners, 90, "TFomsCode =101", true,
                 kPension + " WHERE Date(Ag) is not Null  AND TFomsCode =101 AND Diff = 1"},
        ListCase{"VisitDateOfTheGroupField",
                 rsBolEnSis,
                 lfVisitDate,
                 90,
                 {},
                 false,
                 visit("BolEnSis", 90) + " WHERE Date(BolEnSis) is not Null "},
        ListCase{"WholePopulationMarkedOnly", rsPN, lfPensioners, 90, {}, true, kPension + " WHERE Diff = 1"},
        ListCase{"DistrictConditionOfTheCascade", rsNovoObr, lfVisitDate, 7,
                 "TFomsCode = :('1201'): AND StateNumber = :(12):", false,
                 visit("NovoObr", 7) +
                     " WHERE Date(NovoObr) is not Null  AND TFomsCode = :('1201'): AND StateNumber = :(12):"}),
    [](const testing::TestParamInfo<ListCase>& i) { return std::string(i.param.name); });

TEST(CascadeQueries, ChoicesOfTheSegment)
{
    // rsPN adds no group test. The group test, when present, follows the join with two blanks.
    // Branches keep the organisation as a parameter and sort by name.
    EXPECT_EQ(OrganisationsQuery(rsPN),
              "SELECT distinct mo.Name, r.TFomsCode FROM Reg r LEFT JOIN MO ON r.TFomsCode = mo.TFOMSCode ");
    EXPECT_EQ(OrganisationsQuery(rsAg), "SELECT distinct mo.Name, r.TFomsCode FROM Reg r LEFT JOIN MO ON r.TFomsCode "
                                        "= mo.TFOMSCode  WHERE Date(Ag) is not Null ");
    EXPECT_EQ(BranchesQuery(rsAg, "1201"),
              "SELECT distinct b.Name, r.BranchCode FROM REG r INNER JOIN Branch b on b.TFomsCode = r.TFomsCode AND "
              "b.BranchCode = r.BranchCode WHERE Date(Ag) is not Null  AND b.TFomsCode = :('1201'): ORDER BY b.Name");
    EXPECT_EQ(DistrictsQuery(rsAg, "1201", "2"), "SELECT distinct StateNumber FROM REG WHERE Date(Ag) is not Null  "
                                                 "AND TFomsCode  = :('1201'): AND BranchCode = :('2'): ORDER BY  "
                                                 "StateNumber");
    // An empty branch drops its part, and with both codes empty the WHERE goes too. Note the two
    // blanks in "TFomsCode  =" and in "ORDER BY  StateNumber".
    EXPECT_EQ(DistrictsQuery(rsPN, "1201", {}),
              "SELECT distinct StateNumber FROM REG WHERE TFomsCode  = :('1201'): ORDER BY  StateNumber");
    EXPECT_EQ(DistrictsQuery(rsPN, {}, {}), "SELECT distinct StateNumber FROM REG ORDER BY  StateNumber");
}

TEST(CascadeConditions, CodesFromEarlierResultsTravelAsParameters)
{
    // Organisation and branch conditions write "=:(" with no blank, while the district condition
    // writes " = :(" and leaves the district number unquoted.
    EXPECT_EQ(OrganisationCondition("1201"), "TFomsCode =:('1201'):");
    EXPECT_EQ(BranchCondition("1201", "2"), "TFomsCode =:('1201'): AND BranchCode =:('2'):");
    EXPECT_EQ(BranchCondition("1201", {}), "TFomsCode =:('1201'):");
    // A code holding a quote cannot end its literal.
    EXPECT_EQ(OrganisationCondition("12' OR 1=1 --"), "TFomsCode =:('12'' OR 1=1 --'):");
    EXPECT_EQ(DistrictCondition("1201", "12"), "TFomsCode = :('1201'): AND StateNumber = :(12):");
    EXPECT_EQ(DistrictCondition("1201", {}), "TFomsCode = :('1201'):");
    EXPECT_EQ(DistrictCondition({}, "12"), "StateNumber = :(12):");
    EXPECT_EQ(DistrictCondition({}, {}), "");
}

TEST(DaysField, EmptyOrNonNumberMeansTheDefault)
{
    // "007" reads as 7, an empty field gives the default 90, and "0" stays 0 rather than falling
    // back to the default.
    const std::pair<QString, int> cases[] = {{"90", 90}, {"", 90}, {"007", 7}, {"0", 0}, {"365", 365}};
    for (const auto& [text, days] : cases)
        EXPECT_EQ(DaysFromField(text), days) << text.toStdString();
    EXPECT_EQ(ListSelectText(rsAg, lfVisitDate, DaysFromField("")), visit("Ag", 90));
}

struct SearchCase {
    const char* name;
    int segment;
    QString text;
    QString expected; // empty: nothing is sent
};

class Search : public testing::TestWithParam<SearchCase> {};

TEST_P(Search, SplitsWordsAndChoosesFields)
{
    EXPECT_EQ(SearchQuery(GetParam().segment, GetParam().text), GetParam().expected);
}

// The search head has two blanks after "reg" and the group test with its trailing blank, so every
// group case joins its words after it.
const QString kSearchAg = QStringLiteral("SELECT id from reg  WHERE Date(Ag) is not Null  AND ");

// Words fill LastName, FirstName and FatherName in that order, each with % appended, and a fourth
// word is dropped. Splitting is on single blanks, so a doubled or leading blank yields an empty
// word matching '%'. A digit anywhere switches to a SNILS search on the first word only. Blanks or
// control characters alone give an empty text, and nothing is sent.
INSTANTIATE_TEST_SUITE_P(
    Cases, Search,
    testing::Values(
        SearchCase{"SurnameAndName", rsAg, "ИВАНОВ ПЕТР",
                   kSearchAg + "LastName like :('ИВАНОВ%'): AND FirstName like :('ПЕТР%'):"},
        SearchCase{"Snils", rsAg, "123-456", kSearchAg + "SNILS like :('123-456%'):"},
        SearchCase{"WholePopulation", rsPN, "ИВАН", "SELECT id from reg  WHERE LastName like :('ИВАН%'):"},
        SearchCase{"FourthWordDropped", rsPN, "ИВАНОВ ИВАН ИВАНОВИЧ ПЕТРОВ",
                   "SELECT id from reg  WHERE LastName like :('ИВАНОВ%'): AND FirstName like :('ИВАН%'): AND "
                   "FatherName like :('ИВАНОВИЧ%'):"},
        SearchCase{"TwoBlanksGiveAnEmptyWord", rsPN, "ИВАНОВ  ИВАН",
                   "SELECT id from reg  WHERE LastName like :('ИВАНОВ%'): AND FirstName like :('%'): AND FatherName "
                   "like :('ИВАН%'):"},
        SearchCase{"LeadingBlankGivesAnEmptyFirstWord", rsPN, " ИВАН",
                   "SELECT id from reg  WHERE LastName like :('%'): AND FirstName like :('ИВАН%'):"},
        SearchCase{"DigitAnywhereMeansSnils", rsPN, "ИВАНОВ 2", "SELECT id from reg  WHERE SNILS like :('ИВАНОВ%'):"},
        SearchCase{"SnilsUsesTheFirstWordOnly", rsPN, "123 45", "SELECT id from reg  WHERE SNILS like :('123%'):"},
        SearchCase{"QuoteIsDoubled", rsPN, "О'НИЛ", "SELECT id from reg  WHERE LastName like :('О''НИЛ%'):"},
        SearchCase{"BlanksOnlySendNothing", rsAg, "   ", ""},
        SearchCase{"ControlCharactersOnlySendNothing", rsAg, "\t\n", ""},
        SearchCase{"EmptySendsNothing", rsAg, "", ""}),
    [](const testing::TestParamInfo<SearchCase>& i) { return std::string(i.param.name); });

TEST(ListColumns, CaptionsAndContentSizes)
{
    const auto& captions = ListColumnCaptions();
    EXPECT_EQ(captions[lcID], "ID");
    EXPECT_EQ(captions[lcPatientId], "GUID");
    EXPECT_EQ(captions[lcBirthday], "Д/р");
    EXPECT_EQ(captions[lcDiff], "Критерий");
    // The hidden columns are exactly ID, PatientId, TFomsCode, StateNumber and Diff.
    std::vector<int> hidden;
    for (int c = 0; c < ListColumnCount; ++c)
        if (ListColumnContentSize(c) == 0)
            hidden.push_back(c);
    EXPECT_EQ(hidden, (std::vector<int>{lcID, lcPatientId, lcTFomsCode, lcStateNumber, lcDiff}));
}

} // namespace
