/*
 * Drives the main window through shared globals: which panel is shown, which segment's list is
 * open, the title text and the width the side menu was last placed against. FormCreate runs first,
 * then PrepareMainWindow fits, fills and arranges. Until ArrangeLayout has run, KeepMenuInPlace
 * does nothing. ShowPanel swaps tabs and puts the title bar into sub-panel mode through
 * EnterSubPanel. ClientCancelClick, reached from the close button or Esc, steps back to the list
 * or the dashboard. The side menu's state is read only from its left edge: closed at the window
 * width, open at width minus 310.
 */
#include "uClientApp.h"

#include "Dashboard.h"
#include "Effects.h"
#include "ListPage.h"
#include "Locale.h"
#include "Segments.h"
#include "ServerSession.h"
#include "SignIn.h"
#include "TfrmMain.h"
#include "TfrmMessage.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTabWidget>

namespace velka {

TfrmMain* frmMain = nullptr;
quint8 CurrentPanel = 0;
int CurrentSegment = -1;
QString SnapshotDateText;
QString ApplicationTitle;

namespace {

// Colour pairs for the two title-bar modes: EnterSubPanel fades the title and close holders to the
// Sub colours, and the way back to the dashboard fades them to the Normal ones. The save holder
// fades to grey before it is hidden.
const QColor kTitleNormal(240, 240, 240);
const QColor kTitleSub(255, 255, 225);
const QColor kCloseNormal(255, 21, 21);
const QColor kCloseSub(255, 128, 0);
const QColor kSaveNormal(192, 192, 192);
const QColor kSaveSub(128, 255, 0);

// The open menu's left edge is the window width minus these two, e.g. a 1280-wide window puts it
// at 970.
constexpr int kMenuWidth = 300;
constexpr int kMenuGap = 10;
constexpr int kTitleHintWidth = 580;

// The window width that the side menu's resting places were last measured against; -1 before
// ArrangeLayout has placed the menu.
int g_menuBaseWidth = -1;

// Every helper here dereferences frmMain, so all of them need the main window to exist.
QTabWidget* Pages()
{
    return frmMain->pcMain;
}

// A hidden tab leaves its page active, so that "back" can still see where the user was; the
// tab widget itself would switch to a neighbour.
void SetTabShown(QWidget* page, bool shown)
{
    QTabWidget* pages = Pages();
    QWidget* active = pages->currentWidget();
    pages->setTabVisible(pages->indexOf(page), shown);
    if (pages->currentWidget() != active)
        pages->setCurrentWidget(active);
}

void HideAllTabs()
{
    QTabWidget* pages = Pages();
    // Hides each tab; the current page stays active through SetTabShown, ready for a later swap or
    // Activate.
    for (int i = 0; i < pages->count(); ++i)
        SetTabShown(pages->widget(i), false);
}

void Activate(QWidget* page)
{
    Pages()->setCurrentWidget(page);
}

int MenuLeft()
{
    return frmMain->pnlMenu->x();
}

int WindowWidth()
{
    return frmMain->width();
}

// Whether btnClose goes back (sub-panel mode) or closes the program; kept on the button itself.
const char* const kCancelsProperty = "cancels";

// CloseButtonClick reads this property to choose between going back and closing.
void SetCloseButtonCancels(bool cancels)
{
    frmMain->btnClose->setProperty(kCancelsProperty, cancels);
    frmMain->btnClose->setText(cancels ? QStringLiteral("Отмена") : QStringLiteral("Закрыть"));
}

// Leaves sub-panel saving: the save button goes grey and then out of sight.
void DropSaveButton()
{
    // The early return makes a repeated call harmless. If AnimateColor returns false, the hiding
    // callback is not relied on and the holder is hidden at once.
    if (!frmMain->btnSave->isEnabled())
        return;
    frmMain->btnSave->setEnabled(false);
    if (!AnimateColor(frmMain->pnlSaveHolder, kSaveNormal, [](QWidget* holder) { holder->hide(); }))
        frmMain->pnlSaveHolder->hide();
}

void SetMessageWindowCaption(const QString& text)
{
    if (QWidget* message = MessageWindow())
        message->setWindowTitle(text);
}

void ReadCurrentYear()
{
    bool ok = false;
    // A non-numeric option leaves ok false, and an index past the list fails the range check.
    // Either way the first year is chosen: a stored 5 with three years gives 0.
    const int index = GetOption(QStringLiteral("CurrentYear"), 0).toInt(&ok);
    QComboBox* years = frmMain->cbbCurrentYear;
    // A stored value that names no item selects the default rather than nothing.
    years->setCurrentIndex(ok && index >= 0 && index < years->count() ? index : 0);
}

} // namespace

void FormCreate()
{
    CurrentPanel = 0;
    g_menuBaseWidth = -1;
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    // The years must be filled before ReadCurrentYear, which checks the stored index against their
    // count.
    frmMain->cbbCurrentYear->addItems(ReportYears());
    ReadCurrentYear();
    SwitchKeyboardLayout(LangRussian);
    HideAllTabs();
    SetTabShown(frmMain->tsDashboard, true);
    Activate(frmMain->tsDashboard);
    frmMain->pcButtons->setCurrentWidget(frmMain->tsControlsDashboard);
    CurrentSegment = -1;
    frmMain->pnlUserLog->show();
    // F1 in FormKeyDown reads btnHelp's tag back as the panel number.
    frmMain->btnStatistics->setProperty("tag", int(pnStatistics));
    frmMain->btnExport->setProperty("tag", int(pnExport));
    frmMain->btnSetting->setProperty("tag", int(pnSetting));
    frmMain->btnAbout->setProperty("tag", int(pnAbout));
    frmMain->btnHelp->setProperty("tag", int(pnHelp));
}

void PrepareMainWindow()
{
    // Fitting comes first so that ArrangeLayout measures the final width.
    FitToWorkArea();
    FillDashboard();
    ArrangeLayout();
    // The first activation would set the title too; a desktop that never activates the window
    // (no window manager) still gets it.
    RefreshTitle();
}

void FitToWorkArea()
{
    QScreen* screen = frmMain->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen && frmMain->geometry() != screen->availableGeometry())
        frmMain->setGeometry(screen->availableGeometry());
}

void ArrangeLayout()
{
    // Before the first show the layouts have not run yet; the places below depend on them.
    frmMain->layout()->activate();
    frmMain->pnlHolderBG->layout()->activate();
    ArrangeSearchPanel();
    QWidget* menu = frmMain->pnlMenu;
    // x equal to the window width puts the menu just past the right edge, which is the closed
    // state MenuClosed checks for.
    menu->setGeometry(WindowWidth(), menu->y(), menu->width(),
                      frmMain->pcMain->height() + frmMain->pcButtons->height() + 5);
    g_menuBaseWidth = WindowWidth();
}

void KeepMenuInPlace()
{
    if (!frmMain || g_menuBaseWidth < 0)
        return;
    QWidget* menu = frmMain->pnlMenu;
    const int width = WindowWidth();
    if (width != g_menuBaseWidth) {
        // The menu counts as open only if it is at rest at the open place for the old width; a
        // slide in progress is treated as closed. With old width 1280 and left 970, the menu stays
        // open and moves to 1130 at width 1440.
        const bool open = !IsAnimating(menu) && MenuLeft() == g_menuBaseWidth - kMenuWidth - kMenuGap;
        // Stops any slide, which would otherwise still aim at a place measured for the old width.
        StopEffect(menu);
        menu->move(open ? width - kMenuWidth - kMenuGap : width, menu->y());
        g_menuBaseWidth = width;
    }
    menu->resize(menu->width(), frmMain->pnlHolderBG->height() + 5);
}

void ShowPanel(int number)
{
    TfrmMain& w = *frmMain;
    // Numbers outside MainPanel fall to default and change only the visibility of the three
    // controls.
    CurrentPanel = static_cast<quint8>(number);
    w.pnlFilters->setVisible(number == pnList);
    w.lblCountInfo->setVisible(number == pnList);
    w.pcButtons->setVisible(number == pnList || number == pnDashboard);

    // Touches just two tabs. ClientCancelClick hides all tabs first, so that only one stays
    // visible.
    const auto swap = [](QWidget* shown, QWidget* hidden) {
        SetTabShown(shown, true);
        SetTabShown(hidden, false);
        Activate(shown);
    };
    switch (number) {
    case pnSetting:
        swap(w.tsSetting, w.tsDashboard);
        EnterSubPanel(QStringLiteral("Настройки"), true);
        // Re-reads the stored year, so a choice left unsaved last time is dropped.
        ReadCurrentYear();
        break;
    case pnAbout:
        swap(w.tsAbout, w.tsList);
        EnterSubPanel(QStringLiteral("О программе"));
        break;
    case pnStatistics:
        swap(w.tsStatistics, w.tsDashboard);
        EnterSubPanel(QStringLiteral("Статистика"));
        break;
    case pnHelp:
        swap(w.tsHelp, w.tsList);
        EnterSubPanel(QStringLiteral("Помощь по программе"));
        break;
    case pnInfo:
        swap(w.tsInfo, w.tsList);
        EnterSubPanel(QStringLiteral("Информация о пациенте"));
        FillPatientCard();
        break;
    case pnExport:
        swap(w.tsExport, w.tsDashboard);
        EnterSubPanel(QStringLiteral("Экспорт"));
        break;
    case pnList:
        swap(w.tsList, w.tsDashboard);
        w.pcButtons->setCurrentWidget(w.tsClient);
        // An empty text leaves the caption as it was.
        EnterSubPanel(QString());
        break;
    case pnDashboard:
        swap(w.tsDashboard, w.tsList);
        w.pcButtons->setCurrentWidget(w.tsControlsDashboard);
        // With no segment, the next "back" goes to the dashboard.
        CurrentSegment = -1;
        break;
    default:
        break;
    }
}

void EnterSubPanel(const QString& text, bool withSaving)
{
    TfrmMain& w = *frmMain;
    HideMenu();
    if (!text.isEmpty())
        w.lblInfo->setText(text);
    SetCloseButtonCancels(true);
    AnimateColor(w.pnlCloseHolder, kCloseSub);
    AnimateColor(w.pnlTitle, kTitleSub);
    if (withSaving) {
        w.btnSave->setEnabled(true);
        w.pnlSaveHolder->show();
        AnimateColor(w.pnlSaveHolder, kSaveSub);
    }
}

void ClientCancelClick()
{
    TfrmMain& w = *frmMain;
    QWidget* active = w.pcMain->currentWidget();
    HideAllTabs();
    // Goes back to the dashboard from the list or when no segment is open. Otherwise it returns to
    // that segment's list, e.g. from the patient card opened in segment 2.
    if (active == w.tsList || CurrentSegment == -1) {
        ShowPanel(pnDashboard);
        SetCloseButtonCancels(false);
        DropSaveButton();
        AnimateColor(w.pnlCloseHolder, kCloseNormal);
        w.lblInfo->setText(ApplicationTitle);
        AnimateColor(w.pnlTitle, kTitleNormal);
        return;
    }
    ShowPanel(pnList);
    // Back on the list the title names the list again, and the settings' save button goes, as it
    // would on the way to the dashboard.
    if (CurrentSegment >= 0 && CurrentSegment < GroupSegmentCount)
        w.lblInfo->setText(SegmentCaptions()[static_cast<size_t>(CurrentSegment)]);
    DropSaveButton();
}

void ClientOnClose()
{
    if (!AnimateAlpha(frmMain, 0, [](QWidget* window) { window->close(); }))
        frmMain->close(); // already transparent or without opacity: nothing to fade
}

void CloseButtonClick()
{
    if (frmMain->btnClose->property(kCancelsProperty).toBool())
        ClientCancelClick();
    else
        ClientOnClose();
}

void SaveButtonClick()
{
    // Only the settings panel has anything to save; on any other panel this does nothing.
    if (CurrentPanel != pnSetting)
        return;
    SetOption(QStringLiteral("CurrentYear"), frmMain->cbbCurrentYear->currentIndex());
    SetTabShown(frmMain->tsSetting, false);
    ClientCancelClick();
    // ClientCancelClick put the old ApplicationTitle into lblInfo; this recomputes it.
    RefreshTitle();
}

bool MenuClosed()
{
    // Exact positions: while the menu slides it is neither closed nor open.
    return MenuLeft() == WindowWidth();
}

bool MenuOpen()
{
    return MenuLeft() == WindowWidth() - kMenuWidth - kMenuGap;
}

void ToggleMenu()
{
    if (!MenuClosed() && !MenuOpen())
        return;                // sliding: the click meets the intermediate state and is ignored
    frmMain->pnlMenu->raise(); // above the list page's count label
    // The target is the open place from closed, and the window width from open.
    AnimateSlide(frmMain->pnlMenu, MenuClosed() ? WindowWidth() - kMenuWidth - kMenuGap : WindowWidth(), false);
}

void HideMenu()
{
    AnimateSlide(frmMain->pnlMenu, WindowWidth(), false);
}

void MenuMouseLeave()
{
    // The panel also reports a leave when the pointer moves onto one of its own buttons.
    if (IsMouseOutside(frmMain->pnlMenu))
        HideMenu();
}

bool FormKeyDown(int key)
{
    if (!frmMain)
        return false;
    TfrmMain& w = *frmMain;
    // Re-evaluated on each check because ClientCancelClick may switch the page, so one Esc can
    // hide the menu, go back to the list and move focus to the grid.
    const auto listActive = [&w] { return w.pcMain->currentWidget() == w.tsList; };
    bool used = false;
    switch (key) {
    case Qt::Key_Escape:
        if (!MenuClosed()) {
            HideMenu();
            used = true;
        }
        if (!listActive()) {
            ClientCancelClick();
            used = true;
        }
        if (listActive() && SearchFieldHasFocus()) {
            if (QWidget* grid = PatientGrid())
                grid->setFocus();
            used = true;
        }
        break;
    case Qt::Key_Return:
    // On the list, Enter and F3 open the selected patient's card.
    case Qt::Key_Enter:
    case Qt::Key_F3:
        if (listActive()) {
            ShowPanel(pnInfo);
            used = true;
        }
        break;
    case Qt::Key_F1:
        if (listActive()) {
            ShowPanel(w.btnHelp->property("tag").toInt());
            used = true;
        }
        break;
    default:
        break;
    }
    return used;
}

void RefreshTitle()
{
    if (!frmMain)
        return;
    TfrmMain& w = *frmMain;
    const QString text = OrganizationName + QStringLiteral(", база на ") + SnapshotDateText;
    // Set before the early return, so a label that has grown wider gets the tooltip even when the
    // text has not changed.
    if (w.lblInfo->width() > kTitleHintWidth)
        w.lblInfo->setToolTip(text);
    // Unchanged text leaves the window, taskbar and labels as they are.
    if (ApplicationTitle == text)
        return;
    ApplicationTitle = text;
    QGuiApplication::setApplicationDisplayName(text);
    w.setWindowTitle(text);
    w.lblPO->setText(text);
    w.lblInfo->setText(text);
    // Keeps the message window's caption equal to the main title.
    SetMessageWindowCaption(text);
}

} // namespace velka
