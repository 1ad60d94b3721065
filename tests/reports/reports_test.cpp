// The reports: the launcher, the template message, the cell helpers, and the three producers
// filling their templates from result tables (hand-made here; the server's own answers are
// covered by reportsserver_test.cpp). Files are read back with openpyxl.
#include "Formatting.h"
#include "MessageBox.h"
#include "Reports.h"
#include "Segments.h"
#include "WorkbookCheck.h"

#include <QCursor>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace velka;
using velka::test::ReadBack;

namespace {

// One message as the reports would have shown it, with whether it was an error.
struct Message {
    QString text;
    bool isError;
};

// Collects what the reports tell the user instead of showing boxes.
class MessageLog {
public:
    // For the object's lifetime every report message lands in messages; the destructor sets an
    // empty hook so nothing calls into the destroyed log later.
    MessageLog()
    {
        SetMessageHook([this](const QString& text, bool isError) { messages.push_back({text, isError}); });
    }
    ~MessageLog() { SetMessageHook({}); }
    std::vector<Message> messages;
};

// A null cell pointer becomes an empty value flagged as null, so the producers can tell a database
// NULL from an empty text.
ResultTablePtr makeTable(const QStringList& columns, const std::vector<std::vector<const char*>>& rows)
{
    auto t = std::make_unique<ResultTable>(columns);
    for (const auto& row : rows) {
        t->beginRow();
        for (const char* cell : row)
            t->appendCell(cell ? std::string_view(cell) : std::string_view(), cell == nullptr);
    }
    return t;
}

class ReportsTest : public ::testing::Test {
protected:
    // Each test gets fresh copies of the three templates in a temporary data folder and an empty
    // export folder; execute records every query and hands back nextTable, moved out, so each
    // producer call needs a table set just before it.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        QDir().mkpath(m_dir.filePath("data"));
        QDir().mkpath(m_dir.filePath("export"));
        for (const char* name : {"отчет.xlsx", "список.xlsx", "работа.xlsx"})
            ASSERT_TRUE(QFile::copy(velka::test::TemplateFile(QString::fromUtf8(name)),
                                    m_dir.filePath("data/") + QString::fromUtf8(name)));
        env.dataPath = m_dir.filePath("data") + u'/';
        env.exportPath = m_dir.filePath("export") + u'/';
        env.execute = [this](const QString& sql) -> ResultTablePtr {
            queries << sql;
            return std::move(nextTable);
        };
    }
    // Hidden files are listed too, so even a hidden file left in export makes the folder count as
    // not empty.
    QStringList exported() const { return QDir(m_dir.filePath("export")).entryList(QDir::Files | QDir::Hidden); }
    QString exportFile(const QString& base) const
    {
        // The expected export path: the base name, a space, today's date text and .xlsx; the
        // statistics report uses its caption as the base.
        return env.exportPath + base + u' ' + TodayText(false) + QStringLiteral(".xlsx");
    }

    QTemporaryDir m_dir;
    ReportEnvironment env;
    ResultTablePtr nextTable;
    QStringList queries;
    // Declared last, so it is destroyed first and the hook is cleared before the rest of the
    // fixture goes.
    MessageLog log;
};

TEST(ReportCells, ColumnLettersAndReferences)
{
    // Letters count in base 26 with no zero digit: 27 is AA, 53 is BA, 650 is XZ (24·26 + 26) and
    // 675 is YY (25·26 + 25); 676 and 0 are expected to give no letters.
    const std::pair<int, const char*> cases[] = {{1, "A"},    {26, "Z"},   {27, "AA"}, {52, "AZ"}, {53, "BA"},
                                                 {650, "XZ"}, {675, "YY"}, {676, ""},  {0, ""}};
    for (const auto& [n, letters] : cases)
        EXPECT_EQ(ColumnLetters(n), QString::fromLatin1(letters)) << n;
    // CellRef takes the row first and the column second: row 7, column 3 is C7.
    EXPECT_EQ(CellRef(7, 3), "C7");
    EXPECT_EQ(CellRef(27, 3), "C27");
}

TEST(ReportCells, LeadingInteger)
{
    // Expected: leading blanks and tabs skipped, one sign read, digits up to the first other
    // character, 0 when there are no digits, and a value past the qint64 range held at its
    // maximum.
    const std::pair<const char*, qint64> cases[] = {
        {"42", 42},   {"  17 шт", 17},
        {"-5", -5},   {"+8", 8},
        {"12.9", 12}, {"", 0},
        {"abc", 0},   {"-", 0},
        {"\t3", 3},   {"99999999999999999999", std::numeric_limits<qint64>::max()}};
    for (const auto& [text, value] : cases)
        EXPECT_EQ(LeadingInteger(text), value) << text;
}

TEST(ReportCells, TotalsRowSpansTheUsedWidth)
{
    QTemporaryDir dir;
    const QString fixture = dir.filePath("template.xlsx");
    velka::test::MakeFixture(fixture); // a header of five columns
    auto book = Workbook::open(fixture);
    ASSERT_TRUE(book);
    Worksheet& s = *book->sheet(1);
    for (int r = 2; r <= 4; ++r)
        s.setNumber(r, 2, r * 100);
    // Totals for column 2 under the last used row 4: the label in A5, SUM(B1:B4) in B5, and fill
    // and bold across the five header columns but not into F.
    AddTotalsRow(s, 2);
    // A MAX over columns 1 to 4 of row 6, written into column 5; the checks below expect E6 to
    // come back bold and hidden.
    WriteAggregateFormula(s, QStringLiteral("MAX"), 6, 5, 1, 4, true);
    const QString out = dir.filePath("out.xlsx");
    ASSERT_TRUE(book->saveAs(out));

    const ReadBack back(out);
    EXPECT_EQ(back.value("A5").toString(), QStringLiteral("Итого"));
    EXPECT_EQ(back.value("B5").toString(), "=SUM(B1:B4)");
    for (const char* ref : {"A5", "B5", "C5", "D5", "E5"}) {
        EXPECT_EQ(back.cell(ref).value("fill").toString(), "FFFFFFE1") << ref;
        EXPECT_TRUE(back.cell(ref).value("bold").toBool()) << ref;
    }
    EXPECT_TRUE(back.cell("F5").isEmpty());
    EXPECT_EQ(back.value("E6").toString(), "=MAX(A6:D6)");
    EXPECT_TRUE(back.cell("E6").value("bold").toBool());
    EXPECT_TRUE(back.cell("E6").value("hidden").toBool());
}

TEST(ReportQueries, TextsAreSentToTheBlank)
{
    // The query texts are compared character for character, double spaces included, so any change
    // to their wording shows here; rsPN has no WHERE clause, while the other segments shown filter
    // on the column named like the segment.
    EXPECT_EQ(StatisticsQuery(rsAg),
              "SELECT   mo.Name as name,   Count(r.PatientId) as cnt FROM Reg r   INNER JOIN MO ON r.TFomsCode = "
              "mo.TFOMSCode  WHERE Date(Ag) is not Null   GROUP BY mo.Name   ORDER BY mo.Name ");
    EXPECT_EQ(StatisticsQuery(rsPN), "SELECT   mo.Name as name,   Count(r.PatientId) as cnt FROM Reg r   INNER JOIN MO "
                                     "ON r.TFomsCode = mo.TFOMSCode   GROUP BY mo.Name   ORDER BY mo.Name ");
    const QString l1 = "SELECT mo.Name as MOName, b.Name as BranchName, SNILS, PolicyOmsNumber, LastName, FirstName, "
                       "FatherName, r.Sex, r.Birthday, r.Address, r.Phone, r.StateNumber FROM Reg r   INNER JOIN mo ON "
                       "mo.TFOMSCode = r.TFomsCode   INNER JOIN Branch b ON b.TFomsCode = r.TFomsCode AND b.BranchCode "
                       "= r.BranchCode ";
    const QString l2 = " ORDER BY r.TFomsCode, r.BranchCode, r.StateNumber ";
    EXPECT_EQ(RegistryListQuery(rsPN), l1 + l2);
    // Without a WHERE clause the join's last condition and ORDER BY meet with two spaces between
    // them.
    EXPECT_TRUE(RegistryListQuery(rsPN).contains("BranchCode  ORDER"));
    EXPECT_EQ(RegistryListQuery(rsAg), l1 + " WHERE Date(Ag) is not Null " + l2);
    EXPECT_EQ(RegistryListQuery(rsBolEnSis), l1 + " WHERE Date(BolEnSis) is not Null " + l2);
    EXPECT_EQ(UsageQuery(), "select mo.Name as MOName, Date(ul.DateTime) as DataTime from UserLog ul inner join mo on "
                            "mo.TFOMSCode =  ul.TFomsCode group by MOName");
}

TEST(RunReportTest, CursorMessagesAndErrors)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // An existing file, so the first case has something real to hand over to the desktop.
    const QString saved = dir.filePath("отчет 01.01.2026.xlsx");
    QFile(saved).open(QIODevice::WriteOnly);
    // The desktop hand-over goes to a recorder instead of a real program.
    const QString recorder = dir.filePath("open.sh");
    const QString record = dir.filePath("opened.txt");
    {
        QFile f(recorder);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The recorder writes its first argument into opened.txt, so the test can see which path
        // RunReport handed over.
        f.write(QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1'\n").arg(record).toUtf8());
    }
    // Owner execute permission lets the script run as the open command.
    QFile::setPermissions(recorder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("VELKA_OPEN_COMMAND", recorder.toUtf8());

    struct Case {
        const char* what;
        ReportProducer producer;
        const char* message; // null: none expected
        bool isError;
    };
    // Expected outcomes: a saved path is opened with no message; an empty path is an information
    // message; a ConversionError becomes the date message built from its text; another exception's
    // text is shown as an error; a path that does not exist fails when opening.
    const Case cases[] = {
        {"saved file", [&] { return saved; }, nullptr, false},
        {"nothing saved", [] { return QString(); }, "Данные отсутствуют", false},
        {"unreadable date", []() -> QString { throw ConversionError(QStringLiteral("31.02.1950")); },
         "'31.02.1950' не является правильной датой и временем", true},
        {"failed save", []() -> QString { throw std::runtime_error("Не удалось сохранить файл"); },
         "Не удалось сохранить файл", true},
        {"file gone before opening", [&] { return dir.filePath("нет такого.xlsx"); }, "Не удалось открыть файл", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new log per case, so each case counts only its own messages.
        MessageLog log;
        bool busyInside = false;
        RunReport([&] {
            // Checked inside the producer, because the wait cursor must already be set while the
            // producer runs.
            busyInside =
                QGuiApplication::overrideCursor() && QGuiApplication::overrideCursor()->shape() == Qt::WaitCursor;
            return c.producer();
        });
        EXPECT_TRUE(busyInside);
        // The cursor must be gone after every case, the throwing ones included.
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        if (!c.message) {
            EXPECT_TRUE(log.messages.empty());
            // The record file is waited for, up to ten seconds, rather than read at once.
            EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(record); }, 10000));
            QFile f(record);
            f.open(QIODevice::ReadOnly);
            EXPECT_EQ(QString::fromUtf8(f.readAll()), saved);
        } else {
            ASSERT_EQ(log.messages.size(), 1u);
            // Only the start is compared, since a message may carry more text after the expected
            // wording.
            EXPECT_TRUE(log.messages[0].text.startsWith(QString::fromUtf8(c.message)))
                << log.messages[0].text.toStdString();
            EXPECT_EQ(log.messages[0].isError, c.isError);
        }
    }
    qunsetenv("VELKA_OPEN_COMMAND");
}

TEST_F(ReportsTest, UnusableTemplateIsNamedAndNothingIsWritten)
{
    struct Case {
        const char* what;
        const char* content; // null: the file is missing
    };
    // A missing template and a file that is not a workbook end alike: an empty path, one non-error
    // message naming the template's full path, and nothing in export.
    for (const Case& c : {Case{"missing", nullptr}, Case{"not a workbook", "name;count\n"}}) {
        SCOPED_TRACE(c.what);
        const QString templatePath = env.dataPath + QStringLiteral("отчет.xlsx");
        // Each case starts with no template, so the second case writes its content into a new
        // file.
        QFile::remove(templatePath);
        if (c.content) {
            QFile f(templatePath);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.content);
        }
        // The fixture's log serves the whole loop, so it is emptied for each case.
        log.messages.clear();
        nextTable = makeTable({"name", "cnt"}, {{"ГБУЗ 1", "3"}});
        EXPECT_EQ(ProduceStatisticsReport(env, rsPN, QStringLiteral("ПРИКРЕПЛЕННОЕ НАСЕЛЕНИЕ")), QString());
        ASSERT_EQ(log.messages.size(), 1u);
        EXPECT_EQ(log.messages[0].text,
                  QStringLiteral("Ошибка при работе с excel файлом, возможно он открыть.\r\n") + templatePath);
        EXPECT_FALSE(log.messages[0].isError);
        EXPECT_TRUE(exported().isEmpty());
    }
}

TEST_F(ReportsTest, NoTableOrNoRowsSavesNothing)
{
    // Covers both a missing result table and a table with columns but no rows, for each of the
    // three producers; none of them saves a file or shows a message.
    for (bool header : {false, true}) {
        nextTable = header ? makeTable({"name", "cnt"}, {}) : nullptr;
        EXPECT_EQ(ProduceStatisticsReport(env, rsPN, QStringLiteral("ПРИКРЕПЛЕННОЕ НАСЕЛЕНИЕ")), QString());
        nextTable = header ? makeTable({"MOName", "DataTime"}, {}) : nullptr;
        EXPECT_EQ(ProduceUsageReport(env), QString());
        nextTable = header ? makeTable({"MOName"}, {}) : nullptr;
        EXPECT_EQ(ProduceRegistryListExport(env, rsAg), QString());
    }
    EXPECT_TRUE(exported().isEmpty());
    EXPECT_TRUE(log.messages.empty());
}

TEST_F(ReportsTest, StatisticsSheetWithTotalsRow)
{
    // 25 organisations, as in the worked example: the total goes to row 27.
    std::vector<std::string> names;
    // Counts are texts as the server sends them; the third, "30 чел.", checks that its leading
    // number is what lands in the cell.
    std::vector<std::string> counts;
    for (int i = 1; i <= 25; ++i) {
        // Names are numbered with two digits, from №01 to №25.
        names.push_back(QStringLiteral("ГБУЗ «Поликлиника №%1»").arg(i, 2, 10, QChar(u'0')).toStdString());
        counts.push_back(std::to_string(i * 10) + (i == 3 ? " чел." : ""));
    }
    auto table = std::make_unique<ResultTable>(QStringList{"name", "cnt"});
    for (int i = 0; i < 25; ++i) {
        table->beginRow();
        table->appendCell(names[size_t(i)]);
        table->appendCell(counts[size_t(i)]);
    }
    nextTable = std::move(table);
    const QString caption = QStringLiteral("АРТЕРИАЛЬНАЯ ГИПЕРТОНИЯ");
    // The statistics file is named after the caption it is given.
    const QString file = ProduceStatisticsReport(env, rsAg, caption);
    EXPECT_EQ(file, exportFile(caption));
    EXPECT_EQ(queries, QStringList{StatisticsQuery(rsAg)});

    const ReadBack back(file);
    ASSERT_TRUE(back.valid());
    // The template's third caption is gone; its fourth stands above the counts.
    EXPECT_EQ(back.value("C1").toString(), QStringLiteral("Количество пациентов"));
    EXPECT_TRUE(back.value("D1").isUndefined());
    for (int i = 1; i <= 25; ++i) {
        const QString row = QString::number(i + 1);
        // Row i + 1 holds organisation i, numbered from 1, with both the number and the count
        // stored as numeric cells.
        EXPECT_EQ(back.value("A" + row).toInt(), i);
        EXPECT_EQ(back.cell("A" + row).value("type").toString(), "n");
        EXPECT_EQ(back.value("B" + row).toString(), QString::fromStdString(names[size_t(i - 1)]));
        EXPECT_EQ(back.value("C" + row).toInt(), i * 10);
        EXPECT_EQ(back.cell("C" + row).value("type").toString(), "n");
    }
    EXPECT_EQ(back.value("A27").toString(), QStringLiteral("Итого"));
    // The formula runs from C1, the header row included, down to C26, the last organisation.
    EXPECT_EQ(back.value("C27").toString(), "=SUM(C1:C26)");
    EXPECT_TRUE(back.cell("C27").value("hidden").toBool());
    for (const char* ref : {"A27", "B27", "C27"}) {
        EXPECT_EQ(back.cell(ref).value("fill").toString(), "FFFFFFE1") << ref;
        EXPECT_TRUE(back.cell(ref).value("bold").toBool()) << ref;
    }
    // The totals row stops at the last used column, C.
    EXPECT_TRUE(back.value("D27").isUndefined());
    // Every cell of the count column is centred, header and totals included, while names in B are
    // not.
    for (int r = 1; r <= 27; ++r)
        EXPECT_EQ(back.cell(QStringLiteral("C%1").arg(r)).value("horizontal").toString(), "center") << r;
    EXPECT_NE(back.cell("B2").value("horizontal").toString(), "center");
    EXPECT_EQ(back.sheet(0).value("max_row").toInt(), 27);

    // The same group again on the same day replaces the file.
    nextTable = makeTable({"name", "cnt"}, {{"ГБУЗ 1", "5"}});
    // The same caption on the same day gives the same name, so the old file is replaced: one
    // organisation, totals in row 3, and still a single file in export.
    EXPECT_EQ(ProduceStatisticsReport(env, rsAg, caption), file);
    const ReadBack again(file);
    EXPECT_EQ(again.value("A3").toString(), QStringLiteral("Итого"));
    EXPECT_EQ(again.value("C3").toString(), "=SUM(C1:C2)");
    EXPECT_EQ(exported().size(), 1);
}

TEST_F(ReportsTest, RegistryListColumnsInSheetOrder)
{
    // The result's column order differs from the sheet's; cells are found by name.
    const QStringList columns{"MOName",     "BranchName", "SNILS",    "PolicyOmsNumber", "LastName", "FirstName",
                              "FatherName", "Sex",        "Birthday", "Address",         "Phone",    "StateNumber"};
    // The second row has a null patronymic and a birth date with a time; the third has a district
    // with a leading zero and no birth date.
    nextTable = makeTable(
        columns,
        {{"ГБУЗ «ГП №1»", "Филиал 1", "123-456-789 01", "7755000011112222", "Иванов", "Иван", "Иванович", "М",
          "1950-03-15", "г. Город, ул. Ленина, д. 1", "8 (912) 345-67-89", "12"},
         {"ГБУЗ «ГП №1»", "Филиал 2", "", "", "Петрова", "Анна", nullptr, "Ж", "1987-11-02T10:43:00", "", "", "3"},
         {"ГБУЗ «ГП №2»", "Филиал 1", "", "", "Сидоров", "Пётр", "", "М", "", "", "", "07"}});
    const QString file = ProduceRegistryListExport(env, rsPN);
    EXPECT_EQ(file, exportFile(QStringLiteral("список")));
    EXPECT_EQ(queries, QStringList{RegistryListQuery(rsPN)});

    const ReadBack back(file);
    ASSERT_TRUE(back.valid());
    // Sheet order is number, organisation, branch, district, SNILS, policy, the three names, birth
    // date, sex, address and phone; only the number is a numeric cell, the rest are text.
    const QStringList expected{"1",
                               "ГБУЗ «ГП №1»",
                               "Филиал 1",
                               "12",
                               "123-456-789 01",
                               "7755000011112222",
                               "Иванов",
                               "Иван",
                               "Иванович",
                               "15.03.1950",
                               "М",
                               "г. Город, ул. Ленина, д. 1",
                               "8 (912) 345-67-89"};
    for (int c = 0; c < expected.size(); ++c) {
        const QString ref = ColumnLetters(c + 1) + u'2';
        EXPECT_EQ(back.value(ref).toVariant().toString(), expected[c]) << ref.toStdString();
        EXPECT_EQ(back.cell(ref).value("type").toString(), c == 0 ? "n" : "s") << ref.toStdString();
    }
    EXPECT_EQ(back.value("J3").toString(), "02.11.1987"); // date only, from a value with a time
    EXPECT_EQ(back.value("D4").toString(), "07");         // the district as the server sends it
    EXPECT_TRUE(back.value("J4").isUndefined());          // an empty birth date leaves the cell empty
    EXPECT_EQ(back.value("A4").toInt(), 3);
    EXPECT_EQ(back.value("A1").toString(), QStringLiteral("№ п/п")); // the template's header stays
    EXPECT_EQ(back.value("M1").toString(), QStringLiteral("Телефон"));
}

TEST_F(ReportsTest, RegistryListContinuesOnSheetsWithTheHeader)
{
    std::vector<std::vector<const char*>> rows;
    const char* names[] = {"А1", "А2", "А3", "А4", "А5", "А6", "А7"};
    for (const char* n : names)
        rows.push_back({"ГБУЗ 1", "Филиал", n, "1950-01-01", "1"});
    nextTable = makeTable({"MOName", "BranchName", "LastName", "Birthday", "StateNumber"}, rows);
    env.sheetRowLimit = 4; // header and three rows per sheet
    const QString file = ProduceRegistryListExport(env, rsPN);
    const ReadBack back(file);
    // Seven people at three per sheet fill sheets of three, three and one, so max_row is 4, 4 and
    // 2 with the header repeated in row 1 of each.
    ASSERT_EQ(back.sheetCount(), 3);
    int number = 0;
    for (int s = 0; s < 3; ++s) {
        EXPECT_EQ(back.value("B1", s).toString(), QStringLiteral("Медицинская организация")) << s;
        EXPECT_EQ(back.sheet(s).value("max_row").toInt(), s < 2 ? 4 : 2) << s;
        for (int r = 2; r <= back.sheet(s).value("max_row").toInt(); ++r) {
            ++number;
            // Numbering carries on across sheets, and column G holds each last name in order.
            EXPECT_EQ(back.value(QStringLiteral("A%1").arg(r), s).toInt(), number);
            EXPECT_EQ(back.value(QStringLiteral("G%1").arg(r), s).toString(), QString::fromUtf8(names[number - 1]));
        }
    }
    EXPECT_EQ(number, 7);
    // A continuation sheet takes the first sheet's name with its count in brackets.
    EXPECT_EQ(back.sheet(1).value("name").toString(), QStringLiteral("Лист1 (2)"));
}

TEST_F(ReportsTest, UnreadableBirthDateStopsTheExportWithoutAFile)
{
    // The second birth date cannot be read as a date, so the export throws even though the first
    // row was fine, and no file is left in export.
    nextTable =
        makeTable({"MOName", "LastName", "Birthday"},
                  {{"ГБУЗ 1", "Иванов", "1950-03-15"}, {"ГБУЗ 1", "Петров", "31.02.1950"}, {"ГБУЗ 1", "Сидоров", ""}});
    EXPECT_THROW(ProduceRegistryListExport(env, rsPN), ConversionError);
    EXPECT_TRUE(exported().isEmpty());
}

TEST_F(ReportsTest, UsageSheetHoldsDates)
{
    nextTable = makeTable({"MOName", "DataTime"},
                          {{"ГБУЗ «ГП №1»", "2026-12-14"}, {"ГБУЗ «ГП №2»", ""}, {"ГБУЗ «ГП №3»", "вчера"}});
    // The usage report has its own base name, so the list export of the same day keeps its file.
    const QString file = ProduceUsageReport(env);
    // A name of its own: the list export of the same day keeps its file.
    EXPECT_EQ(file, exportFile(QStringLiteral("работа")));
    EXPECT_EQ(queries, QStringList{UsageQuery()});
    const ReadBack back(file);
    ASSERT_TRUE(back.valid());
    EXPECT_EQ(back.value("A2").toInt(), 1);
    EXPECT_EQ(back.value("B2").toString(), QStringLiteral("ГБУЗ «ГП №1»"));
    // A readable date becomes a date cell formatted DD.MM.YYYY.
    EXPECT_EQ(back.value("C2").toString(), "2026-12-14T00:00:00");
    EXPECT_EQ(back.cell("C2").value("type").toString(), "d");
    EXPECT_EQ(back.cell("C2").value("format").toString(), "DD.MM.YYYY");
    // Empty and unreadable texts are day 0, which openpyxl reads as a bare time of day.
    EXPECT_EQ(back.value("C3").toString(), "00:00:00");
    EXPECT_EQ(back.cell("C3").value("type").toString(), "d");
    EXPECT_EQ(back.value("C4").toString(), "00:00:00");
    // The template's header stays in row 1.
    EXPECT_EQ(back.value("C1").toString(), QStringLiteral("Дата входа"));
}

} // namespace
