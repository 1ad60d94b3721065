// The patient list's model and grid over hand-built result tables: display rules, colours and
// striping, sorting (by header and by the arrow keys through the hidden columns), the ID lookup of
// the search, the width rule, hints and key routing.
#include "ListTables.h"
#include "PatientGridView.h"
#include "PatientTableModel.h"

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace velka;
using velka::test::MakeList;
using velka::test::Patient;

namespace {

// Builds result tables by hand with MakeList and loads them, through setTable, into a bare
// PatientTableModel or into the model owned by a PatientGridView. The tests then read back what
// the model reports per role, how sort, viewRowOfId, tableRow and columnMeans behave, and what the
// grid does on keys and clicks. Each setTable replaces the rows of the previous one. The GridSort
// fixture shows the grid, loads three rows out of ID order, sizes the columns and makes row 0
// current, so every grid test starts from the loaded order with lcID reported as the sort column.
// columnTexts reads one column top to bottom in view order, which is how sort results are
// compared.
std::vector<QString> columnTexts(const PatientTableModel& m, int column)
{
    std::vector<QString> out;
    for (int r = 0; r < m.rowCount(); ++r)
        out.push_back(m.index(r, column).data().toString());
    return out;
}

TEST(PatientTableModel, PassesTheItemModelTesterThroughLoadsAndSorts)
{
    PatientTableModel model;
    // In Fatal mode the tester checks the model's invariants on each signal it emits, and any
    // breach ends the test instead of only being logged.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Only the second row fills first name, birthday and the Diff mark, so rows with default
    // fields are sorted alongside a full one.
    model.setTable(MakeList({{"1", "ИВАНОВ"}, {"2", "АБРАМОВ", "ПЕТР", "1961-01-01", "1"}, {"3", "ЯКОВЛЕВ"}}));
    model.sort(lcLastName, Qt::AscendingOrder);
    model.sort(lcLastName, Qt::DescendingOrder);
    model.sort(lcID, Qt::AscendingOrder);
    // Both ways of emptying the model must pass the tester. The empty table still shows one blank
    // row, as EmptyResultShowsOneEmptyRowAndEveryColumn checks, while nullptr leaves zero rows.
    model.setTable(MakeList({}));
    model.setTable(nullptr);
    EXPECT_EQ(model.rowCount(), 0);
}

// One display rule per case: the column under test, the raw cell text as the server returns it,
// and the DisplayRole string expected; name becomes the test name suffix.
struct DisplayCase {
    const char* name;
    int column;
    std::string cell;
    QString shown;
};

class Display : public testing::TestWithParam<DisplayCase> {};

TEST_P(Display, ShowsTheCellByItsColumnRule)
{
    const DisplayCase& c = GetParam();
    Patient p{"1", "ИВАНОВ"};
    (c.column == lcBirthday ? p.birthday : p.address) = c.cell;
    PatientTableModel model;
    model.setTable(MakeList({p}));
    EXPECT_EQ(model.index(0, c.column).data().toString(), c.shown);
}

// "1899-12-30" is expected to show as empty like a missing date. Each control character becomes
// one blank, so "\r\n" gives two. The 300-character address is cut to its first 255.
INSTANTIATE_TEST_SUITE_P(
    Cases, Display,
    testing::Values(DisplayCase{"IsoDate", lcBirthday, "1950-03-14", "14.03.1950"},
                    DisplayCase{"IsoDateTimeShowsTheDateOnly", lcBirthday, "1950-03-14T10:43:00", "14.03.1950"},
                    DisplayCase{"ZeroDateIsEmpty", lcBirthday, "1899-12-30", ""},
                    DisplayCase{"EmptyDate", lcBirthday, "", ""},
                    DisplayCase{"ControlCharactersAsBlanks", lcAddress, "УЛ.\tЛЕНИНА\r\n1", "УЛ. ЛЕНИНА  1"},
                    DisplayCase{"First255Characters", lcAddress, std::string(300, 'x'), QString(255, u'x')},
                    DisplayCase{"Cyrillic255Characters", lcAddress,
                                [] {
                                    // Builds 300 letters, 600 bytes of UTF-8; expecting 255
                                    // letters shows that the cut counts characters, not bytes.
                                    std::string s;
                                    for (int i = 0; i < 300; ++i)
                                        s += "Ж";
                                    return s;
                                }(),
                                QString(255, u'Ж')}),
    [](const testing::TestParamInfo<DisplayCase>& i) { return std::string(i.param.name); });

TEST(PatientTableModel, HintTextIsTheWholeCell)
{
    PatientTableModel model;
    Patient p{"1", "ИВАНОВ"};
    // FullTextRole is neither cut nor stripped of control characters: 300 letters, the newline and
    // the 13 characters of the second line give 314.
    p.address = std::string(300, 'x') + "\nвторая строка";
    model.setTable(MakeList({p}));
    const QString full = model.index(0, lcAddress).data(PatientTableModel::FullTextRole).toString();
    EXPECT_EQ(full.size(), 300 + 1 + 13);
    EXPECT_TRUE(full.endsWith("\nвторая строка"));
}

TEST(PatientTableModel, EmptyResultShowsOneEmptyRowAndEveryColumn)
{
    PatientTableModel model;
    model.setTable(MakeList({}));
    // dataRowCount counts records (0), while rowCount includes the placeholder row, so the grid
    // keeps its header and columns; tableRow maps that placeholder row to 0.
    EXPECT_EQ(model.dataRowCount(), 0);
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.columnCount(), ListColumnCount);
    EXPECT_EQ(model.index(0, lcLastName).data().toString(), "");
    EXPECT_EQ(model.tableRow(0), 0);
    // Every column, the hidden ones too, shares the width by the length of its name.
    const std::vector<int> means = model.columnMeans();
    EXPECT_EQ(means[lcID], 2);
    EXPECT_EQ(means[lcPolicyOmsNumber], 15);
    EXPECT_EQ(means[lcDiff], 4);
}

TEST(PatientTableModel, BackgroundMarksDiffAndStripesEvenGridRows)
{
    PatientTableModel model;
    model.setTable(MakeList({{"1", "А", "И", "1950-01-01", "0"},
                             {"2", "Б", "И", "1950-01-01", "0"},
                             {"3", "В", "И", "1950-01-01", "1"},
                             {"4", "Г", "И", "1950-01-01", "1"},
                             {"5", "Д", "И", "1950-01-01", "0"}}));
    // Grid row = index + 1, the header being row 0: the first data row is odd (normal background).
    const QVariant expected[] = {QVariant(), PatientTableModel::StripeColor, PatientTableModel::MarkedColor,
                                 PatientTableModel::MarkedColor, QVariant()};
    // Index 1 is grid row 2, so it is striped. Index 3 is grid row 4, also even, but its Diff of 1
    // makes it MarkedColor, so the mark outranks the stripe. Index 2 is marked on an odd grid row.
    // The text column and lcSNILS must agree, since the background belongs to the row.
    for (int r = 0; r < 5; ++r) {
        EXPECT_EQ(model.index(r, lcLastName).data(Qt::BackgroundRole), expected[r]) << r;
        EXPECT_EQ(model.index(r, lcSNILS).data(Qt::BackgroundRole), expected[r]) << r;
    }
}

TEST(PatientGridView, PaintsSelectedRowsInTheirTwoColours)
{
    PatientGridView grid;
    grid.resize(800, 300);
    grid.listModel()->setTable(MakeList({{"1", "А", "И", "1950-01-01", "0"},
                                         {"2", "Б", "И", "1950-01-01", "1"},
                                         {"3", "В", "И", "1950-01-01", "0"},
                                         {"4", "Г", "И", "1950-01-01", "0"}}));
    // Columns must be sized before grabbing, or the lcSex cell could have no width to sample.
    grid.sizeColumns();
    // Grabs the viewport each call so the colour reflects the current selection, and samples one
    // pixel just inside the top-right corner of the row's lcSex cell.
    const auto colourOfRow = [&](int row) {
        const QImage image = grid.viewport()->grab().toImage();
        const QRect cell = grid.visualRect(grid.listModel()->index(row, lcSex));
        return QColor(image.pixel(cell.right() - 2, cell.top() + 1));
    };
    // With row 0 current: row 0 is SelectedColor, row 1 (Diff 1) MarkedColor, and row 3 (grid row
    // 4) StripeColor.
    grid.setCurrentViewRow(0);
    EXPECT_EQ(colourOfRow(0), PatientTableModel::SelectedColor);
    EXPECT_EQ(colourOfRow(1), PatientTableModel::MarkedColor);
    EXPECT_EQ(colourOfRow(3), PatientTableModel::StripeColor);
    // Selecting a marked row gives the combined SelectedMarkedColor. Row 0, now unselected, odd
    // and unmarked, has no model background and shows the palette's Base.
    grid.setCurrentViewRow(1);
    EXPECT_EQ(colourOfRow(1), PatientTableModel::SelectedMarkedColor);
    EXPECT_EQ(colourOfRow(0), grid.palette().color(QPalette::Base));
}

TEST(PatientTableModel, SortsTextByBytesKeepingTheServerOrderOfTies)
{
    PatientTableModel model;
    model.setTable(MakeList({{"1", "ЯКОВЛЕВ"},
                             {"2", "ИВАНОВА"},
                             {"3", "ИВАНОВ"},
                             {"4", "иванов"},
                             {"5", "ИВАНЕНКО"},
                             {"6", "ИВАНОВ"},
                             {"7", "ЁЖИКОВ"},
                             {"8", ""},
                             {"9", "КОНСТАНТИНОПОЛЬСКИЙ"},
                             {"10", "КОНСТАНТИНОВ"},
                             {"11", "КОНСТАНТИН"}}));
    // Binary UTF-8 order, as SQLite's ORDER BY: Ё before А, capitals before small letters. The
    // sort key holds the first sixteen bytes (eight letters here), so "КОНСТАНТ…" is decided by
    // the rest of the text, and "ИВАНОВ" against "ИВАНОВА" by the length.
    model.sort(lcLastName, Qt::AscendingOrder);
    // Traced ascending: the empty surname (8), Ё (7), ИВАНЕНКО (5), ИВАНОВ twice in load order (3,
    // 6), ИВАНОВА (2), the three КОНСТАНТ… by length of the rest (11, 10, 9), ЯКОВЛЕВ (1), and the
    // small-letter иванов (4) last.
    EXPECT_EQ(columnTexts(model, lcID),
              (std::vector<QString>{"8", "7", "5", "3", "6", "2", "11", "10", "9", "1", "4"}));
    model.sort(lcLastName, Qt::DescendingOrder);
    // Descending is not the mirror of ascending: the tied ИВАНОВ rows still come 3 before 6, so
    // ties keep the server order in both directions.
    EXPECT_EQ(columnTexts(model, lcID),
              (std::vector<QString>{"4", "1", "9", "10", "11", "2", "3", "6", "5", "7", "8"}));
}

TEST(PatientTableModel, SortsWholeNumberColumnsByValue)
{
    PatientTableModel model;
    model.setTable(MakeList({{"10", "А"}, {"9", "Б"}, {"100", "В"}, {"-1", "Г"}}));
    model.sort(lcID, Qt::AscendingOrder);
    // By text the order would be "-1", "10", "100", "9"; by value it is -1, 9, 10, 100.
    EXPECT_EQ(columnTexts(model, lcID), (std::vector<QString>{"-1", "9", "10", "100"}));
}

TEST(PatientTableModel, FindsTheRowOfAnIdAfterSorting)
{
    PatientTableModel model;
    // IDs out of order, as a list sorted on the server would bring them.
    model.setTable(MakeList({{"30", "В"}, {"10", "А"}, {"20", "Б"}}));
    // Before any sort the view row is the load position: ID 10 came second, row 1.
    EXPECT_EQ(model.viewRowOfId(10), 1);
    model.sort(lcLastName, Qt::AscendingOrder);
    // After sorting by surname (А, Б, В), ID 10 moves to row 0 and ID 30 to row 2. An ID not in
    // the table gives -1, and after a new setTable the old IDs are gone.
    EXPECT_EQ(model.viewRowOfId(10), 0);
    EXPECT_EQ(model.viewRowOfId(30), 2);
    EXPECT_EQ(model.viewRowOfId(25), -1);
    model.setTable(MakeList({{"1", "Я"}}));
    EXPECT_EQ(model.viewRowOfId(10), -1);
    EXPECT_EQ(model.viewRowOfId(1), 0);
}

TEST(PatientTableModel, MeansCountCharactersOfTheFirstLine)
{
    PatientTableModel model;
    Patient a{"1", "ИВАНОВ", "А"}; // 6 letters, 12 bytes
    a.address = "ЛЕНИНА 1\r\nвторая строка";
    Patient b{"2", "ЛИ", "Б"};
    b.address = "МИРА 2";
    model.setTable(MakeList({a, b}));
    const std::vector<int> means = model.columnMeans();
    // Each mean is the integer average, over the rows, of the character count of a cell's first
    // line, with a floor of 2.
    EXPECT_EQ(means[lcLastName], 4);  // (6 + 2) / 2
    EXPECT_EQ(means[lcFirstName], 2); // 1, raised to 2
    // Only "ЛЕНИНА 1" counts from the first address (8 characters), and "МИРА 2" has 6.
    EXPECT_EQ(means[lcAddress], 7);   // (8 + 6) / 2
    // SNILS and Birthday come out at 10 and 7 though these rows leave them empty, and the hidden
    // lcID gives 0.
    EXPECT_EQ(means[lcSNILS], 10);
    EXPECT_EQ(means[lcBirthday], 7);
    EXPECT_EQ(means[lcID], 0);
    // Widths share the total in proportion to the means: over 10 with a sum of 5, 2 gives 4 and 3
    // gives 6.
    EXPECT_EQ(ListColumnWidths({0, 2, 3}, 10), (std::vector<int>{0, 4, 6}));
    // Each share is rounded down, so 100 over three equal means gives 33 each and the remaining 1
    // is not handed out. All-zero means give zero widths.
    EXPECT_EQ(ListColumnWidths({1, 1, 1}, 100), (std::vector<int>{33, 33, 33}));
    EXPECT_EQ(ListColumnWidths({0, 0}, 100), (std::vector<int>{0, 0}));
}

class GridSort : public testing::Test {
protected:
    void SetUp() override
    {
        grid.resize(900, 300);
        // The grid is shown so key and mouse events reach a laid-out widget with real header
        // sections.
        grid.show();
        grid.listModel()->setTable(MakeList({{"2", "Б"}, {"1", "В"}, {"3", "А"}}));
        grid.sizeColumns();
        grid.setCurrentViewRow(0);
    }
    void press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(&grid, key, mods); }
    int sorted() const { return grid.listModel()->sortColumn(); }
    Qt::SortOrder order() const { return grid.listModel()->sortOrder(); }

    PatientGridView grid;
};

TEST_F(GridSort, ArrowKeysWalkThroughEveryColumnHiddenOnesIncluded)
{
    // After a load sortColumn reports lcID, yet the rows stay in load order 2, 1, 3, so no sort
    // has been applied.
    EXPECT_EQ(sorted(), lcID); // after a load, without any sorting done
    EXPECT_EQ(columnTexts(*grid.listModel(), lcID), (std::vector<QString>{"2", "1", "3"}));
    // Right moves the sort to the next column even though lcPatientId is hidden. Left twice then
    // passes lcID and wraps to the last column, lcDiff, ascending.
    press(Qt::Key_Right);
    EXPECT_EQ(sorted(), lcPatientId);
    press(Qt::Key_Left);
    press(Qt::Key_Left);
    EXPECT_EQ(sorted(), lcDiff);
    EXPECT_EQ(order(), Qt::AscendingOrder);
    // Nine more Left presses from lcDiff land on lcLastName, and the rows follow: А (3), Б (2), В
    // (1).
    for (int i = 0; i < 9; ++i)
        press(Qt::Key_Left);
    EXPECT_EQ(sorted(), lcLastName);
    EXPECT_EQ(columnTexts(*grid.listModel(), lcID), (std::vector<QString>{"3", "2", "1"}));
    press(Qt::Key_Right, Qt::ShiftModifier); // with a modifier the key is the grid's own
    EXPECT_EQ(sorted(), lcLastName);
    // Sorting through hidden columns neither shows them nor hides the visible ones.
    EXPECT_TRUE(grid.isColumnHidden(lcID));
    EXPECT_FALSE(grid.isColumnHidden(lcLastName));
}

TEST_F(GridSort, HeaderClickSortsAscendingThenReversesWithTheMarkAndTheCurrentRecord)
{
    // The current record is checked across both sort orders to show that the current row follows
    // it.
    grid.setCurrentViewRow(1); // ID 1, "В"
    QHeaderView* header = grid.horizontalHeader();
    // Clicks the middle of the section, so the press lands inside it whatever its width.
    const auto click = [&](int section) {
        const QPoint at(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                        header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    };
    click(lcLastName);
    EXPECT_EQ(sorted(), lcLastName);
    EXPECT_EQ(order(), Qt::AscendingOrder);
    EXPECT_EQ(header->sortIndicatorSection(), lcLastName);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
    // Ascending puts В last, so the current row moves to 2 with its record.
    EXPECT_EQ(grid.currentIndex().row(), 2);
    click(lcLastName);
    EXPECT_EQ(order(), Qt::DescendingOrder);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_EQ(grid.currentIndex().row(), 0);
    // В was the second row loaded, and tableRow reports 2 for it.
    EXPECT_EQ(grid.listModel()->tableRow(grid.currentIndex().row()), 2);
    // A click on another column starts again from ascending.
    click(lcSNILS);
    EXPECT_EQ(sorted(), lcSNILS);
    EXPECT_EQ(order(), Qt::AscendingOrder);
}

TEST_F(GridSort, CharactersGoToTheSearchAndEscEnterToTheWindow)
{
    QSignalSpy typed(&grid, &PatientGridView::characterTyped);
    // A key event carrying only text, with key code 0, stands for a typed character. It must come
    // back out as characterTyped with the same text.
    QKeyEvent letter(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("Ж"));
    QCoreApplication::sendEvent(&grid, &letter);
    ASSERT_EQ(typed.count(), 1);
    EXPECT_EQ(typed.at(0).at(0).toString(), "Ж");
    const int row = grid.currentIndex().row();
    // Esc, Return and Enter are left unaccepted so they pass on to the window, and none of them is
    // emitted as a character.
    for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
        QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(&grid, &e);
        EXPECT_FALSE(e.isAccepted()) << key;
    }
    EXPECT_EQ(typed.count(), 1);
    press(Qt::Key_Down);
    // Arrow keys without text are still handled by the grid and move the row.
    EXPECT_EQ(grid.currentIndex().row(), row + 1);
}

TEST_F(GridSort, RightClickOrCtrlClickShowsTheCellOrCaption)
{
    // hintShown carries the full text of a cell on a right click or a Ctrl+left click, and the
    // caption on a right click in the header.
    QSignalSpy hints(&grid, &PatientGridView::hintShown);
    const QRect cell = grid.visualRect(grid.listModel()->index(2, lcLastName));
    QTest::mouseClick(grid.viewport(), Qt::RightButton, Qt::NoModifier, cell.center());
    // Row 0 is Б, since the fixture's rows are in load order Б, В, А.
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::ControlModifier,
                      grid.visualRect(grid.listModel()->index(0, lcLastName)).center());
    QHeaderView* header = grid.horizontalHeader();
    // The click lands 3 pixels into the Д/р section, inside it rather than on its border.
    QTest::mouseClick(header->viewport(), Qt::RightButton, Qt::NoModifier,
                      QPoint(header->sectionViewportPosition(lcBirthday) + 3, header->height() / 2));
    ASSERT_EQ(hints.count(), 3);
    EXPECT_EQ(hints.at(0).at(0).toString(), "А");
    EXPECT_EQ(hints.at(1).at(0).toString(), "Б");
    EXPECT_EQ(hints.at(2).at(0).toString(), "Д/р");
    // A hint click neither moves the current row nor sorts.
    EXPECT_EQ(grid.currentIndex().row(), 0);
    EXPECT_EQ(sorted(), lcID);
}

} // namespace
