/*
 * Builds spreadsheet reports from registry query results. RunReport runs a producer under a busy
 * cursor, shows the producer's errors and opens the saved file. StatisticsReport and
 * RegistryListExport first call InitPaths for the data and export folders; all three public
 * reports then hand processEnvironment to their Produce function. Each Produce function goes
 * through produce: it opens the template from the data folder, runs the query through env.execute,
 * fills sheet 1 and any continuation sheets, and saves into the export folder under a name
 * carrying TodayText. The formula and range helpers build totals rows, and LeadingInteger reads
 * counts out of result text.
 */
#include "Reports.h"

#include "Formatting.h"
#include "MessageBox.h"
#include "ServerSession.h"
#include "Settings.h"
#include "ShellOpen.h"
#include "SqlText.h"

#include <QCursor>
#include <QDate>
#include <QGuiApplication>

#include <limits>
#include <stdexcept>

namespace velka {

namespace {

// Restores the cursor on every way out of the producer, an error included.
class BusyCursor {
public:
    BusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { restore(); }
    // restore can be called early, before a dialog, and the destructor's later call then does
    // nothing because m_active is already cleared.
    void restore()
    {
        if (m_active)
            QGuiApplication::restoreOverrideCursor();
        m_active = false;
    }

private:
    bool m_active = true;
};

QString errorText(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

// This is the live environment: the process's data and export folders, plus a query runner that
// answers null when there is no registry client. produce treats that null as no data.
ReportEnvironment processEnvironment()
{
    ReportEnvironment env;
    env.dataPath = DataPath;
    env.exportPath = ExportPath;
    env.execute = [](const QString& sql) -> ResultTablePtr {
        RegistryClient* client = Client();
        return client ? client->ExecuteList(sql) : nullptr;
    };
    return env;
}

// For example, the export folder, then "список", a space, TodayText(false) and ".xlsx".
QString outputPath(const ReportEnvironment& env, const QString& baseName)
{
    return env.exportPath + baseName + u' ' + TodayText(false) + QStringLiteral(".xlsx");
}

// The common course of a producer: template, query, rows, save. Returns the saved file's path,
// or the empty text when the template cannot be opened or the query gives no rows. A failed save
// is an error for the general error display, so that the desktop never opens an older file.
QString produce(const ReportEnvironment& env, const QString& templateBase, const QString& sql,
                const std::function<void(Worksheet&)>& prepareHeader,
                const std::function<void(Workbook&, const ResultTable&)>& fill, const QString& outputBase)
{
    // OpenTemplate has already told the user which file failed, so produce just returns the empty
    // text.
    std::unique_ptr<Workbook> book = OpenTemplate(env.dataPath + templateBase + QStringLiteral(".xlsx"));
    if (!book)
        return {};
    Worksheet* sheet = book->sheet(1);
    if (!sheet)
        return {};
    // The header is edited before the query runs. If the query then gives no rows, the edited book
    // is dropped unsaved.
    if (prepareHeader)
        prepareHeader(*sheet);
    const ResultTablePtr table = env.execute ? env.execute(sql) : nullptr;
    // A null table (no client) and an empty one both end here with nothing saved, which RunReport
    // reports as no data.
    if (!table || table->rowCount() < 1)
        return {};
    fill(*book, *table);
    const QString path = outputPath(env, outputBase);
    QString error;
    // A failed save throws rather than returning empty. That way RunReport shows the reason
    // instead of the no-data message.
    if (!book->saveAs(path, &error))
        throw std::runtime_error(error.toStdString());
    return path;
}

// A negative index stands for a column the result lacks. It reads as empty text, which the fill
// lambdas treat as a blank cell.
std::string_view cellOf(const ResultTable& t, int row, int col)
{
    return col < 0 ? std::string_view() : t.utf8(row, col);
}

// A birth date in the list's form, date only; an unreadable one raises ConversionError.
QString birthDateText(std::string_view raw)
{
    return ServerDateText(QString::fromUtf8(raw.data(), qsizetype(raw.size())), false);
}

} // namespace

// The inner block ends the BusyCursor before any message or the opening of the document, so none
// of these runs under the wait cursor.
void RunReport(const ReportProducer& producer)
{
    QString path;
    {
        BusyCursor busy;
        try {
            path = producer();
        } catch (const std::exception& e) {
            // The cursor is restored before the dialog, so the error is not shown under a wait
            // cursor.
            busy.restore();
            ShowError(errorText(e));
            return;
        } catch (...) {
            busy.restore();
            ShowError(QStringLiteral("Неизвестная ошибка"));
            return;
        }
    }
    if (path.isEmpty()) {
        ShowMessage(QStringLiteral("Данные отсутствуют"));
        return;
    }
    try {
        // A failure to open the file only shows the error. Nothing is retried, and the saved file
        // is not removed.
        OpenDocument(path);
    } catch (const std::exception& e) {
        ShowError(errorText(e)); // the file stays in the export folder
    }
}

std::unique_ptr<Workbook> OpenTemplate(const QString& path)
{
    std::unique_ptr<Workbook> book = Workbook::open(path);
    if (!book)
        ShowMessage(QStringLiteral("Ошибка при работе с excel файлом, возможно он открыть.\r\n") + path);
    return book;
}

// Builds one or two letters. For 28, q is 1 and r is 2, giving "AB". For 52, r is 0, so the first
// letter is letter(q - 1) = 'A' and the second is 'Z', giving "AZ". For 675, the result is "YY".
QString ColumnLetters(int column)
{
    if (column < 1 || column > 675)
        return {};
    QString s;
    auto letter = [](int k) { return QChar(u'A' + k - 1); };
    if (column > 26) {
        const int q = column / 26;
        const int r = column % 26;
        if (r != 0) {
            s += letter(q);
            column = r;
        } else {
            s += letter(q - 1);
            column = 26;
        }
    }
    s += letter(column);
    return s;
}

QString CellRef(int row, int column)
{
    return ColumnLetters(column) + QString::number(row);
}

// Every formula cell written through here is hidden and bold; WriteAggregateFormula uses it too.
void SetCellFormula(Worksheet& sheet, int row, int column, const QString& formula)
{
    sheet.setFormula(row, column, formula);
    sheet.setFormulaHidden(row, column, true);
    sheet.setBold(row, column, true);
}

// For SUM over rows 1 to 5 of column 3, written into row 6, the result is "=SUM(C1:C5)" in C6. The
// horizontal form takes its columns from the row itself.
void WriteAggregateFormula(Worksheet& sheet, const QString& function, int row, int column, int from, int to,
                           bool horizontal)
{
    const QString range =
        horizontal ? CellRef(row, from) + u':' + CellRef(row, to) : CellRef(from, column) + u':' + CellRef(to, column);
    SetCellFormula(sheet, row, column, u'=' + function + u'(' + range + u')');
}

// Corners are included. A range with bottom above top, or right left of left, touches no cell.
void SetRangeFill(Worksheet& sheet, const CellRange& range, QRgb colour)
{
    for (int r = range.top; r <= range.bottom; ++r)
        for (int c = range.left; c <= range.right; ++c)
            sheet.setFill(r, c, colour);
}

void SetRangeBold(Worksheet& sheet, const CellRange& range, bool on)
{
    for (int r = range.top; r <= range.bottom; ++r)
        for (int c = range.left; c <= range.right; ++c)
            sheet.setBold(r, c, on);
}

// n is the used row count before the totals row exists. With 5 used rows, C6 gets "=SUM(C1:C5)",
// A6 gets "Итого", and A6 through the last used column are filled and bold. Text cells inside the
// range are ignored by SUM.
void AddTotalsRow(Worksheet& sheet, int column)
{
    const int n = sheet.usedRowCount();
    WriteAggregateFormula(sheet, QStringLiteral("SUM"), n + 1, column, 1, n, false);
    sheet.setText(n + 1, 1, QStringLiteral("Итого"));
    const CellRange totals{n + 1, 1, n + 1, sheet.usedColumnCount()};
    SetRangeFill(sheet, totals, TotalsFillColour);
    SetRangeBold(sheet, totals, true);
}

qint64 LeadingInteger(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    qint64 value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const int digit = text[i] - '0';
        // The check stops before value * 10 + digit would pass the qint64 maximum. At that point
        // the result saturates, to the minimum when the sign was '-'. For example, "  -42abc"
        // skips two blanks, reads the sign and then 4 and 2, and returns -42.
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
            return negative ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

QString StatisticsQuery(int segment)
{
    // p1 goes through ApplySegment for the chosen segment before the grouping and ordering tail is
    // appended. The aliases name and cnt are the columns ProduceStatisticsReport looks up.
    const QString p1 =
        QStringLiteral("SELECT   mo.Name as name,   Count(r.PatientId) as cnt FROM Reg r   INNER JOIN MO "
                       "ON r.TFomsCode = mo.TFOMSCode ");
    const QString p2 = QStringLiteral("  GROUP BY mo.Name   ORDER BY mo.Name ");
    return ApplySegment(segment, p1) + p2;
}

QString RegistryListQuery(int segment)
{
    // The column names selected here must match kSources in ProduceRegistryListExport, which finds
    // each one by name. The ordering keeps each MO's branches together.
    const QString l1 = QStringLiteral(
        "SELECT mo.Name as MOName, b.Name as BranchName, SNILS, PolicyOmsNumber, LastName, FirstName, FatherName, "
        "r.Sex, r.Birthday, r.Address, r.Phone, r.StateNumber FROM Reg r   INNER JOIN mo ON mo.TFOMSCode = "
        "r.TFomsCode   INNER JOIN Branch b ON b.TFomsCode = r.TFomsCode AND b.BranchCode = r.BranchCode ");
    const QString l2 = QStringLiteral(" ORDER BY r.TFomsCode, r.BranchCode, r.StateNumber ");
    return ApplySegment(segment, l1) + l2;
}

QString UsageQuery()
{
    // The aliases MOName and DataTime are what ProduceUsageReport looks up.
    return QStringLiteral("select mo.Name as MOName, Date(ul.DateTime) as DataTime from UserLog ul inner join mo on "
                          "mo.TFOMSCode =  ul.TFomsCode group by MOName");
}

QString ProduceStatisticsReport(const ReportEnvironment& env, int segment, const QString& caption)
{
    // Removes cell C1 of the template's first sheet before any rows are written.
    auto removeThirdCaption = [](Worksheet& sheet) { sheet.deleteCell(1, 3); };
    auto fill = [](Workbook& book, const ResultTable& t) {
        Worksheet& sheet = *book.sheet(1);
        const int name = t.columnIndex(u"name");
        const int count = t.columnIndex(u"cnt");
        const int n = t.rowCount();
        // Result row i goes to sheet row i + 1, under a one-row header: a running number in A, the
        // name in B and the count as a number in C.
        for (int i = 1; i <= n; ++i) {
            sheet.setNumber(i + 1, 1, i);
            sheet.setText(i + 1, 2, cellOf(t, i, name));
            sheet.setNumber(i + 1, 3, LeadingInteger(cellOf(t, i, count)));
            // Rows are final once the next one starts, so the counts are centred as they are written.
            sheet.setHorizontalCentre(i + 1, 3);
        }
        // The totals row sums column C. Afterwards C1 and the new last row are centred as well.
        AddTotalsRow(sheet, 3);
        sheet.setHorizontalCentre(1, 3);
        sheet.setHorizontalCentre(sheet.usedRowCount(), 3);
    };
    return produce(env, QStringLiteral("отчет"), StatisticsQuery(segment), removeThirdCaption, fill, caption);
}

QString ProduceRegistryListExport(const ReportEnvironment& env, int segment)
{
    auto fill = [&env](Workbook& book, const ResultTable& t) {
        // Sheet columns B..M and the result column each one shows.
        static const char16_t* const kSources[] = {u"MOName",          u"BranchName", u"StateNumber", u"SNILS",
                                                   u"PolicyOmsNumber", u"LastName",   u"FirstName",   u"FatherName",
                                                   u"Birthday",        u"Sex",        u"Address",     u"Phone"};
        // This is the position of "Birthday" in kSources. That cell goes through birthDateText
        // instead of being written as raw text.
        constexpr int kBirthday = 8;
        int source[12];
        for (int k = 0; k < 12; ++k)
            source[k] = t.columnIndex(QStringView(kSources[k]));

        Worksheet* sheet = book.sheet(1);
        const int header = sheet->headerRowCount();
        // The limit is clamped so at least one data row fits under the header, and never above the
        // sheet maximum. For example, with 1 header row and a limit of 3, result rows 1 and 2 fill
        // sheet rows 2 and 3. Result row 3 then starts a copy of sheet 1 and lands on its row 2.
        const int limit = std::clamp(env.sheetRowLimit, header + 1, int(Worksheet::kMaxRows));
        int row = header;
        const int n = t.rowCount();
        for (int i = 1; i <= n; ++i) {
            if (row == limit) {
                // One sheet holds so many rows; the list goes on under the same header.
                sheet = &book.addSheetLike(*book.sheet(1));
                row = header;
            }
            ++row;
            // Column A numbers the result rows across all sheets, not per sheet.
            sheet->setNumber(row, 1, i);
            for (int k = 0; k < 12; ++k) {
                const std::string_view raw = cellOf(t, i, source[k]);
                // Empty values stay unwritten, so a column missing from the result leaves its
                // sheet column blank.
                if (raw.empty())
                    continue;
                if (k == kBirthday)
                    sheet->setText(row, k + 2, birthDateText(raw));
                else
                    sheet->setText(row, k + 2, raw);
            }
        }
    };
    return produce(env, QStringLiteral("список"), RegistryListQuery(segment), {}, fill, QStringLiteral("список"));
}

QString ProduceUsageReport(const ReportEnvironment& env)
{
    auto fill = [](Workbook& book, const ResultTable& t) {
        Worksheet& sheet = *book.sheet(1);
        const int name = t.columnIndex(u"MOName");
        const int date = t.columnIndex(u"DataTime");
        // Dates are written as day counts from dayZero, the serial day numbering that spreadsheet
        // dates use.
        const QDate dayZero(1899, 12, 30);
        const int n = t.rowCount();
        for (int i = 1; i <= n; ++i) {
            sheet.setNumber(i + 1, 1, i);
            sheet.setText(i + 1, 2, cellOf(t, i, name));
            // The date part of an ISO 8601 text; empty or unreadable is day 0.
            const std::string_view raw = cellOf(t, i, date);
            const QDate day = QDate::fromString(
                QString::fromUtf8(raw.data(), qsizetype(std::min<size_t>(raw.size(), 10))), Qt::ISODate);
            // Only the first ten characters are parsed as a date. whole then rejects a text whose
            // date is followed by anything other than 'T' or a space, such as ten date characters
            // followed by 'x'. A rejected or invalid date is written as 0.
            const bool whole = raw.size() == 10 || (raw.size() > 10 && (raw[10] == 'T' || raw[10] == ' '));
            sheet.setDateTime(i + 1, 3, day.isValid() && whole ? double(dayZero.daysTo(day)) : 0.0);
        }
    };
    // A base name of its own: the list export of the same day keeps its file.
    return produce(env, QStringLiteral("работа"), UsageQuery(), {}, fill, QStringLiteral("работа"));
}

QString StatisticsReport(int segment, const QString& caption)
{
    // This runs before processEnvironment reads DataPath and ExportPath.
    InitPaths({pdData, pdExport});
    return ProduceStatisticsReport(processEnvironment(), segment, caption);
}

QString RegistryListExport(int segment)
{
    InitPaths({pdData, pdExport});
    return ProduceRegistryListExport(processEnvironment(), segment);
}

QString UsageReport()
{
    return ProduceUsageReport(processEnvironment());
}

} // namespace velka
