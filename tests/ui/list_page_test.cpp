// LoadPatientList in the real main window against a real registry-server: the texts sent, what the
// page shows after a load, the marks the server computes from those texts, and a refused load.
#include "EffectClock.h"
#include "FilterCascade.h"
#include "ListPage.h"
#include "ListQueries.h"
#include "ListServer.h"
#include "MessageBox.h"
#include "PatientGridView.h"
#include "PatientTableModel.h"
#include "Segments.h"
#include "TfrmMain.h"
#include "uClientApp.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace velka;
using velka::test::ListServer;

namespace {

// Runs LoadPatientList in the main window set up by ListWindowTest, against a server fixture that
// records each SQL text sent in server().sent and answers from its own Reg table. Each test can
// therefore compare the texts with those ListQueries builds, and what the page shows with counts
// asked of the same data. SetUp sends message boxes into messages and answers directory queries
// with no table. It also turns the only-marked button off and picks the pension filter item, so
// each test starts from the plain pension list. TearDown clears both hooks before the base fixture
// tears the window down, because the message hook captures this fixture. expectIdle checks that a
// load has left no override cursor and the holder panel repainting.
class ListPage : public velka::test::ListWindowTest {
protected:
    void SetUp() override
    {
        ListWindowTest::SetUp();
        // When the base SetUp failed fatally there may be no window, so the hooks and filter setup
        // are skipped.
        if (HasFatalFailure())
            return;
        SetMessageHook([this](const QString& text, bool) { messages << text; });
        SetDirectoryQueryHook([](const QString&, const QVariantList&) { return ResultTablePtr(); });
        filters()->btnFilter->setChecked(false);
        filters()->selectFilterItem(lfPensioners);
    }
    void TearDown() override
    {
        SetMessageHook({});
        SetDirectoryQueryHook({});
        ListWindowTest::TearDown();
    }

    FilterCascade* filters() const { return ListFilters(); }
    PatientTableModel* model() const { return ListGrid()->listModel(); }
    QString cell(int viewRow, int column) const { return model()->index(viewRow, column).data().toString(); }
    void expectIdle() const
    {
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_TRUE(window->pnlHolderBG->updatesEnabled());
    }

    QStringList messages;
};

TEST_F(ListPage, WholePopulationFromTheDashboard)
{
    // The third argument marks a load from the dashboard. This one sends exactly two texts, the
    // organisations for the cascade and then the list, and fills cbbMO from the first.
    LoadPatientList(rsPN, QString(), true);
    EXPECT_EQ(server().sent, (QStringList{OrganisationsQuery(rsPN), ListSelectText(rsPN, lfPensioners, 90)}));
    const int patients = server().count("SELECT count(*) FROM Reg");
    EXPECT_EQ(model()->dataRowCount(), patients);
    EXPECT_EQ(window->lblCountInfo->text(), "Кол-во записей: " + QString::number(patients));
    EXPECT_TRUE(window->lblCountInfo->isVisible());
    EXPECT_EQ(window->lblInfo->text(), "Прикрепленное население");
    EXPECT_EQ(CurrentSegment, rsPN);
    EXPECT_EQ(CurrentPanel, pnList);
    EXPECT_EQ(window->pcMain->currentWidget(), window->tsList);
    EXPECT_FALSE(window->pnlFilters->isVisible());
    EXPECT_TRUE(filters()->cbbMO->count() > 1);
    EXPECT_EQ(ListGrid()->currentIndex().row(), 0);
    EXPECT_EQ(window->focusWidget(), ListGrid());
    // After a load with rows, the hidden columns stay hidden and every shown column gets a width.
    for (int c : {lcID, lcPatientId, lcTFomsCode, lcStateNumber, lcDiff})
        EXPECT_TRUE(ListGrid()->isColumnHidden(c)) << c;
    for (int c : {lcSNILS, lcLastName, lcBirthday, lcAddress, lcPhone})
        EXPECT_GT(ListGrid()->columnWidth(c), 0) << c;
    expectIdle();
}

TEST_F(ListPage, GroupWithConditionAndOnlyMarkedSendsTheWorkedExample)
{
    // The checked filter button adds " AND Diff = 1" after the group's not-null test and the
    // condition.
    filters()->btnFilter->setChecked(true);
    LoadPatientList(rsAg, "TFomsCode =101", false);
    ASSERT_EQ(server().sent.size(), 1);
    EXPECT_EQ(server().sent[0],
              ListSelectText(rsAg, lfPensioners, 90) + " WHERE Date(Ag) is not Null  AND TFomsCode =101 AND Diff = 1");
    EXPECT_EQ(window->lblInfo->text(), "Артериальная гипертония");
    EXPECT_TRUE(window->pnlFilters->isVisible());

    // The same with an organisation of the region: only marked patients of that MO in the group.
    const QString mo = server().value("SELECT TFomsCode FROM Reg WHERE Date(Ag) IS NOT NULL GROUP BY TFomsCode ORDER "
                                      "BY count(*) DESC LIMIT 1");
    LoadPatientList(rsAg, OrganisationCondition(mo), false);
    // Recounts with the same age rule the pension text uses, men over 60 and women over 55 in
    // whole years, so the count agrees with the marks the server computes.
    const int expected = server().count(
        "SELECT count(*) FROM Reg WHERE Date(Ag) IS NOT NULL AND TFomsCode = '" + mo +
        "' AND ((Sex = 'М' AND (strftime('%Y','now') - strftime('%Y',Birthday)) - (strftime('%m-%d','now') < "
        "strftime('%m-%d',Birthday)) > 60) OR (Sex = 'Ж' AND (strftime('%Y','now') - strftime('%Y',Birthday)) - "
        "(strftime('%m-%d','now') < strftime('%m-%d',Birthday)) > 55))");
    ASSERT_GT(expected, 0);
    EXPECT_EQ(model()->dataRowCount(), expected);
    for (int r = 0; r < model()->dataRowCount(); ++r) {
        ASSERT_EQ(cell(r, lcDiff), "1") << r;
        ASSERT_EQ(cell(r, lcTFomsCode), mo) << r;
    }
    expectIdle();
}

TEST_F(ListPage, EmptyResultShowsEveryColumnAndACountOfZero)
{
    // A condition no row meets gives a count of 0 and shows every column, hidden ones included, as
    // the empty model asks.
    LoadPatientList(rsAg, "1 = 0", false);
    EXPECT_EQ(window->lblCountInfo->text(), "Кол-во записей: 0");
    EXPECT_EQ(model()->rowCount(), 1);
    for (int c = 0; c < ListColumnCount; ++c)
        EXPECT_FALSE(ListGrid()->isColumnHidden(c)) << c;
}

// Rows whose marks sit on either side of the limits, relative to the server's today.
TEST_F(ListPage, MarksFollowTheAgeAndVisitLimits)
{
    struct Edge {
        const char* id;
        const char* sex;
        const char* birthday;
        const char* agDate;
        const char* pension; // Diff under "ПЕНСИОНЕРЫ"
        const char* visit;   // Diff under "ДАТА ПОСЕЩЕНИЯ", 90 days
    };
    // Age edges: a man of exactly 60, or one turning 61 tomorrow, is unmarked, while 61 is marked;
    // a woman of 55 is unmarked and one of 56 marked. Visit edges at 90 days: 100 and 91 days back
    // are marked, while 89, 80 and today are not.
    const Edge edges[] = {
        {"edge-m60", "М", "date('now','-60 years')", "date('now','-100 days')", "0", "1"},
        {"edge-m61", "М", "date('now','-61 years')", "date('now','-80 days')", "1", "0"},
        {"edge-m61-tomorrow", "М", "date('now','-61 years','+1 day')", "datetime('now','-91 days')", "0", "1"},
        {"edge-w55", "Ж", "date('now','-55 years')", "datetime('now','-89 days')", "0", "0"},
        {"edge-w56", "Ж", "date('now','-56 years')", "date('now')", "1", "0"},
    };
    QString insert;
    for (const Edge& e : edges)
        insert += QStringLiteral("INSERT INTO Reg (PatientId, TFOMSCode, Sex, Birthday, LastName, Ag) VALUES "
                                 "('%1', 'edge', '%2', %3, 'ГРАНИЦА', %4);")
                      .arg(e.id, e.sex, e.birthday, e.agDate);
    // The rows go in under the organisation code 'edge', so each load below returns only them, and
    // they are deleted at the end.
    ASSERT_TRUE(server().fixture().sql(insert));

    const auto marks = [&] {
        // Loads the group under the filter item chosen at that moment and maps each row's
        // PatientId to its Diff cell.
        LoadPatientList(rsAg, "TFomsCode = :('edge'):", false);
        std::map<QString, QString> out;
        for (int r = 0; r < model()->dataRowCount(); ++r)
            out[cell(r, lcPatientId)] = cell(r, lcDiff);
        return out;
    };
    const auto pension = marks();
    filters()->selectFilterItem(lfVisitDate);
    const auto visit = marks();
    for (const Edge& e : edges) {
        EXPECT_EQ(pension.at(e.id), e.pension) << e.id;
        EXPECT_EQ(visit.at(e.id), e.visit) << e.id;
    }
    // The whole population always uses the pension text.
    LoadPatientList(rsPN, QString(), false);
    EXPECT_EQ(server().sent.last(), ListSelectText(rsPN, lfPensioners, 90));
    // Runs even when the expectations above fail, since EXPECT does not stop the test, so other
    // tests do not see the edge rows.
    ASSERT_TRUE(server().fixture().sql("DELETE FROM Reg WHERE TFOMSCode = 'edge'"));
}

TEST_F(ListPage, RefusedLoadKeepsThePreviousListAndTellsTheUser)
{
    LoadPatientList(rsPN, QString(), true);
    const int rows = model()->dataRowCount();
    const QString count = window->lblCountInfo->text();
    // From here the server refuses loads: the segment, rows, count and caption of the earlier list
    // must stay, with exactly one message.
    server().refuse = true;
    LoadPatientList(rsAg, QString(), false);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith("Список не загружен")) << messages[0].toStdString();
    EXPECT_EQ(CurrentSegment, rsPN);
    EXPECT_EQ(model()->dataRowCount(), rows);
    EXPECT_EQ(window->lblCountInfo->text(), count);
    EXPECT_EQ(window->lblInfo->text(), "Прикрепленное население");
    expectIdle();

    // From the dashboard the dashboard stays.
    ClientCancelClick();
    ASSERT_EQ(CurrentPanel, pnDashboard);
    LoadPatientList(rsAg, QString(), true);
    EXPECT_EQ(CurrentPanel, pnDashboard);
    EXPECT_EQ(CurrentSegment, -1);
    EXPECT_EQ(messages.size(), 2);
    expectIdle();
}

TEST_F(ListPage, DoubleClickOpensTheCardOfTheRow)
{
    LoadPatientList(rsPN, QString(), true);
    QStringList asked;
    // Replaces the SetUp hook to record the first parameter of each directory query the card asks.
    SetDirectoryQueryHook([&](const QString&, const QVariantList& values) {
        asked << values.value(0).toString();
        return ResultTablePtr();
    });
    const QModelIndex second = model()->index(1, lcLastName);
    QTest::mouseDClick(ListGrid()->viewport(), Qt::LeftButton, Qt::NoModifier, ListGrid()->visualRect(second).center());
    EXPECT_EQ(CurrentPanel, pnInfo);
    // The card is asked once, with the PatientId of the row that was double-clicked.
    EXPECT_EQ(asked, QStringList{cell(1, lcPatientId)});
}

// Not a check: with VELKA_SCREENSHOT_DIR set (under Xvfb, QT_QPA_PLATFORM=xcb) it saves a group
// list with marked rows, sorted by surname, as the documentation shows it.
TEST_F(ListPage, GroupListScreenshot)
{
    if (screenshotFolder().isEmpty())
        GTEST_SKIP() << "set VELKA_SCREENSHOT_DIR to write docs/screenshots/list.png";
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    filters()->selectFilterItem(lfVisitDate);
    LoadPatientList(rsAg, QString(), true);
    ListGrid()->sortByColumn(lcLastName);
    // A marked row near the top as the current one, the list scrolled to its start.
    int row = 2;
    while (row < 10 && !model()->index(row, lcDiff).data(PatientTableModel::MarkRole).toBool())
        ++row;
    ListGrid()->setCurrentViewRow(row);
    ListGrid()->scrollToTop();
    EXPECT_TRUE(saveScreenshot(QStringLiteral("list.png")));
}

} // namespace
