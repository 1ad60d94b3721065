// The written workbooks open in LibreOffice (headless, its own profile) and compute what they
// should: the totals formula, the dates in their display format, texts with escapes, and every
// continuation sheet. Skips when soffice is not installed.
#include "Reports.h"
#include "Segments.h"
#include "WorkbookCheck.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velka;

namespace {

// Builds a result table from plain strings, calling beginRow once per row and then appending that
// row's cells in column order.
ResultTablePtr makeTable(const QStringList& columns, const std::vector<std::vector<std::string>>& rows)
{
    auto t = std::make_unique<ResultTable>(columns);
    for (const auto& row : rows) {
        t->beginRow();
        for (const std::string& cell : row)
            t->appendCell(cell);
    }
    return t;
}

// Rows of a CSV file written by LibreOffice (comma, double quotes, UTF-8).
std::vector<QStringList> readCsv(const QString& path)
{
    // A file that cannot be opened gives no rows, so the size assertions below fail instead of
    // indexing into nothing.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    std::vector<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    const QString text = QString::fromUtf8(f.readAll());
    // Walks the text character by character: inside quotes a doubled quote is one literal quote
    // and commas and newlines are kept; outside, a comma ends a field, LF ends a row and CR is
    // dropped. For example "a""b",c gives the two fields a"b and c.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
                field += c;
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u',') {
            row << field;
            field.clear();
        } else if (c == u'\n') {
            row << field;
            field.clear();
            rows.push_back(row);
            row.clear();
        } else if (c != u'\r') {
            field += c;
        }
    }
    // A last row without a closing LF is still kept; a file ending in LF adds no empty row.
    if (!field.isEmpty() || !row.isEmpty())
        rows.push_back(row << field);
    return rows;
}

TEST(LibreOffice, ReportsOpenAndCompute)
{
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    // The test needs a real LibreOffice, so without soffice on the path it is skipped rather than
    // failed.
    if (soffice.isEmpty())
        GTEST_SKIP() << "soffice is not installed";

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The templates are copied into data/ under the names the producers use, and export/ must
    // exist before any report is written.
    QDir().mkpath(dir.filePath("data"));
    QDir().mkpath(dir.filePath("export"));
    for (const char* name : {"отчет.xlsx", "список.xlsx", "работа.xlsx"})
        ASSERT_TRUE(QFile::copy(velka::test::TemplateFile(QString::fromUtf8(name)),
                                dir.filePath("data/") + QString::fromUtf8(name)));
    ResultTablePtr next;
    ReportEnvironment env;
    env.dataPath = dir.filePath("data") + u'/';
    env.exportPath = dir.filePath("export") + u'/';
    // Each producer's query receives whatever table was last put in next, moved out, so every
    // producer call needs a new makeTable just before it.
    env.execute = [&next](const QString&) { return std::move(next); };

    // Names with XML special characters, a literal _x0041_ sequence and a control character check
    // that texts come back exactly as written.
    next = makeTable(
        {"name", "cnt"},
        {{"ГБУЗ «Альфа» & <Бета>", "120"}, {"Код_x0041_ как есть", "35"}, {std::string("Управляющий\x01символ"), "7"}});
    const QString statistics = ProduceStatisticsReport(env, rsPN, QStringLiteral("ПРИКРЕПЛЕННОЕ НАСЕЛЕНИЕ"));
    // Birth dates with a time, without one and empty, for the display format checks on the list
    // sheets.
    next =
        makeTable({"MOName", "LastName", "Birthday", "StateNumber"}, {{"ГБУЗ 1", "Иванов", "1950-03-15", "1"},
                                                                      {"ГБУЗ 1", "Петров", "1961-12-31T00:00:00", "2"},
                                                                      {"ГБУЗ 2", "Сидоров", "", "3"}});
    // A limit of three rows per sheet, header included, sends two people to the first sheet and
    // the third to a continuation sheet.
    env.sheetRowLimit = 3;
    const QString list = ProduceRegistryListExport(env, rsPN);
    next = makeTable({"MOName", "DataTime"}, {{"ГБУЗ 1", "2026-12-14"}});
    const QString usage = ProduceUsageReport(env);
    ASSERT_FALSE(statistics.isEmpty());
    ASSERT_FALSE(list.isEmpty());
    ASSERT_FALSE(usage.isEmpty());

    // One run converts every sheet of every file; the profile is the test's own.
    const QString out = dir.filePath("csv");
    QProcess lo;
    // A private profile inside the temporary folder keeps the run apart from any user's
    // LibreOffice settings; the filter string asks for the CSV form readCsv reads, one file per
    // sheet.
    lo.start(soffice, {QStringLiteral("-env:UserInstallation=file://") + dir.filePath("profile"),
                       QStringLiteral("--headless"), QStringLiteral("--norestore"), QStringLiteral("--convert-to"),
                       QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true,false,false,-1"),
                       QStringLiteral("--outdir"), out, statistics, list, usage});
    ASSERT_TRUE(lo.waitForFinished(300000)) << "soffice did not finish";
    ASSERT_EQ(lo.exitCode(), 0) << lo.readAllStandardError().toStdString();
    // LibreOffice names each sheet's CSV after the workbook's base name, a hyphen and the sheet
    // name, so the continuation sheet of the list is read from a file ending in "-Лист1 (2).csv".
    auto csvOf = [&](const QString& file, const QString& sheet) {
        return readCsv(out + u'/' + QFileInfo(file).completeBaseName() + u'-' + sheet + QStringLiteral(".csv"));
    };

    const auto stats = csvOf(statistics, QStringLiteral("Лист1"));
    // Header, three organisations and the totals row make five rows.
    ASSERT_EQ(stats.size(), 5u);
    EXPECT_EQ(stats[0], (QStringList{"№ п/п", "Медицинская организация", "Количество пациентов"}));
    EXPECT_EQ(stats[1], (QStringList{"1", "ГБУЗ «Альфа» & <Бета>", "120"}));
    EXPECT_EQ(stats[2], (QStringList{"2", "Код_x0041_ как есть", "35"}));
    EXPECT_EQ(stats[3][1], QStringLiteral("Управляющий\x01символ"));
    // LibreOffice computes the total from the SUM formula: 120 + 35 + 7 = 162, with the name
    // column of the totals row left empty.
    EXPECT_EQ(stats[4], (QStringList{"Итого", "", "162"}));

    const auto first = csvOf(list, QStringLiteral("Лист1"));
    const auto second = csvOf(list, QStringLiteral("Лист1 (2)"));
    ASSERT_EQ(first.size(), 3u);
    ASSERT_EQ(second.size(), 2u);
    // Column ten, index 9, is the birth date, and the continuation sheet repeats the header.
    EXPECT_EQ(first[0].value(9), QStringLiteral("Дата рождения"));
    EXPECT_EQ(second[0].value(9), QStringLiteral("Дата рождения"));
    // Dates show in the display format, and the value with a time shows only its date.
    EXPECT_EQ(first[1].value(9), "15.03.1950");
    EXPECT_EQ(first[2].value(9), "31.12.1961");
    // Numbering carries on across sheets: the third person is number 3 on the second sheet, with
    // the last name in column G.
    EXPECT_EQ(second[1].value(0), "3");
    EXPECT_EQ(second[1].value(6), QStringLiteral("Сидоров"));

    const auto used = csvOf(usage, QStringLiteral("Лист1"));
    ASSERT_EQ(used.size(), 2u);
    // The usage date comes back as text in the day.month.year display format.
    EXPECT_EQ(used[1], (QStringList{"1", "ГБУЗ 1", "14.12.2026"}));
}

} // namespace
