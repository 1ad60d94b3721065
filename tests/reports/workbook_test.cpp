// The workbook layer: opening templates, cell values and looks, header edits, streaming of rows,
// continuation sheets and safe saving, checked by reading the files back with openpyxl.
#include "Workbook.h"
#include "WorkbookCheck.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace velka;
using velka::test::ReadBack;

namespace {

// Builds a fresh template with MakeFixture in a per-test temporary folder, and every save goes
// into that same folder.
class WorkbookTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_template = path(QStringLiteral("template.xlsx"));
        velka::test::MakeFixture(m_template);
    }
    QString path(const QString& name) const { return m_dir.filePath(name); }
    // Uses EXPECT rather than ASSERT because the helper returns a value; callers ASSERT on the
    // returned pointer before using it.
    std::unique_ptr<Workbook> openFixture()
    {
        QString error;
        auto book = Workbook::open(m_template, &error);
        EXPECT_TRUE(book) << error.toStdString();
        return book;
    }
    // Saves and reads back; fails the test when the save fails.
    ReadBack saveAndRead(Workbook& book, const QString& name = QStringLiteral("out.xlsx"))
    {
        QString error;
        EXPECT_TRUE(book.saveAs(path(name), &error)) << error.toStdString();
        ReadBack back(path(name));
        EXPECT_TRUE(back.valid());
        EXPECT_TRUE(back.root().value(u"crc_ok").toBool());
        return back;
    }

    QTemporaryDir m_dir;
    QString m_template;
};

// One input that Workbook::open must refuse: a fixture variant, raw bytes, or no file at all.
struct BadTemplate {
    const char* name;
    const char* kind; // fixture kind, or a literal content for a plain file; null for no file
    bool fixture;
};

class WorkbookOpenTest : public WorkbookTest, public ::testing::WithParamInterface<BadTemplate> {};

TEST_P(WorkbookOpenTest, RefusesWhatIsNoWorkbookWithAReason)
{
    const BadTemplate& c = GetParam();
    const QString file = path(QStringLiteral("bad.xlsx"));
    // With fixture false and kind null nothing is written, so the missing case opens a path that
    // does not exist; an empty kind writes a zero-byte file.
    if (c.fixture) {
        velka::test::MakeFixture(file, QString::fromLatin1(c.kind));
    } else if (c.kind) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.kind);
    }
    QString error;
    // Each refusal must come with a non-empty reason, not just a null book.
    EXPECT_EQ(Workbook::open(file, &error), nullptr);
    EXPECT_FALSE(error.isEmpty());
}

// The lambda names each instance after its case, so a failure is reported under names such as
// missing or empty.
INSTANTIATE_TEST_SUITE_P(Cases, WorkbookOpenTest,
                         ::testing::Values(BadTemplate{"missing", nullptr, false}, BadTemplate{"empty", "", false},
                                           BadTemplate{"text", "name;count\n", false},
                                           BadTemplate{"zip_without_sheets", "no-sheet", true},
                                           BadTemplate{"first_sheet_is_a_chart", "chart-first", true},
                                           BadTemplate{"sheet_without_data", "no-sheet-data", true}),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST_F(WorkbookTest, ValuesKeepTheirTypes)
{
    auto book = openFixture();
    ASSERT_TRUE(book);
    // The workbook numbers sheets from 1 while ReadBack numbers them from 0, so sheet(1) here is
    // back.sheet(0) after saving.
    Worksheet& s = *book->sheet(1);
    // Rows are filled top down: a row is final once a later one starts.
    s.setNumber(2, 1, 1);
    s.setText(2, 2, QStringLiteral("ГБУЗ «Поликлиника №1» & <филиал>"));
    s.setDateTime(2, 3, 45000.0); // 2023-03-15; column C has no date format of its own
    s.setNumber(2, 4, 1234567);   // column D carries "#,##0" in Courier New
    // A value past the 32-bit range checks that integers are not narrowed; it is compared as a
    // double.
    s.setNumber(3, 1, -9000000000LL);
    s.setText(3, 2, QStringLiteral("  с пробелами  "));
    s.setDateTime(3, 3, 45000.75); // with a time of day
    s.setText(4, 2, QStringLiteral("две\nстроки"));
    s.setFormula(4, 4, QStringLiteral("=SUM(D2:D3)"));

    const ReadBack back = saveAndRead(*book);
    EXPECT_EQ(back.value("A2").toInt(), 1);
    EXPECT_EQ(back.cell("A2").value("type").toString(), "n");
    EXPECT_EQ(back.value("A3").toDouble(), -9000000000.0);
    EXPECT_EQ(back.value("B2").toString(), QStringLiteral("ГБУЗ «Поликлиника №1» & <филиал>"));
    EXPECT_EQ(back.cell("B2").value("type").toString(), "s");
    EXPECT_EQ(back.value("B3").toString(), QStringLiteral("  с пробелами  "));
    EXPECT_EQ(back.value("B4").toString(), QStringLiteral("две\nстроки"));
    EXPECT_EQ(back.value("C2").toString(), "2023-03-15T00:00:00");
    EXPECT_EQ(back.cell("C2").value("type").toString(), "d");
    // The date gets a DD.MM.YYYY format because its column supplies none.
    EXPECT_EQ(back.cell("C2").value("format").toString(), "DD.MM.YYYY");
    // 0.75 of a day is 18 hours, hence 18:00:00 on the same date.
    EXPECT_EQ(back.value("C3").toString(), "2023-03-15T18:00:00");
    EXPECT_EQ(back.value("D4").toString(), "=SUM(D2:D3)");
    EXPECT_EQ(back.cell("D4").value("type").toString(), "f");
    // A new cell takes its column's format, as in a spreadsheet program.
    EXPECT_EQ(back.cell("D2").value("format").toString(), "#,##0");
    EXPECT_EQ(back.cell("D2").value("font").toString(), "Courier New");
    // A2 falls back to the default font.
    EXPECT_EQ(back.cell("A2").value("font").toString(), "Calibri");
}

TEST_F(WorkbookTest, TemplateOutsideTheEditsSurvives)
{
    auto book = openFixture();
    ASSERT_TRUE(book);
    book->sheet(1)->setNumber(2, 1, 7);
    const ReadBack back = saveAndRead(*book);

    // The template's second sheet must still be there after editing only the first.
    ASSERT_EQ(back.sheetCount(), 2);
    // Header captions from the shared strings, with their look.
    EXPECT_EQ(back.value("B1").toString(), QStringLiteral("Организация"));
    EXPECT_EQ(back.cell("B1").value("font").toString(), "Times New Roman");
    EXPECT_TRUE(back.cell("B1").value("bold").toBool());
    EXPECT_EQ(back.cell("B1").value("fill").toString(), "FFC0C0C0");
    EXPECT_EQ(back.value("E1").toString(), "=COUNTA(A1:D1)");
    const QJsonObject first = back.sheet(0);
    EXPECT_EQ(first.value("widths").toObject().value("B").toDouble(), 41.0);
    EXPECT_EQ(first.value("orientation").toString(), "landscape");
    EXPECT_EQ(first.value("print_titles").toString(), "$1:$1");
    // The other sheet is copied through untouched.
    EXPECT_EQ(back.sheet(1).value("name").toString(), QStringLiteral("Справка"));
    EXPECT_EQ(back.value("A1", 1).toString(), QStringLiteral("Ответ"));
    EXPECT_EQ(back.value("B1", 1).toInt(), 42);
    EXPECT_EQ(back.sheet(1).value("merged").toArray().at(0).toString(), "A2:B2");
    // The calculation chain would name cells by their old places: it is left for the program to rebuild.
    EXPECT_FALSE(back.entries().contains("xl/calcChain.xml"));
    EXPECT_TRUE(back.entries().contains("xl/sharedStrings.xml"));
}

TEST_F(WorkbookTest, LookChangesDeriveNewFormatsAndKeepTheRest)
{
    auto book = openFixture();
    ASSERT_TRUE(book);
    Worksheet& s = *book->sheet(1);
    s.setHorizontalCentre(1, 1); // a template cell keeps its font and fill
    s.setNumber(2, 1, 5);
    // The fill is read back as ARGB, so 0xFFFFE1 becomes FFFFFFE1 with an opaque alpha byte.
    s.setFill(2, 1, 0xFFFFE1);
    s.setBold(2, 1, true);
    s.setFormulaHidden(2, 1, true);
    s.setNumber(2, 2, 6); // same column format as before, untouched by A2's changes
    // Unbolding B1 derives a format for that cell which keeps Times New Roman.
    s.setBold(1, 2, false);

    const ReadBack back = saveAndRead(*book);
    EXPECT_EQ(back.cell("A1").value("horizontal").toString(), "center");
    EXPECT_EQ(back.cell("A1").value("font").toString(), "Times New Roman");
    EXPECT_EQ(back.cell("A1").value("fill").toString(), "FFC0C0C0");
    EXPECT_EQ(back.cell("A2").value("fill").toString(), "FFFFFFE1");
    EXPECT_TRUE(back.cell("A2").value("bold").toBool());
    EXPECT_TRUE(back.cell("A2").value("hidden").toBool());
    EXPECT_FALSE(back.cell("B2").value("bold").toBool());
    EXPECT_TRUE(back.cell("B2").value("fill").isNull());
    EXPECT_FALSE(back.cell("B1").value("bold").toBool());
    EXPECT_EQ(back.cell("B1").value("font").toString(), "Times New Roman");
    EXPECT_TRUE(back.cell("C1").value("bold").toBool()); // the shared header format is unchanged
}

TEST_F(WorkbookTest, DeletingCellsAndColumnsShiftsLeft)
{
    {
        auto book = openFixture();
        ASSERT_TRUE(book);
        // Deleting C1 pulls D1 and E1 one place left, leaving four used columns, while the column
        // widths do not move.
        book->sheet(1)->deleteCell(1, 3);
        EXPECT_EQ(book->sheet(1)->usedColumnCount(), 4);
        const ReadBack back = saveAndRead(*book);
        EXPECT_EQ(back.value("C1").toString(), QStringLiteral("Количество"));
        EXPECT_EQ(back.value("D1").toString(), "=COUNTA(A1:D1)");
        EXPECT_TRUE(back.value("E1").isUndefined());
        EXPECT_EQ(back.sheet(0).value("widths").toObject().value("C").toDouble(), 12.0); // widths stay
    }
    {
        auto book = openFixture();
        ASSERT_TRUE(book);
        // Deleting the whole of column B moves cells and widths alike: old C (12) becomes B and
        // old D (19) becomes C, and the used width falls from 5 to 4.
        book->sheet(1)->deleteColumn(2);
        const ReadBack back = saveAndRead(*book, QStringLiteral("column.xlsx"));
        EXPECT_EQ(back.value("B1").toString(), QStringLiteral("Код"));
        const QJsonObject widths = back.sheet(0).value("widths").toObject();
        EXPECT_EQ(widths.value("B").toDouble(), 12.0);
        EXPECT_EQ(widths.value("C").toDouble(), 19.0);
        EXPECT_EQ(back.sheet(0).value("max_column").toInt(), 4);
    }
}

TEST_F(WorkbookTest, WrittenRowsAreFinalWhileHeaderAndLastRowStayOpen)
{
    auto book = openFixture();
    ASSERT_TRUE(book);
    Worksheet& s = *book->sheet(1);
    // Enough text to cross many compression chunks.
    const int rows = 6000;
    const std::string text(40, 'x');
    // Each new row makes the one before it final, so after the loop rows 2 to 5999 are fixed and
    // only row 6000 and the header can still change.
    for (int r = 2; r <= rows; ++r) {
        s.setNumber(r, 1, r - 1);
        s.setText(r, 2, text);
        s.setText(r, 3, std::to_string(r));
    }
    EXPECT_EQ(s.lastFinalRow(), rows - 1);
    // A final row cannot be rewritten, restyled or shifted by a column deletion; each attempt
    // throws std::logic_error.
    EXPECT_THROW(s.setNumber(rows - 1, 1, 0), std::logic_error);
    EXPECT_THROW(s.setBold(2, 1, true), std::logic_error);
    EXPECT_THROW(s.deleteColumn(1), std::logic_error);
    s.setText(1, 1, QStringLiteral("Номер")); // the header is still open
    s.setBold(rows, 3, true);                 // so is the last row
    EXPECT_EQ(s.usedRowCount(), rows);
    // Five columns: A to C written here, plus the template's header running to E.
    EXPECT_EQ(s.usedColumnCount(), 5);

    const ReadBack back = saveAndRead(*book);
    EXPECT_EQ(back.value("A1").toString(), QStringLiteral("Номер"));
    EXPECT_EQ(back.sheet(0).value("max_row").toInt(), rows);
    // Samples spread across the file check that rows written early, midway and last all survived
    // the streaming.
    for (int r : {2, 1000, 3333, rows})
        EXPECT_EQ(back.value(QStringLiteral("C%1").arg(r)).toString(), QString::number(r)) << r;
    EXPECT_EQ(back.value(QStringLiteral("A%1").arg(rows)).toInt(), rows - 1);
    EXPECT_TRUE(back.cell(QStringLiteral("C%1").arg(rows)).value("bold").toBool());
}

TEST_F(WorkbookTest, CellsOutsideTheSheetAreRefused)
{
    auto book = openFixture();
    ASSERT_TRUE(book);
    Worksheet& s = *book->sheet(1);
    // Rows and columns are 1-based and bounded by kMaxRows and kMaxColumns; row 0 and anything
    // past either limit throw std::out_of_range.
    EXPECT_THROW(s.setNumber(Worksheet::kMaxRows + 1, 1, 1), std::out_of_range);
    EXPECT_THROW(s.setNumber(2, Worksheet::kMaxColumns + 1, 1), std::out_of_range);
    EXPECT_THROW(s.setNumber(0, 1, 1), std::out_of_range);
    // The very last cell is accepted and stretches the used range to the full limits.
    s.setNumber(Worksheet::kMaxRows, Worksheet::kMaxColumns, 1);
    EXPECT_EQ(s.usedRowCount(), Worksheet::kMaxRows);
    EXPECT_EQ(s.usedColumnCount(), Worksheet::kMaxColumns);
}

TEST_F(WorkbookTest, AddedSheetRepeatsTheHeaderAndLayout)
{
    auto book = openFixture();
    ASSERT_TRUE(book);
    Worksheet& first = *book->sheet(1);
    // The copies are taken after C1 was deleted, so they inherit the shifted header.
    first.deleteCell(1, 3);
    first.setNumber(2, 1, 1);
    // Each copy is named after the first sheet with a running number in brackets, and keeps its
    // widths and print titles.
    Worksheet& second = book->addSheetLike(first);
    second.setNumber(2, 1, 2);
    Worksheet& third = book->addSheetLike(first);
    third.setNumber(2, 1, 3);
    // book->sheetCount() gives 3 while the saved file holds four sheets, with the template's
    // Справка sheet at file index 1 and the copies at 2 and 3.
    EXPECT_EQ(book->sheetCount(), 3);

    const ReadBack back = saveAndRead(*book);
    ASSERT_EQ(back.sheetCount(), 4);
    EXPECT_EQ(back.sheet(2).value("name").toString(), QStringLiteral("Данные (2)"));
    EXPECT_EQ(back.sheet(3).value("name").toString(), QStringLiteral("Данные (3)"));
    for (int i : {2, 3}) {
        EXPECT_EQ(back.value("C1", i).toString(), QStringLiteral("Количество")) << i;
        EXPECT_EQ(back.cell("C1", i).value("font").toString(), "Times New Roman") << i;
        EXPECT_EQ(back.value("A2", i).toInt(), i) << i;
        EXPECT_EQ(back.sheet(i).value("widths").toObject().value("B").toDouble(), 41.0) << i;
        EXPECT_EQ(back.sheet(i).value("print_titles").toString(), "$1:$1") << i;
    }
    // Setting A2 on the copies leaves the first sheet's own A2 at 1.
    EXPECT_EQ(back.value("A2", 0).toInt(), 1);
}

TEST_F(WorkbookTest, SaveReplacesAFileAndAFailedSaveLeavesNothingBehind)
{
    // The older file holds plain text, so reading back 11 shows that saveAs replaced it.
    const QString out = path(QStringLiteral("report.xlsx"));
    {
        QFile old(out);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("an older report");
    }
    auto book = openFixture();
    ASSERT_TRUE(book);
    book->sheet(1)->setNumber(2, 1, 11);
    ASSERT_TRUE(book->saveAs(out));
    EXPECT_EQ(ReadBack(out).value("A2").toInt(), 11);

    // A folder that does not exist: an error naming the file, and nothing written.
    QString error;
    const QString nowhere = path(QStringLiteral("missing/report.xlsx"));
    EXPECT_FALSE(book->saveAs(nowhere, &error));
    EXPECT_TRUE(error.contains(QDir::toNativeSeparators(nowhere))) << error.toStdString();
    // No file appears at the failed path.
    EXPECT_FALSE(QFile::exists(nowhere));
}

TEST_F(WorkbookTest, FailedSaveKeepsTheOlderFile)
{
    const QString folder = path(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString out = folder + QStringLiteral("/report.xlsx");
    {
        QFile old(out);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("an older report");
    }
    // A folder nothing can be written into: by mode for a user, immutable for the superuser.
    const bool root = geteuid() == 0;
    if (root) {
        if (QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), folder}) != 0)
            GTEST_SKIP() << "chattr +i is not available here";
    } else {
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
    auto book = openFixture();
    ASSERT_TRUE(book);
    book->sheet(1)->setNumber(2, 1, 1);
    QString error;
    const bool saved = book->saveAs(out, &error);
    // The folder is made writable again before any check, so a failing expectation cannot leave it
    // locked when the temporary folder is removed.
    if (root)
        QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), folder});
    else
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_FALSE(saved);
    EXPECT_FALSE(error.isEmpty());
    QFile old(out);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "an older report");
    // Listing hidden files too catches any temporary left by the save; only the older report may
    // remain.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("report.xlsx")});
}

} // namespace
