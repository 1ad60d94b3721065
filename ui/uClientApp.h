#pragma once

#include <QString>
#include <QtGlobal>

namespace velka {

class TfrmMain;

// The one main window; null before start-up creates it and after it is destroyed.
extern TfrmMain* frmMain;

// Panel numbers of ShowPanel; buttons that open a panel carry the number as their "tag" property.
enum MainPanel : quint8 {
    pnSetting = 3,
    pnAbout = 4,
    pnStatistics = 5,
    pnHelp = 6,
    pnInfo = 7,
    pnExport = 8,
    pnList = 9,
    pnDashboard = 10,
};

// The panel last shown by ShowPanel.
extern quint8 CurrentPanel;
// The segment whose list is open (a TRegSegment ordinal), -1 when none.
extern int CurrentSegment;
// Day and month ("dd.mm") of the dashboard's statistics snapshot, written by FillDashboard.
extern QString SnapshotDateText;
// The process-wide title (the taskbar text); set by RefreshTitle.
extern QString ApplicationTitle;

// The window's creation steps after its controls exist: the report period, the keyboard, the
// dashboard page alone, the usage-report strip, the panel numbers of the menu buttons.
void FormCreate();
// After a resize: the side menu keeps its resting place (closed or open) against the new width.
void KeepMenuInPlace();

// Start-up's last stage, once after the window is created: fit, fill the dashboard, arrange.
void PrepareMainWindow();

// Switches page, tabs, button bar and title bar to the panel of the given number.
void ShowPanel(int number);
// Title bar into sub-panel mode; an empty text keeps the caption.
void EnterSubPanel(const QString& text, bool withSaving = false);
// The "back" action of the title bar and of Esc.
void ClientCancelClick();
// The close button outside sub-panel mode: fade out, then close the window.
void ClientOnClose();
// The close button's current action: ClientCancelClick in sub-panel mode, else ClientOnClose.
void CloseButtonClick();
// "Сохранить": writes the settings page's choice while the settings panel is shown.
void SaveButtonClick();

// Side menu: toggled by the menu buttons (a click while it slides is ignored), hidden from
// anywhere, and hidden when the pointer has really left it.
void ToggleMenu();
void HideMenu();
void MenuMouseLeave();
bool MenuClosed(); // its left edge stands at the window's width
bool MenuOpen();   // its left edge stands at width - 310

// The window's key preview; true when the key was used and must not reach the focused control.
bool FormKeyDown(int key);

// Recomputes the title text from OrganizationName and SnapshotDateText.
void RefreshTitle();
// Bounds of the window = the work area of the screen that holds it.
void FitToWorkArea();
// Once after the first fitting: the search panel and the side menu to their resting places.
void ArrangeLayout();

} // namespace velka
