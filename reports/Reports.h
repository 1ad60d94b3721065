#pragma once

#include "ResultTable.h"
#include "Workbook.h"

#include <QRgb>
#include <QString>

#include <functional>
#include <memory>

namespace velka {

// A report producer writes one workbook and returns the full path of the saved file, or the
// empty text when it saved nothing.
using ReportProducer = std::function<QString()>;

// Busy cursor around the producer; opens the saved file on the desktop, or tells the user
// "Данные отсутствуют" when nothing was saved. An error of the producer goes to the general error
// display with the cursor restored.
void RunReport(const ReportProducer& producer);

QString StatisticsReport(int segment, const QString& caption);
QString RegistryListExport(int segment);
QString UsageReport();

// The fill colour of a totals row, a light yellow.
inline constexpr QRgb TotalsFillColour = 0xFFFFE1;

// Opens a template workbook; on failure tells the user which file could not be opened and
// returns null.
std::unique_ptr<Workbook> OpenTemplate(const QString& path);

// Column letters of columns 1 to 675 ("A", "Z", "AA", "YY"); empty from 676 on.
QString ColumnLetters(int column);
// "C7" for row 7, column 3.
QString CellRef(int row, int column);

// A rectangle of cells, corners included.
struct CellRange {
    int top = 1;
    int left = 1;
    int bottom = 1;
    int right = 1;
};

// The formula, hidden from the formula bar of a protected sheet, in bold.
void SetCellFormula(Worksheet& sheet, int row, int column, const QString& formula);
// "=FUNCTION(from:to)" into (row, column): over columns from..to of the row when horizontal, over
// rows from..to of the column otherwise.
void WriteAggregateFormula(Worksheet& sheet, const QString& function, int row, int column, int from, int to,
                           bool horizontal);
void SetRangeFill(Worksheet& sheet, const CellRange& range, QRgb colour);
void SetRangeBold(Worksheet& sheet, const CellRange& range, bool on);
// Below the used area: the sum of the column from row 1 on, "Итого" in column 1, and the row
// across the used width filled with TotalsFillColour and bold.
void AddTotalsRow(Worksheet& sheet, int column);

// The query texts, exactly as sent.
QString StatisticsQuery(int segment);
QString RegistryListQuery(int segment);
QString UsageQuery();

// What a producer reads from outside: the folders, the server, the sheet size. The producers
// above use the process's folders and registry client; tests give their own.
struct ReportEnvironment {
    QString dataPath;   // with a trailing separator
    QString exportPath; // with a trailing separator
    std::function<ResultTablePtr(const QString& sql)> execute;
    // Rows of one sheet, header included; a longer list continues on further sheets.
    int sheetRowLimit = Worksheet::kMaxRows;
};

QString ProduceStatisticsReport(const ReportEnvironment& env, int segment, const QString& caption);
QString ProduceRegistryListExport(const ReportEnvironment& env, int segment);
QString ProduceUsageReport(const ReportEnvironment& env);

// The whole number at the start of a text: blanks skipped, an optional sign, then digits up to
// the first non-digit; 0 when there are none.
qint64 LeadingInteger(std::string_view text);

} // namespace velka
