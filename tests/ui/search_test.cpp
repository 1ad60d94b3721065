// The list search in the real main window against a real registry-server: the panel slides up on
// a typed character and out when the field loses the focus, every key release sends one query, and
// the record found becomes the current row; a miss leaves the row where it was.
#include "EffectClock.h"
#include "Effects.h"
#include "ListPage.h"
#include "ListQueries.h"
#include "ListSearch.h"
#include "ListServer.h"
#include "PatientGridView.h"
#include "PatientTableModel.h"
#include "Segments.h"
#include "TfrmMain.h"
#include "uClientApp.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace velka;
using velka::test::ListServer;

namespace {

class Search : public velka::test::ListWindowTest {
protected:
    void SetUp() override
    {
        ListWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        window->activateWindow();
        LoadPatientList(rsPN, QString(), true);
        settle();
        server().sent.clear();
    }
    PatientGridView* grid() const { return ListGrid(); }
    ListSearch* panel() const { return ListSearchPanel(); }
    void settle()
    {
        AdvanceEffectClock(AnimationDuration);
        QCoreApplication::processEvents();
    }
    // One key as the keyboard gives it: pressed in the focused widget, then released there.
    void type(const QString& characters)
    {
        for (const QChar c : characters) {
            QWidget* target = QApplication::focusWidget();
            ASSERT_NE(target, nullptr);
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(target, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(QApplication::focusWidget(), &release);
        }
    }
    QString current(int column) const
    {
        return grid()->listModel()->index(grid()->currentIndex().row(), column).data().toString();
    }
    int gridBottom() const { return grid()->y() + grid()->height(); }
};

TEST_F(Search, TypingInTheGridSlidesThePanelUpAndSearchesOnEveryKeyRelease)
{
    EXPECT_EQ(panel()->y(), gridBottom());
    type("И");
    EXPECT_EQ(QApplication::focusWidget(), panel()->edtSearch());
    settle();
    EXPECT_EQ(panel()->y(), gridBottom() - ListSearch::PanelHeight);
    type("ВАН");
    EXPECT_EQ(panel()->edtSearch()->text(), "ИВАН");
    EXPECT_EQ(server().sent, (QStringList{SearchQuery(rsPN, "И"), SearchQuery(rsPN, "ИВ"), SearchQuery(rsPN, "ИВА"),
                                          SearchQuery(rsPN, "ИВАН")}));
    // The first record the server returns, found whatever the case of its stored name.
    const QString id = server().value(SearchQuery(rsPN, "ИВАН"));
    ASSERT_FALSE(id.isEmpty());
    EXPECT_EQ(current(lcID), id);
    EXPECT_TRUE(current(lcLastName).toUpper().startsWith("ИВАН")) << current(lcLastName).toStdString();

    // Esc gives the focus back to the grid, and the panel slides out.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(QApplication::focusWidget(), grid());
    settle();
    EXPECT_EQ(panel()->y(), gridBottom());
    EXPECT_EQ(current(lcID), id);
}

TEST_F(Search, SnilsSearchFindsTheRecordOfThePrefix)
{
    const QString snils = server().value("SELECT SNILS FROM Reg WHERE ID = 1234");
    ASSERT_EQ(snils.size(), 14);
    type(snils.left(11));
    settle();
    EXPECT_EQ(server().sent.last(), "SELECT id from reg  WHERE SNILS like :('" + snils.left(11) + "%'):");
    EXPECT_TRUE(current(lcSNILS).startsWith(snils.left(11)));
}

TEST_F(Search, MissesAndForeignRecordsLeaveTheCurrentRow)
{
    // A list of one organisation, and a patient of another one.
    const QString mo = server().value("SELECT TFomsCode FROM Reg GROUP BY TFomsCode ORDER BY count(*) DESC LIMIT 1");
    LoadPatientList(rsPN, OrganisationCondition(mo), false);
    // A name whose first match on the server (the search ignores the list's filters) lies elsewhere.
    QString other;
    const ResultTablePtr names = server().query("SELECT LastName || ' ' || FirstName FROM Reg WHERE TFomsCode <> '" +
                                                mo + "' ORDER BY ID LIMIT 50");
    for (int r = 1; names && r <= names->rowCount() && other.isEmpty(); ++r) {
        const QString text = names->text(r, 0).toUpper();
        const QString first = server().value(SearchQuery(rsPN, text));
        if (server().value("SELECT TFomsCode FROM Reg WHERE ID = " + first) != mo)
            other = text;
    }
    ASSERT_FALSE(other.isEmpty());
    grid()->setCurrentViewRow(3);
    const QString before = current(lcID);
    type(other);
    EXPECT_EQ(current(lcID), before);
    panel()->edtSearch()->clear();
    server().sent.clear();
    type("ЪЪ'Ъ");
    EXPECT_EQ(server().sent.size(), 4); // the quote travels inside its literal and is refused nowhere
    EXPECT_EQ(current(lcID), before);
}

TEST_F(Search, BlanksSendNothingAndTheFieldKeepsCapitals)
{
    type(" ");
    type("  ");
    EXPECT_TRUE(server().sent.isEmpty());
    type("петр");
    EXPECT_EQ(panel()->edtSearch()->text(), "   ПЕТР");
    EXPECT_EQ(server().sent.last(), SearchQuery(rsPN, "   ПЕТР"));
}

TEST_F(Search, LeavingTheFieldHidesTheShownPanelOnly)
{
    ToggleSearchPanel("А");
    settle();
    ASSERT_EQ(panel()->y(), gridBottom() - ListSearch::PanelHeight);
    grid()->setFocus();
    settle();
    EXPECT_EQ(panel()->y(), gridBottom());
    EXPECT_EQ(panel()->edtSearch()->text(), "А"); // kept until the next opening
    // A second focus loss while hidden does not bring it back.
    panel()->edtSearch()->setFocus();
    grid()->setFocus();
    settle();
    EXPECT_EQ(panel()->y(), gridBottom());
}

} // namespace
