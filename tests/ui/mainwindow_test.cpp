/*
 * Drives the main window through panel changes, menu effects and keys with no server, keeping the
 * effect clock manual so an animation moves only when a test calls AdvanceEffectClock. The
 * MainWindow fixture builds and shows a TfrmMain and collects the texts sent to the message hook.
 * It also offers helpers that read the visible tabs and the button bar. PanelSequence replays each
 * table-driven Case stage by stage, and after every stage it checks the page, tabs, bar, close
 * caption, colours, menu state and title. SettingsPage and ListKeys sign in to a real server
 * through SignedInClient, and each resets its window before that fixture's own TearDown.
 */
#include "EffectClock.h"
#include "MessageBox.h"
#include "ListPage.h"
#include "Effects.h"
#include "Segments.h"
#include "ServerSession.h"
#include "SignIn.h"
#include "SignedInClient.h"
#include "TfrmMain.h"
#include "uClientApp.h"

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace velka;

// Gives gtest a printer for QString, so failures show quoted UTF-8 text instead of raw bytes; the
// Qt namespace macros put it next to QString whether or not Qt is built inside a namespace, so
// argument-dependent lookup finds it.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

// A main window without a server: the dashboard reads as empty, options as their defaults.
class MainWindow : public ::testing::Test {
protected:
    // Order matters here. The clock goes manual before the window exists, so no effect it starts
    // runs on real time. The organisation name is set and ApplicationTitle cleared before
    // construction and PrepareMainWindow, so the title derived during setup comes from this name
    // and not from an earlier test.
    void SetUp() override
    {
        SetEffectClockManual(true);
        // Without a server the card and the search report what they could not do.
        SetMessageHook([this](const QString& text, bool) { messages << text; });
        OrganizationName = QStringLiteral("ГБУЗ «Районная больница»");
        ApplicationTitle.clear();
        window = std::make_unique<TfrmMain>();
        PrepareMainWindow();
        window->show();
        window->activateWindow();
        // The key helper sends keys to the focus widget, so the window must really be active
        // before any test runs; if it is not, this assertion stops SetUp.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        // Runs the show's effects to their end, so every test starts from a still window.
        settle();
    }

    void TearDown() override
    {
        // The window is destroyed while the hook still points at this fixture, so texts raised
        // during its teardown go to the live list; the clock returns to real time last.
        window.reset();
        SetMessageHook({});
        SetEffectClockManual(false);
    }

    // Every running effect to its end, and the events it caused.
    void settle()
    {
        // One full AnimationDuration moves every effect started before this call to its end; an
        // effect longer than that would still be running. processEvents then handles whatever the
        // finished effects queued.
        AdvanceEffectClock(AnimationDuration);
        QCoreApplication::processEvents();
    }

    // What LoadPatientList leaves behind for a loaded group list.
    void openList(int segment)
    {
        // Sets only the state a loaded list would have (segment, caption taken from
        // SegmentCaptions at that index, and the list panel) without loading any rows, so segment
        // must be a valid index into SegmentCaptions.
        CurrentSegment = segment;
        window->lblInfo->setText(SegmentCaptions()[static_cast<size_t>(segment)]);
        ShowPanel(pnList);
    }

    void key(int k)
    {
        // Sends to the focused widget only when it belongs to this window, otherwise to the window
        // itself, so a key never reaches a widget of another window left focused earlier.
        QWidget* target = QApplication::focusWidget();
        QTest::keyClick(target && target->window() == window.get() ? target : window.get(), static_cast<Qt::Key>(k));
    }

    QString visibleTabs() const
    {
        // Object names of the visible pcMain tabs, in tab order and joined by commas, are the form
        // Stage::tabs uses: About opened over the dashboard reads "tsDashboard,tsAbout".
        QStringList names;
        for (int i = 0; i < window->pcMain->count(); ++i)
            if (window->pcMain->isTabVisible(i))
                names << window->pcMain->widget(i)->objectName();
        return names.join(QLatin1Char(','));
    }

    QString bar() const
    {
        // isVisibleTo judges visibility relative to the window, so the answer does not depend on
        // whether the window itself is on screen; a hidden bar reads kHidden, otherwise the object
        // name of its current page.
        if (!window->pcButtons->isVisibleTo(window.get()))
            return QStringLiteral("hidden");
        return window->pcButtons->currentWidget()->objectName();
    }

    std::unique_ptr<TfrmMain> window;
    // Texts passed to the message hook since SetUp, in arrival order.
    QStringList messages;
};

// Steps, separated by blanks: "list" opens the list of rsAg; "menu" and "menu-list" click the
// dashboard's and the client bar's menu button; "<name>" clicks the button of that name; "esc",
// "enter", "f1", "f3" press keys; "t<ms>" moves the effect clock; "settle" ends every effect.
struct Stage {
    const char* steps;
    // Expected object name of pcMain's current widget after the steps.
    const char* page;
    // Expected result of visibleTabs().
    const char* tabs;
    // Expected result of bar(): kHidden, or the name of the bar's current page.
    const char* bar;
    // Expected caption of btnClose.
    const char* closeText;
    bool subPanel; // title bar and close holder in their sub-panel colours
    // Checked twice: MenuOpen() must equal it and MenuClosed() must equal its negation.
    bool menuOpen;
    const char* title; // lblInfo; "*" for the application title
};

// One named scenario whose stages run in order on the same window; its name becomes the gtest
// parameter name, so it must be unique and made only of letters, digits and underscores.
struct Case {
    const char* name;
    std::vector<Stage> stages;
};

// Values shared by many stages: the two button-bar pages, the hidden-bar marker, and the btnClose
// captions, kClose on the dashboard and kCancel on every other panel in the table.
const char* const kDash = "tsControlsDashboard";
const char* const kClient = "tsClient";
const char* const kHidden = "hidden";
const char* const kClose = "Закрыть";
const char* const kCancel = "Отмена";

// Every stage pairs the dashboard with kDash, kClose, the main colours and the "*" title, and
// every other panel with kCancel and the sub-panel colours. Example: "list menu-list settle
// btnSetting settle" opens the rsAg list and then settings over it, so both tsList and tsSetting
// stay visible while the bar hides; two btnClose steps then go back to the list and then to the
// dashboard.
std::vector<Case> Cases()
{
    return {
        {"MenuClickedTwiceWithin300msEndsOpen",
         {{"menu t100 menu settle", "tsDashboard", "tsDashboard", kDash, kClose, false, true, "*"}}},
        {"MenuClickedAgainWhenOpenCloses",
         {{"menu settle", "tsDashboard", "tsDashboard", kDash, kClose, false, true, "*"},
          {"btnMenuClose settle", "tsDashboard", "tsDashboard", kDash, kClose, false, false, "*"}}},
        {"EscWithTheMenuOpenOnTheDashboardOnlyClosesIt",
         {{"menu settle esc settle", "tsDashboard", "tsDashboard", kDash, kClose, false, false, "*"}}},
        {"EscWhileTheMenuOpensStopsIt",
         {{"menu t150 esc settle", "tsDashboard", "tsDashboard", kDash, kClose, false, false, "*"}}},
        {"SettingsFromAListCancelledTwice",
         {{"list menu-list settle btnSetting settle", "tsSetting", "tsList,tsSetting", kHidden, kCancel, true, false,
           "Настройки"},
          {"btnClose settle", "tsList", "tsList", kClient, kCancel, true, false, "Артериальная гипертония"},
          {"btnClose settle", "tsDashboard", "tsDashboard", kDash, kClose, false, false, "*"}}},
        {"AboutFromTheDashboardThenEsc",
         {{"menu settle btnAbout settle", "tsAbout", "tsDashboard,tsAbout", kHidden, kCancel, true, false,
           "О программе"},
          {"esc settle", "tsDashboard", "tsDashboard", kDash, kClose, false, false, "*"}}},
        {"StatisticsAndExportFromTheDashboard",
         {{"menu settle btnStatistics settle", "tsStatistics", "tsStatistics", kHidden, kCancel, true, false,
           "Статистика"},
          {"btnClose settle menu settle btnExport settle", "tsExport", "tsExport", kHidden, kCancel, true, false,
           "Экспорт"},
          {"btnClose settle", "tsDashboard", "tsDashboard", kDash, kClose, false, false, "*"}}},
        {"F1OnTheListOpensHelpThoughItsMenuButtonIsDisabled",
         {{"list f1 settle", "tsHelp", "tsHelp", kHidden, kCancel, true, false, "Помощь по программе"},
          {"esc settle", "tsList", "tsList", kClient, kCancel, true, false, "Артериальная гипертония"}}},
        {"ListKeysDoNothingOnTheDashboard",
         {{"f1 f3 enter settle", "tsDashboard", "tsDashboard", kDash, kClose, false, false, "*"}}},
        {"EscOnTheListWithoutSearchKeepsTheList",
         {{"list esc settle", "tsList", "tsList", kClient, kCancel, true, false, "Артериальная гипертония"},
          {"btnClose settle", "tsDashboard", "tsDashboard", kDash, kClose, false, false, "*"}}},
        {"EscWithTheMenuOpenOnTheListOnlyClosesIt",
         {{"list menu-list settle esc settle", "tsList", "tsList", kClient, kCancel, true, false,
           "Артериальная гипертония"}}},
        {"CancelFromAMenuPanelOfTheDashboardNeverGoesToAList",
         {{"menu settle btnSetting settle btnClose settle", "tsDashboard", "tsDashboard", kDash, kClose, false, false,
           "*"}}},
    };
}

class PanelSequence : public MainWindow, public ::testing::WithParamInterface<Case> {
protected:
    // Splits on spaces, skipping empty parts, and dispatches the steps in written order. Fixed
    // words are tested before the t prefix, so "t100" advances the clock by 100 ms. Any word
    // starting with t becomes a clock step, and a non-number after the t advances by 0. Every
    // other word must name an enabled QPushButton in the window.
    void run(const QString& steps)
    {
        for (const QString& step : steps.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            if (step == QLatin1String("list"))
                openList(rsAg);
            else if (step == QLatin1String("menu"))
                QTest::mouseClick(window->btnMenuDashboard, Qt::LeftButton);
            else if (step == QLatin1String("menu-list"))
                QTest::mouseClick(window->btnMenu, Qt::LeftButton);
            else if (step == QLatin1String("esc"))
                key(Qt::Key_Escape);
            else if (step == QLatin1String("enter"))
                key(Qt::Key_Return);
            else if (step == QLatin1String("f1"))
                key(Qt::Key_F1);
            else if (step == QLatin1String("f3"))
                key(Qt::Key_F3);
            else if (step == QLatin1String("settle"))
                settle();
            else if (step.startsWith(QLatin1Char('t')))
                AdvanceEffectClock(step.mid(1).toInt());
            else {
                // findChild searches all descendants by object name and returns the first match.
                // An ASSERT inside this void helper only returns from run, and the test body then
                // goes on checking the stage anyway.
                auto* button = window->findChild<QPushButton*>(step);
                ASSERT_NE(button, nullptr) << step.toStdString();
                // Menu buttons are clicked the way a user does: the button must be usable.
                ASSERT_TRUE(button->isEnabled()) << step.toStdString();
                // click() emits the button's signals without mouse events, whereas the two menu
                // steps go through QTest::mouseClick.
                button->click();
            }
        }
    }
};

TEST_P(PanelSequence, EndsInTheExpectedState)
{
    // Stages share one window, so each stage's end state is the next one's start; SCOPED_TRACE
    // tags every failure with the stage number and its steps.
    int n = 0;
    for (const Stage& stage : GetParam().stages) {
        SCOPED_TRACE(testing::Message() << "stage " << ++n << ": " << stage.steps);
        run(QString::fromUtf8(stage.steps));
        EXPECT_EQ(window->pcMain->currentWidget()->objectName(), QString::fromUtf8(stage.page));
        EXPECT_EQ(visibleTabs(), QString::fromUtf8(stage.tabs));
        EXPECT_EQ(bar(), QString::fromUtf8(stage.bar));
        EXPECT_EQ(window->btnClose->text(), QString::fromUtf8(stage.closeText));
        // The title bar and the close holder must both show the sub-panel pair of colours, or both
        // the dashboard pair, as subPanel says.
        EXPECT_EQ(BackgroundColor(window->pnlTitle), stage.subPanel ? QColor(255, 255, 225) : QColor(240, 240, 240));
        EXPECT_EQ(BackgroundColor(window->pnlCloseHolder), stage.subPanel ? QColor(255, 128, 0) : QColor(255, 21, 21));
        EXPECT_EQ(MenuOpen(), stage.menuOpen);
        EXPECT_EQ(MenuClosed(), !stage.menuOpen);
        const QString title = QString::fromUtf8(stage.title);
        // "*" stands for ApplicationTitle, which SetUp derives at run time and the table cannot
        // spell out.
        EXPECT_EQ(window->lblInfo->text(), title == QLatin1String("*") ? ApplicationTitle : title);
        // Only the settings panel offers saving.
        EXPECT_EQ(window->pnlSaveHolder->isVisibleTo(window.get()), CurrentPanel == pnSetting);
        EXPECT_EQ(window->btnSave->isEnabled(), CurrentPanel == pnSetting);
        // The filter bar and the count label come with the list only.
        EXPECT_EQ(window->pnlFilters->isVisibleTo(window.get()), CurrentPanel == pnList);
        EXPECT_EQ(window->lblCountInfo->isVisibleTo(window.get()), CurrentPanel == pnList);
    }
}

// The name lambda yields test names such as
// MainWindow/PanelSequence.EndsInTheExpectedState/MenuClickedAgainWhenOpenCloses.
INSTANTIATE_TEST_SUITE_P(MainWindow, PanelSequence, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

// ToggleSearchPanel with initial text leaves the search field focused; Esc from there must only
// hand focus to the patient grid, keeping the list panel and the Cancel caption.
TEST_F(MainWindow, EscInTheSearchFieldOnlyMovesTheFocusToTheGrid)
{
    openList(rsAg);
    ToggleSearchPanel(QStringLiteral("ИВ"));
    settle();
    ASSERT_TRUE(SearchFieldHasFocus());
    key(Qt::Key_Escape);
    settle();
    EXPECT_TRUE(PatientGrid()->hasFocus());
    EXPECT_EQ(window->pcMain->currentWidget(), window->tsList);
    EXPECT_EQ(CurrentPanel, pnList);
    EXPECT_EQ(window->btnClose->text(), QStringLiteral("Отмена"));
}

// Leaving a list for the dashboard through ClientCancelClick must also reset CurrentSegment to -1.
TEST_F(MainWindow, BackToTheDashboardForgetsTheList)
{
    openList(rsNovoObr);
    EXPECT_EQ(CurrentSegment, rsNovoObr);
    ClientCancelClick();
    EXPECT_EQ(CurrentPanel, pnDashboard);
    EXPECT_EQ(CurrentSegment, -1);
}

// Leave events are sent by hand after the cursor is moved, so the result depends only on where the
// cursor was put. Three points are tried: over btnAbout inside the menu, the column at x = width
// just past the right edge, and 20 pixels left of the panel, where the menu must close.
TEST_F(MainWindow, MenuStaysOpenOverItsOwnButtonsAndHidesWhenThePointerLeaves)
{
    ToggleMenu();
    settle();
    ASSERT_TRUE(MenuOpen());
    QWidget* menu = window->pnlMenu;
    // settle after each Leave lets any hide effect finish before the check.
    const auto leaveAt = [&](const QPoint& global) {
        QCursor::setPos(global);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(menu, &leave);
        settle();
    };
    leaveAt(window->btnAbout->mapToGlobal(window->btnAbout->rect().center()));
    EXPECT_TRUE(MenuOpen());
    // The column just right of the panel still counts as inside.
    leaveAt(menu->mapToGlobal(QPoint(menu->width(), menu->height() / 2)));
    EXPECT_TRUE(MenuOpen());
    leaveAt(menu->mapToGlobal(QPoint(-20, menu->height() / 2)));
    EXPECT_TRUE(MenuClosed());
}

// Shrinking the window by 100 with the menu open and widening it by 60 with the menu closed must
// change neither state.
TEST_F(MainWindow, MenuKeepsItsPlaceWhenTheWindowIsResized)
{
    ToggleMenu();
    settle();
    window->resize(window->width() - 100, window->height());
    QCoreApplication::processEvents();
    EXPECT_TRUE(MenuOpen());
    ToggleMenu();
    settle();
    window->resize(window->width() + 60, window->height());
    QCoreApplication::processEvents();
    EXPECT_TRUE(MenuClosed());
    // A closed menu must still answer the next click.
    ToggleMenu();
    settle();
    EXPECT_TRUE(MenuOpen());
}

// The title is OrganizationName, the ", база на " text and SnapshotDateText joined. It must appear
// alike in the window title, the application display name, lblPO and lblInfo.
TEST_F(MainWindow, TitleReadsOrganisationAndSnapshotDateEverywhere)
{
    const QString expected = OrganizationName + QStringLiteral(", база на ") + SnapshotDateText;
    EXPECT_EQ(SnapshotDateText, QStringLiteral("30.12")); // no server: the date of day 0
    EXPECT_EQ(ApplicationTitle, expected);
    EXPECT_EQ(window->windowTitle(), expected);
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), expected);
    EXPECT_EQ(window->lblPO->text(), expected);
    EXPECT_EQ(window->lblInfo->text(), expected);

    // A later activation does not overwrite a sub-panel's caption.
    ShowPanel(pnSetting);
    // A hand-sent ActivationChange re-runs the window's activation handling on demand.
    QEvent activation(QEvent::ActivationChange);
    QApplication::sendEvent(window.get(), &activation);
    EXPECT_EQ(window->lblInfo->text(), QStringLiteral("Настройки"));
}

// The label width is set by resizing the whole window by the difference, which relies on lblInfo
// growing one for one with the window. The ASSERT stops any case where the layout did not give the
// exact width. The tooltip is cleared first, so each case shows only what RefreshTitle set: 560
// and 580 give none, and 581 gives the full title.
TEST_F(MainWindow, TitleHintOnlyWhenTheTitleIsWiderThan580)
{
    struct {
        int labelWidth;
        bool hint;
    } cases[] = {{560, false}, {580, false}, {581, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.labelWidth);
        window->lblInfo->setToolTip(QString());
        window->resize(window->width() + c.labelWidth - window->lblInfo->width(), window->height());
        QCoreApplication::processEvents();
        ASSERT_EQ(window->lblInfo->width(), c.labelWidth);
        RefreshTitle();
        EXPECT_EQ(window->lblInfo->toolTip(), c.hint ? ApplicationTitle : QString());
    }
}

// After activation a 640x480 window at (10,10) must cover exactly the available geometry of its
// screen.
TEST_F(MainWindow, ActivationFitsTheWindowToTheWorkArea)
{
    window->setGeometry(10, 10, 640, 480);
    QEvent activation(QEvent::ActivationChange);
    QApplication::sendEvent(window.get(), &activation);
    EXPECT_EQ(window->geometry(), window->screen()->availableGeometry());
}

// Halfway through AnimationDuration the window is still visible with alpha strictly between 0 and
// 255. The second half ends the fade, and processEvents lets the close take effect.
TEST_F(MainWindow, CloseFadesOutThenCloses)
{
    QTest::mouseClick(window->btnClose, Qt::LeftButton);
    AdvanceEffectClock(AnimationDuration / 2);
    EXPECT_TRUE(window->isVisible());
    EXPECT_GT(Alpha(window.get()), 0);
    EXPECT_LT(Alpha(window.get()), 255);
    AdvanceEffectClock(AnimationDuration / 2);
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->isVisible());
}

// A window that cannot fade (opacity off) would otherwise never close.
TEST_F(MainWindow, CloseWithoutOpacityClosesAtOnce)
{
    // With alpha blending off, the click must close the window with only event processing and no
    // clock movement.
    SetAlphaBlend(window.get(), false);
    QTest::mouseClick(window->btnClose, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->isVisible());
}

// Starting from About opened over a list, SaveButtonClick must leave both CurrentPanel and
// pcMain's page on About.
TEST_F(MainWindow, SaveDoesNothingOutsideTheSettingsPanel)
{
    openList(rsAg);
    ShowPanel(pnAbout);
    SaveButtonClick();
    EXPECT_EQ(CurrentPanel, pnAbout);
    EXPECT_EQ(window->pcMain->currentWidget(), window->tsAbout);
}

// Builds a second TfrmMain beside the fixture's and checks its freshly constructed state. That
// state includes five year entries, the menu buttons' "tag" numbers and the "? человек" caption on
// every tile. The second window is destroyed at the end.
TEST_F(MainWindow, CreationLeavesTheDashboardAndTheMenuNumbers)
{
    auto fresh = std::make_unique<TfrmMain>();
    EXPECT_EQ(fresh->pcMain->currentWidget(), fresh->tsDashboard);
    EXPECT_EQ(fresh->pcButtons->currentWidget(), fresh->tsControlsDashboard);
    EXPECT_EQ(fresh->cbbCurrentYear->count(), 5);
    EXPECT_EQ(fresh->cbbCurrentYear->itemText(3), QStringLiteral("Все года"));
    EXPECT_EQ(fresh->cbbCurrentYear->itemText(4), QStringLiteral("2017"));
    EXPECT_FALSE(fresh->pnlUserLog->isHidden());
    EXPECT_TRUE(fresh->cbbCurrentYear->isHidden());
    EXPECT_FALSE(fresh->btnHelp->isEnabled());
    for (auto [button, number] : {std::pair{fresh->btnStatistics, 5},
                                  {fresh->btnExport, 8},
                                  {fresh->btnSetting, 3},
                                  {fresh->btnAbout, 4},
                                  {fresh->btnHelp, 6}})
        EXPECT_EQ(button->property("tag").toInt(), number) << button->objectName().toStdString();
    // Covers every segment from rsAg to rsBolEnSis, so the loop assumes these are consecutive and
    // in that order.
    for (int segment = rsAg; segment <= rsBolEnSis; ++segment)
        EXPECT_EQ(fresh->tileButton(segment)->text(), QStringLiteral("? человек"));
    fresh.reset();
    // Whatever the second window did to frmMain, this makes it name the live fixture window again
    // before TearDown.
    frmMain = window.get();
}

// "Сохранить" against a real server: the reporting period read when the page opens is the one
// written back, and the page closes the way "Отмена" would.
class SettingsPage : public velka::test::SignedInClient {
protected:
    // The window is destroyed before the signed-in client tears down, so it goes while the session
    // it was built with still exists.
    void TearDown() override
    {
        window.reset();
        SignedInClient::TearDown();
    }
    std::unique_ptr<TfrmMain> window;
};

// Stored values that name no item of cbbCurrentYear (out of range like "5", negative, or not a
// number) must select index 0, and "3" is the only value here that selects itself.
// ClientCancelClick ends each pass, so the next ShowPanel opens settings again and rereads the
// option.
TEST_F(SettingsPage, AStoredPeriodThatNamesNoItemSelectsTheFirst)
{
    window = std::make_unique<TfrmMain>();
    PrepareMainWindow();
    for (const char* stored : {"3", "5", "-1", "два"}) {
        SCOPED_TRACE(stored);
        SetOption(QStringLiteral("CurrentYear"), QString::fromUtf8(stored));
        ShowPanel(pnSetting);
        EXPECT_EQ(window->cbbCurrentYear->currentIndex(), QByteArray(stored) == "3" ? 3 : 0);
        ClientCancelClick();
    }
}

// The stored '2', inserted before the window exists, becomes index 2 at construction. The
// dashboard pass saves 4, so the list pass opens settings at 4 and saves 1. Each save must write
// the option, hide the tsSetting tab, return to where settings was opened from, and disable and
// hide the save controls.
TEST_F(SettingsPage, SaveWritesTheChosenPeriodAndGoesBack)
{
    ASSERT_TRUE(server.sql(QStringLiteral("INSERT INTO Options (MO, Name, Value) VALUES (0, 'CurrentYear', '2');")));
    window = std::make_unique<TfrmMain>();
    PrepareMainWindow();
    EXPECT_EQ(window->cbbCurrentYear->currentIndex(), 2);

    for (const bool fromList : {false, true}) {
        SCOPED_TRACE(fromList ? "from a list" : "from the dashboard");
        if (fromList) {
            CurrentSegment = rsAg;
            ShowPanel(pnList);
        }
        ShowPanel(pnSetting);
        EXPECT_EQ(window->cbbCurrentYear->currentIndex(), fromList ? 4 : 2);
        window->cbbCurrentYear->setCurrentIndex(fromList ? 1 : 4);
        window->btnSave->click();
        // The return to the previous panel runs as an effect, so the clock must move a full
        // duration before the checks.
        AdvanceEffectClock(AnimationDuration);
        EXPECT_EQ(GetOption(QStringLiteral("CurrentYear"), 0).toInt(), fromList ? 1 : 4);
        EXPECT_FALSE(window->pcMain->isTabVisible(window->pcMain->indexOf(window->tsSetting)));
        EXPECT_EQ(window->pcMain->currentWidget(), fromList ? window->tsList : window->tsDashboard);
        EXPECT_EQ(window->btnClose->text(), fromList ? QStringLiteral("Отмена") : QStringLiteral("Закрыть"));
        EXPECT_FALSE(window->btnSave->isEnabled());
        EXPECT_TRUE(window->pnlSaveHolder->isHidden());
    }
}

// The card keys on a real list of a small seeded region, with the directory behind the card.
class ListKeys : public velka::test::SignedInClient {
protected:
    // Seeds 60 patients, so the rsPN list has rows for the card keys to open.
    velka::test::ServerFixture::Options serverOptions() const override
    {
        velka::test::ServerFixture::Options options;
        options.seedPatients = 60;
        return options;
    }
    void TearDown() override
    {
        window.reset();
        SignedInClient::TearDown();
    }
    // Unlike MainWindow::key, this sends straight to the focused widget, so a focus must exist
    // when it is called.
    void key(int k) { QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(k)); }
    std::unique_ptr<TfrmMain> window;
};

// Return, keypad Enter and F3 must each open tsInfo from the grid. Esc, after a full effect, must
// bring back the list with its segment caption. Focus is put back on the grid by hand, since key()
// sends to whatever holds focus.
TEST_F(ListKeys, EnterAndF3OpenTheCardAndEscGoesBackToTheList)
{
    window = std::make_unique<TfrmMain>();
    PrepareMainWindow();
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // The list panel must be shown and the grid focused after this load; both are asserted before
    // any key is sent.
    LoadPatientList(rsPN, QString(), true);
    ASSERT_EQ(window->pcMain->currentWidget(), window->tsList);
    ASSERT_TRUE(PatientGrid()->hasFocus());
    for (const int open : {int(Qt::Key_Return), int(Qt::Key_Enter), int(Qt::Key_F3)}) {
        SCOPED_TRACE(open);
        key(open);
        EXPECT_EQ(window->pcMain->currentWidget(), window->tsInfo);
        EXPECT_EQ(window->lblInfo->text(), QStringLiteral("Информация о пациенте"));
        key(Qt::Key_Escape);
        AdvanceEffectClock(AnimationDuration);
        EXPECT_EQ(window->pcMain->currentWidget(), window->tsList);
        EXPECT_EQ(window->lblInfo->text(), SegmentCaptions()[rsPN]);
        PatientGrid()->setFocus();
    }
}

} // namespace
