// The patient card: its eight lines from directory rows with and without NULLs, and the card page
// in the real main window against the seeded SQLite directory (the identifier bound, the contact
// colour, several rows, a directory that fails) with both copy commands.
#include "DirectoryConnection.h"
#include "EffectClock.h"
#include "ListPage.h"
#include "ListQueries.h"
#include "ListServer.h"
#include "MessageBox.h"
#include "PatientCard.h"
#include "PatientGridView.h"
#include "PatientTableModel.h"
#include "Segments.h"
#include "TfrmMain.h"
#include "uClientApp.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTextBlock>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>

using namespace velka;
using velka::test::ListServer;

namespace {

// Header of every table that directoryRows builds; each row gets one cell per name, in this order
// (24 columns).
const QStringList kCardColumns = {
    "LastName",   "FirstName", "FatherName",  "DocSeries",    "DocNumber",   "SNILS",           "Sex",     "DocType",
    "Birthday",   "UniqueId",  "AddressReal", "DocIssueDate", "DocIssueOrg", "PolicyOmsNumber", "CtrName", "RgName",
    "RegionType", "RjName",    "CtName",      "CityType",     "StName",      "House",           "Flat",    "Phone"};

using Row = std::map<QString, std::optional<QString>>; // a column left out or nullopt is NULL

// Turns Row maps into a ResultTable shaped like a directory answer. A column that is absent or
// holds nullopt becomes an empty cell flagged NULL, so Row{} gives 24 NULL cells. An empty QString
// stays a non-NULL empty cell, which is what EmptySeriesStillBringsItsPrefix relies on.
ResultTablePtr directoryRows(const std::vector<Row>& rows)
{
    auto t = std::make_unique<ResultTable>(kCardColumns);
    for (const Row& row : rows) {
        t->beginRow();
        for (const QString& c : kCardColumns) {
            const auto it = row.find(c);
            const bool null = it == row.end() || !it->second;
            t->appendCell(null ? std::string() : it->second->toStdString(), null);
        }
    }
    return t;
}

// A row with every card column filled; it is the base that with() changes one column at a time.
Row fullRow()
{
    return {{"SNILS", "123-456-789 01"},
            {"LastName", "Иванов"},
            {"FirstName", "Иван"},
            {"FatherName", "Иванович"},
            {"Sex", "М"},
            {"Birthday", "1950-03-14"},
            {"DocType", "Паспорт"},
            {"DocSeries", "5201"},
            {"DocNumber", "123456"},
            {"DocIssueOrg", "ОВД Центрального района"},
            {"DocIssueDate", "2010-05-01"},
            {"PolicyOmsNumber", "5500000000000001"},
            {"CtrName", "РОССИЯ"},
            {"CityType", "г"},
            {"CtName", "Омск"},
            {"RgName", "Омская"},
            {"RegionType", "обл"},
            {"StName", "Ленина"},
            {"House", "1"},
            {"Flat", "2"},
            {"Phone", "81234567890 (мобильный), 123456 (домашний)"},
            {"UniqueId", "u-1"},
            {"RjName", "Центральный"}};
}

// Takes the row by value and returns the changed copy, so calls nest as with(with(fullRow(), ...),
// ...). Passing nullopt makes the column NULL, while "" keeps it present but empty.
Row with(Row row, const QString& column, std::optional<QString> value)
{
    row[column] = std::move(value);
    return row;
}

// One CardLines parameter; name becomes the gtest name through the lambda at the end of
// INSTANTIATE_TEST_SUITE_P, so each name must be unique and made of letters and digits.
struct LinesCase {
    const char* name;
    Row row;
    int line; // 1-based
    QString expected;
};

class CardLines : public testing::TestWithParam<LinesCase> {};

TEST_P(CardLines, ReadTheDirectoryRow)
{
    // A table with the single given row; PatientCardLines reads row 1, since ResultTable rows are
    // counted from 1.
    const ResultTablePtr t = directoryRows({GetParam().row});
    const QStringList lines = PatientCardLines(*t, 1);
    // The card always has CardLineCount lines, even for an all-NULL row, so the size is checked
    // before the line is indexed.
    ASSERT_EQ(lines.size(), CardLineCount);
    EXPECT_EQ(lines[GetParam().line - 1], GetParam().expected);
}

// The expected texts fix the formatting. Birthday is rewritten as day.month.year, and the issue
// date keeps its ISO form but drops a midnight time. A NULL field leaves its line's prefix in
// place, except the name line, which becomes empty, and the contacts line, which falls back to a
// fixed text.
INSTANTIATE_TEST_SUITE_P(
    Cases, CardLines,
    testing::Values(
        LinesCase{"Snils", fullRow(), 1, "СНИЛС: 123-456-789 01"},
        LinesCase{"Name", fullRow(), 2, "Иванов Иван Иванович"}, LinesCase{"Sex", fullRow(), 3, "Пол: М"},
        LinesCase{"Birthday", fullRow(), 4, "Дата рождения: 14.03.1950"},
        LinesCase{"Document", fullRow(), 5, "Документ: Паспорт, 5201 123456, выдан ОВД Центрального района 2010-05-01"},
        LinesCase{"Policy", fullRow(), 6, "Полис ОМС: 5500000000000001"},
        LinesCase{"AddressCountryCapitalisedOnce", fullRow(), 7,
                  "Адрес: Россия, г. Омск, Омская обл, Ленина д. 1 кв. 2"},
        LinesCase{"Contacts", fullRow(), 8, "Контактные данные: +7 123 456 78 90 (мобильный), 12-34-56 (домашний)"},
        LinesCase{"DocumentWithoutSeries", with(fullRow(), "DocSeries", std::nullopt), 5,
                  "Документ: Паспорт 123456, выдан ОВД Центрального района 2010-05-01"},
        LinesCase{"DocumentWithoutIssueDateEndsWithTheBlank", with(fullRow(), "DocIssueDate", std::nullopt), 5,
                  "Документ: Паспорт, 5201 123456, выдан ОВД Центрального района "},
        LinesCase{"EmptySeriesStillBringsItsPrefix", with(fullRow(), "DocSeries", ""), 5,
                  "Документ: Паспорт,  123456, выдан ОВД Центрального района 2010-05-01"},
        LinesCase{"IssueDateWithTime", with(fullRow(), "DocIssueDate", "2010-05-01 10:20:30.000"), 5,
                  "Документ: Паспорт, 5201 123456, выдан ОВД Центрального района 2010-05-01T10:20:30"},
        LinesCase{"IssueDateAtMidnight", with(fullRow(), "DocIssueDate", "2010-05-01T00:00:00"), 5,
                  "Документ: Паспорт, 5201 123456, выдан ОВД Центрального района 2010-05-01"},
        LinesCase{"BirthdayWithTime", with(fullRow(), "Birthday", "1950-03-14T00:00:00"), 4,
                  "Дата рождения: 14.03.1950"},
        LinesCase{"NoPatronymic", with(fullRow(), "FatherName", std::nullopt), 2, "Иванов Иван"},
        LinesCase{"AddressWithoutStreetAndFlat", with(with(fullRow(), "StName", std::nullopt), "Flat", std::nullopt), 7,
                  "Адрес: Россия, г. Омск, Омская обл д. 1"},
        LinesCase{"NoPhones", with(fullRow(), "Phone", std::nullopt), 8, "Контактные данные: отсутствуют"},
        LinesCase{"AllNullSnils", Row{}, 1, "СНИЛС: "}, LinesCase{"AllNullName", Row{}, 2, ""},
        LinesCase{"AllNullSex", Row{}, 3, "Пол: "}, LinesCase{"AllNullBirthday", Row{}, 4, "Дата рождения: "},
        LinesCase{"AllNullDocument", Row{}, 5, "Документ:  "}, LinesCase{"AllNullAddress", Row{}, 7, "Адрес: "},
        LinesCase{"AllNullContacts", Row{}, 8, "Контактные данные: отсутствуют"}),
    [](const testing::TestParamInfo<LinesCase>& i) { return std::string(i.param.name); });

// The clipboard text is the label text, then ": ", then the label's tooltip.
TEST(GroupCaption, CopiesCaptionAndCodeList)
{
    QLabel caption(QStringLiteral("Артериальная гипертония"));
    caption.setToolTip(QStringLiteral("I10, I11"));
    EXPECT_EQ(GroupCaptionClipboardText(&caption), "Артериальная гипертония: I10, I11");
}

// Runs the card page inside the main window that ListWindowTest provides. Directory queries pass
// through a hook that records the SQL and the bound values before forwarding them to a
// DirectoryConnection on the fixture's SQLite directory file. Error messages are collected in
// errors.
class CardPage : public velka::test::ListWindowTest {
protected:
    void SetUp() override
    {
        ListWindowTest::SetUp();
        // A fatal failure in the base SetUp means there is no usable window or server, so the
        // hooks are not installed.
        if (HasFatalFailure())
            return;
        directory = std::make_unique<DirectoryConnection>("sqlite:" + server().fixture().directoryPath());
        // sent and bound grow by one entry per directory query; tests compare them with what the
        // card should have asked.
        SetDirectoryQueryHook([this](const QString& sql, const QVariantList& values) {
            sent << sql;
            bound << values;
            return directory->query(sql, values);
        });
        SetMessageHook([this](const QString& text, bool isError) {
            if (isError)
                errors << text;
        });
        // Loads the rsPN list with no condition, so the grid has patients to choose as the current
        // row.
        LoadPatientList(rsPN, QString(), true);
    }
    void TearDown() override
    {
        // Both hooks capture this, so they are cleared before the fixture goes away; a later query
        // or message would otherwise call into a destroyed fixture.
        SetMessageHook({});
        SetDirectoryQueryHook({});
        ListWindowTest::TearDown();
        directory.reset();
    }

    QTextEdit* view() const { return ListCard()->mInfo; }
    // Splitting an empty document still yields one empty element, so an empty card has one line,
    // not zero.
    QStringList shownLines() const { return view()->toPlainText().split(u'\n'); }
    QString listCell(int viewRow, int column) const
    {
        // Reads through the grid's model at a view row, that is, in the order the grid shows the
        // patients.
        return ListGrid()->listModel()->index(viewRow, column).data().toString();
    }

    std::unique_ptr<DirectoryConnection> directory;
    QStringList sent;
    QList<QVariantList> bound;
    QStringList errors;
};

TEST_F(CardPage, ShowsThePatientOfTheCurrentRowFromTheDirectory)
{
    // Row 7 becomes current before the panel opens. The card must send exactly one CardQuery,
    // bound to that row's PatientId.
    ListGrid()->setCurrentViewRow(7);
    const QString patientId = listCell(7, lcPatientId);
    ShowPanel(pnInfo);
    ASSERT_EQ(sent, QStringList{CardQuery()});
    EXPECT_EQ(bound, QList<QVariantList>{{patientId}});

    // Read the same person straight from the directory file.
    auto db = QSqlDatabase::addDatabase("QSQLITE", "card-check");
    db.setDatabaseName(server().fixture().directoryPath());
    ASSERT_TRUE(db.open());
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec("SELECT SNILS, LastName, FirstName, FatherName FROM T_PATIENT WHERE PatientID = " + patientId));
    ASSERT_TRUE(q.next()) << patientId.toStdString();
    // The name is assembled the way the card line should be: the patronymic is appended only when
    // it is not NULL.
    QStringList name{q.value(1).toString(), q.value(2).toString()};
    if (!q.value(3).isNull())
        name << q.value(3).toString();
    const QStringList lines = shownLines();
    ASSERT_EQ(lines.size(), CardLineCount);
    EXPECT_EQ(lines[0], "СНИЛС: " + q.value(0).toString());
    EXPECT_EQ(lines[1], name.join(' '));
    EXPECT_TRUE(lines[7].startsWith("Контактные данные: "));
    // The query and both handles are released before removeDatabase; Qt warns and keeps the
    // connection while anything still refers to it.
    q = QSqlQuery();
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase("card-check");

    // Only the contact line is in the contact colour.
    const QTextDocument* doc = view()->document();
    // The first fragment of each block gives that block's colour; only the last block, the contact
    // line, may use CardContactColor.
    for (int b = 0; b < doc->blockCount(); ++b) {
        const QTextBlock block = doc->findBlockByNumber(b);
        const QColor colour = block.begin().fragment().charFormat().foreground().color();
        EXPECT_EQ(colour == CardContactColor, b == CardLineCount - 1) << b;
    }
    // After filling, the cursor is back at the start and painting is enabled again.
    EXPECT_EQ(view()->textCursor().position(), 0);
    EXPECT_TRUE(view()->updatesEnabled());
}

TEST_F(CardPage, SeveralDirectoryRowsFollowOneAnotherAndNoRowBindsAnEmptyIdentifier)
{
    // Two full rows that differ only in the last name are printed one after the other. With eight
    // lines per card, the second name is at index CardLineCount + 1, which is 9.
    SetDirectoryQueryHook([&](const QString&, const QVariantList& values) {
        bound << values;
        return directoryRows({fullRow(), with(fullRow(), "LastName", "Петров")});
    });
    ShowPanel(pnInfo);
    EXPECT_EQ(shownLines().size(), 2 * CardLineCount);
    EXPECT_EQ(shownLines()[CardLineCount + 1], "Петров Иван Иванович");

    // ClientCancelClick leaves the card, and the "1 = 0" condition gives a list with no patients.
    ClientCancelClick();
    LoadPatientList(rsPN, "1 = 0", false); // an empty list: its one row is not a data row
    bound.clear();
    SetDirectoryQueryHook([&](const QString&, const QVariantList& values) {
        bound << values;
        return directoryRows({});
    });
    ShowPanel(pnInfo);
    // The card still queries once, binding an empty non-NULL string rather than NULL, and shows
    // nothing for the empty answer.
    ASSERT_EQ(bound.size(), 1);
    EXPECT_EQ(bound[0].value(0).toString(), "");
    EXPECT_FALSE(bound[0].value(0).isNull());
    EXPECT_EQ(view()->toPlainText(), "");
}

TEST_F(CardPage, UnreachableDirectoryShowsTheErrorAndReturnsToTheList)
{
    // A DirectoryError thrown from the query must not escape. The message is shown once as an
    // error, the page returns to pnList, and painting and the normal cursor are restored.
    SetDirectoryQueryHook(
        [](const QString&, const QVariantList&) -> ResultTablePtr { throw DirectoryError("нет связи с сервером"); });
    ShowPanel(pnInfo);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains("нет связи с сервером"));
    EXPECT_EQ(CurrentPanel, pnList);
    EXPECT_TRUE(view()->updatesEnabled());
    EXPECT_EQ(view()->toPlainText(), "");
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(CardPage, CopyCommands)
{
    QClipboard* clipboard = QApplication::clipboard();
    SetDirectoryQueryHook([](const QString&, const QVariantList&) { return directoryRows({}); });
    ShowPanel(pnInfo);
    // Putting text on the clipboard first shows that copyAll overwrites it even when the card is
    // empty.
    clipboard->setText("прежний текст");
    ListCard()->copyAll();
    EXPECT_EQ(clipboard->text(), ""); // an empty card copies an empty text

    ClientCancelClick();
    SetDirectoryQueryHook([](const QString&, const QVariantList&) { return directoryRows({fullRow()}); });
    ShowPanel(pnInfo);
    ListCard()->copyAll();
    // The expected text is the lines PatientCardLines makes for the same row, joined by newlines.
    EXPECT_EQ(clipboard->text(), PatientCardLines(*directoryRows({fullRow()}), 1).join('\n'));
    EXPECT_EQ(view()->textCursor().selectedText().size(), view()->toPlainText().size()); // stays selected

    // Selecting from the document start to the end of the first block makes copySelected take only
    // the SNILS line.
    QTextCursor c(view()->document());
    c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    view()->setTextCursor(c);
    ListCard()->copySelected();
    EXPECT_EQ(clipboard->text(), "СНИЛС: 123-456-789 01");
}

// Not a check: with VELKA_SCREENSHOT_DIR set (under Xvfb, QT_QPA_PLATFORM=xcb) it saves the card
// of a patient with a document, an address and phones, as the documentation shows it.
TEST_F(CardPage, CardScreenshot)
{
    if (screenshotFolder().isEmpty())
        GTEST_SKIP() << "set VELKA_SCREENSHOT_DIR to write docs/screenshots/card.png";
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // Picks the sixth patient in ID order that has a phone, a patronymic and an address.
    const QString id = server().value("SELECT r.ID FROM Reg r WHERE r.Phone <> '' AND r.FatherName <> '' AND "
                                      "r.Address <> '' ORDER BY r.ID LIMIT 1 OFFSET 5");
    // viewRowOfId turns the ID into the grid's view row, so that patient is current when the card
    // opens.
    ListGrid()->setCurrentViewRow(ListGrid()->listModel()->viewRowOfId(id.toLongLong()));
    ShowPanel(pnInfo);
    EXPECT_TRUE(saveScreenshot(QStringLiteral("card.png")));
}

} // namespace
