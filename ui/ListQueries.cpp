/*
 * Builds the SQL texts that the list page sends: the list SELECT with its computed Diff mark
 * column, the organisation, branch and district choices of the filter cascade, the conditions
 * those choices hand to the list loader, and the search query. Each query starts from a base
 * SELECT and is restricted to the segment by ApplySegment. AddCondition then adds any further
 * conditions, and an ORDER BY, where there is one, comes last. Organisation codes, district values
 * and search words go in through InlineParameter. The grid's column data (captions, content sizes,
 * integer columns) sits alongside it, indexed by ListColumn.
 */
#include "ListQueries.h"

#include "Segments.h"
#include "SqlText.h"

namespace velka {

namespace {

// These are the first thirteen columns, lcID through lcStateNumber, ending in a comma and a blank.
// Each ListSelectText variant appends the Diff expression as the fourteenth column, so the SELECT
// order matches ListColumn.
const QString kListColumns = QStringLiteral("SELECT ID, PatientId, SNILS, PolicyOmsNumber, LastName, FirstName, "
                                            "FatherName, Sex, Birthday, Address, Phone, TFomsCode, StateNumber, ");

// Trimmed as the search sees it: blanks and control characters (code 32 or less) off both ends.
QString trimmedControls(const QString& s)
{
    // The code walks b forward and e back over characters at or below code 32. For a text of only
    // blanks and tabs the two meet and the result is empty, which SearchCondition takes as nothing
    // to search.
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && s.at(b).unicode() <= 32)
        ++b;
    while (e > b && s.at(e - 1).unicode() <= 32)
        --e;
    return s.mid(b, e - b);
}

} // namespace

// The fourteen captions are in ListColumn order; the array is built on the first call and returned
// by reference.
const std::array<QString, ListColumnCount>& ListColumnCaptions()
{
    static const std::array<QString, ListColumnCount> captions = {
        QStringLiteral("ID"),
        QStringLiteral("GUID"),
        QStringLiteral("СНИЛС"),
        QStringLiteral("Полис"),
        QStringLiteral("Фамилия"),
        QStringLiteral("Имя"),
        QStringLiteral("Отчество"),
        QStringLiteral("Пол"),
        QStringLiteral("Д/р"),
        QStringLiteral("Адрес"),
        QStringLiteral("Контакты"),
        QStringLiteral("Код ТФОМС"),
        QStringLiteral("Номер участка"),
        QStringLiteral("Критерий"),
    };
    return captions;
}

int ListColumnContentSize(int column)
{
    // Sizes are in characters per column, for example SNILS gets 10 and Sex 2. A size of 0 hides
    // ID, GUID, the TFOMS code, the district and the Diff mark.
    static constexpr std::array<int, ListColumnCount> sizes = {
        0, 0, 10, 12, MeasuredContent, MeasuredContent, MeasuredContent, 2, 7, MeasuredContent, MeasuredContent,
        0, 0, 0,
    };
    // An index outside 0..13 falls back to MeasuredContent instead of reading past the array.
    if (column < 0 || column >= ListColumnCount)
        return MeasuredContent;
    return sizes[static_cast<size_t>(column)];
}

bool ListColumnIsInteger(int column)
{
    // ID, district number and the Diff mark are integers; every other column, SNILS and the
    // birthday included, sorts as text.
    return column == lcID || column == lcStateNumber || column == lcDiff;
}

int DaysFromField(const QString& text)
{
    bool ok = false;
    const int days = text.toInt(&ok);
    // A non-number or a negative value falls back to DefaultDays: "" gives 90, "-5" gives 90 and
    // "30" gives 30.
    return ok && days >= 0 ? days : DefaultDays;
}

QString ListSelectText(int segment, int filterItem, int days)
{
    // The whole population (rsPN) always gets the pension-age mark, whatever the filter item. Diff
    // is 1 for a man whose age in whole years is over 60, or a woman whose age is over 55. The age
    // is the year difference minus one while this year's birthday is still ahead.
    if (segment == rsPN || filterItem != lfVisitDate)
        return kListColumns +
               QStringLiteral("CASE WHEN Sex = 'М' AND (strftime('%Y', 'now') - strftime('%Y', Birthday)) - "
                              "(strftime('%m-%d', 'now') < strftime('%m-%d', Birthday)) > 60 THEN 1 WHEN Sex = 'Ж' "
                              "AND (strftime('%Y', 'now') - strftime('%Y', Birthday)) - (strftime('%m-%d', 'now') < "
                              "strftime('%m-%d', Birthday)) > 55 THEN 1 ELSE 0 END as Diff FROM Reg ");
    // This is the visit-date mark: Diff is 1 when more than days have passed since the segment's
    // date field. With days 90, a date 100 days back gives 1 and one 30 days back gives 0. The
    // days value is an int, so it is written into the text as a number.
    return kListColumns + QStringLiteral("CASE WHEN (julianday('now') - julianday(") + SegmentField(segment) +
           QStringLiteral(")) > ") + QString::number(days) + QStringLiteral(" THEN 1 ") + QStringLiteral("ELSE 0 ") +
           QStringLiteral("END as Diff ") + QStringLiteral("FROM Reg ");
}

QString PatientListQuery(int segment, int filterItem, int days, const QString& condition, bool onlyMarked)
{
    // The segment restriction goes onto the bare SELECT first, and only then are the cascade's
    // condition and the Diff filter added. An empty condition adds nothing.
    QString q = ApplySegment(segment, ListSelectText(segment, filterItem, days));
    if (!condition.isEmpty())
        q = AddCondition(q, condition);
    if (onlyMarked)
        q = AddCondition(q, QStringLiteral("Diff = 1"));
    return q;
}

QString OrganisationsQuery(int segment)
{
    // This returns distinct pairs of MO name and code for the segment's patients. The LEFT JOIN
    // keeps codes that have no MO row, with a null name.
    return ApplySegment(segment, QStringLiteral("SELECT distinct mo.Name, r.TFomsCode FROM Reg r LEFT JOIN MO ON "
                                                "r.TFomsCode = mo.TFOMSCode "));
}

QString BranchesQuery(int segment, const QString& moCode)
{
    QString q = ApplySegment(segment, QStringLiteral("SELECT distinct b.Name, r.BranchCode FROM REG r INNER JOIN "
                                                     "Branch b on b.TFomsCode = r.TFomsCode AND b.BranchCode = "
                                                     "r.BranchCode"));
    // Unlike DistrictsQuery, the MO condition is always added here, and the ordering by branch
    // name is appended after it.
    q = AddCondition(q, QStringLiteral("b.TFomsCode = ") + InlineParameter(moCode));
    return q + QStringLiteral(" ORDER BY ") + QStringLiteral("b.Name");
}

QString DistrictsQuery(int segment, const QString& moCode, const QString& branchCode)
{
    QString q = ApplySegment(segment, QStringLiteral("SELECT distinct StateNumber FROM REG"));
    // Each code narrows the districts only when it is given. With both empty, the query lists
    // every district of the segment, sorted by number.
    if (!moCode.isEmpty())
        q = AddCondition(q, QStringLiteral("TFomsCode  = ") + InlineParameter(moCode));
    if (!branchCode.isEmpty())
        q = AddCondition(q, QStringLiteral("BranchCode = ") + InlineParameter(branchCode));
    return q + QStringLiteral(" ORDER BY ") + QStringLiteral(" StateNumber");
}

QString OrganisationCondition(const QString& moCode)
{
    return QStringLiteral("TFomsCode =") + InlineParameter(moCode);
}

QString BranchCondition(const QString& moCode, const QString& branchCode)
{
    QString condition = OrganisationCondition(moCode);
    // A branch refines the organisation condition; an empty branch code leaves just the MO
    // condition.
    if (!branchCode.isEmpty())
        condition += QStringLiteral(" AND BranchCode =") + InlineParameter(branchCode);
    return condition;
}

QString DistrictCondition(const QString& moCode, const QString& districtValue)
{
    QString district;
    // The MO part and the district part are joined with AND when both exist. Otherwise the result
    // is whichever one exists, or an empty string when neither does. A district text that parses
    // as an integer goes in as a number.
    if (!districtValue.isEmpty()) {
        bool ok = false;
        const qint64 number = districtValue.toLongLong(&ok);
        // A district number the server sent as something other than digits still travels bound.
        district = QStringLiteral("StateNumber = ") + (ok ? InlineParameter(number) : InlineParameter(districtValue));
    }
    const QString mo = moCode.isEmpty() ? QString() : QStringLiteral("TFomsCode = ") + InlineParameter(moCode);
    if (!mo.isEmpty() && !district.isEmpty())
        return mo + QStringLiteral(" AND ") + district;
    return mo + district;
}

QStringList SearchFields(const QString& text)
{
    // Any digit anywhere sends the search to SNILS alone, so "ИВ1" searches SNILS; otherwise the
    // words match surname, first name and patronymic in turn.
    for (const QChar c : text)
        if (c >= u'0' && c <= u'9')
            return {QStringLiteral("SNILS")};
    return {QStringLiteral("LastName"), QStringLiteral("FirstName"), QStringLiteral("FatherName")};
}

QStringList SearchWords(const QString& text)
{
    // Splitting on single blanks keeps empty parts. "ИВАНОВ  ПЕТР" (two blanks) yields three words
    // with an empty second one. That empty word then matches any first name as a bare "%" prefix.
    return text.split(u' ', Qt::KeepEmptyParts);
}

QString LikeCondition(const QString& field, const QString& word)
{
    // This is a prefix match: the word plus a trailing % is passed as one inline parameter, so
    // "ИВА" matches values beginning with ИВА.
    return field + QStringLiteral(" like ") + InlineParameter(word + u'%');
}

QString SearchCondition(const QString& text)
{
    if (trimmedControls(text).isEmpty())
        return {};
    const QStringList fields = SearchFields(text);
    const QStringList words = SearchWords(text);
    // Word k is paired with field k for up to three pairs, stopping at the shorter list. A SNILS
    // search uses only the first word. "ИВАНОВ ПЕТР" gives LastName like "ИВАНОВ%" AND FirstName
    // like "ПЕТР%".
    QString condition = LikeCondition(fields.at(0), words.at(0));
    for (qsizetype k = 2; k <= 3; ++k)
        if (words.size() >= k && fields.size() >= k)
            condition += QStringLiteral(" AND ") + LikeCondition(fields.at(k - 1), words.at(k - 1));
    return condition;
}

QString SearchQuery(int segment, const QString& text)
{
    const QString condition = SearchCondition(text);
    // An empty condition yields an empty query, which ListSearch::SearchList takes as nothing to
    // send; only record ids are selected.
    if (condition.isEmpty())
        return {};
    return AddCondition(ApplySegment(segment, QStringLiteral("SELECT id from reg ")), condition);
}

} // namespace velka
