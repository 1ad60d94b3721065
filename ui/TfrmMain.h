#pragma once

#include <QWidget>

class QComboBox;
class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class QStackedWidget;
class QTabWidget;

namespace velka {

// The one main window: a frameless window with its own title bar, the button bars, the filter
// bar, the page area with hidden tabs and the side menu. The controls are public so that the
// views that fill them (the list page, the dashboard, the reports' pages) and the tests can reach
// them by the names the rest of the program uses. Every handler forwards to uClientApp.
class TfrmMain : public QWidget {
    Q_OBJECT
public:
    explicit TfrmMain(QWidget* parent = nullptr);
    ~TfrmMain() override;

    // Title bar.
    QWidget* pnlTitle = nullptr;
    QLabel* lblInfo = nullptr;
    QWidget* pnlSaveHolder = nullptr;
    QPushButton* btnSave = nullptr;
    QWidget* pnlCloseHolder = nullptr;
    QPushButton* btnClose = nullptr;

    // Content area and its button bars (exactly one bar of pcButtons shows).
    QWidget* pnlHolderBG = nullptr;
    QStackedWidget* pcButtons = nullptr;
    QWidget* tsControlsDashboard = nullptr;
    QPushButton* btnPNAll = nullptr;
    QPushButton* btnMenuDashboard = nullptr;
    QWidget* tsClient = nullptr; // a QHBoxLayout (spacing 7) ending with btnMenu
    QPushButton* btnMenu = nullptr;
    QWidget* pnlFilters = nullptr; // empty, filled by the list page

    // Page area; the tab strip shows only the tabs made visible.
    QTabWidget* pcMain = nullptr;
    QWidget* tsDashboard = nullptr;
    QWidget* tsList = nullptr;
    QWidget* tsSetting = nullptr;
    QWidget* tsAbout = nullptr;
    QWidget* tsHelp = nullptr;
    QWidget* tsInfo = nullptr;
    QWidget* tsStatistics = nullptr;
    QWidget* tsExport = nullptr;
    QLabel* lblCountInfo = nullptr;

    // Side menu.
    QWidget* pnlMenu = nullptr;
    QPushButton* btnMenuClose = nullptr;
    QPushButton* btnStatistics = nullptr;
    QPushButton* btnExport = nullptr;
    QPushButton* btnHelp = nullptr;
    QPushButton* btnAbout = nullptr;
    QPushButton* btnSetting = nullptr;

    // Settings page.
    QPushButton* Button2 = nullptr;
    QLabel* lblCurrentYear = nullptr;
    QComboBox* cbbCurrentYear = nullptr;

    // Statistics and export pages.
    QWidget* pnlStatReg = nullptr;
    QComboBox* cbbStatReg = nullptr;
    QPushButton* btnStatReg = nullptr;
    QWidget* pnlUserLog = nullptr;
    QPushButton* btnUserLog = nullptr;
    QWidget* pnlExportReg = nullptr;
    QComboBox* cbbExportReg = nullptr;
    QPushButton* btnExportReg = nullptr;

    // About and help pages.
    QLabel* lblPO = nullptr;
    QLabel* lblHelp = nullptr;

    // Dashboard: the popup menu of the group captions ("Копировать").
    QMenu* pmDS = nullptr;

    // The dashboard tiles by segment ordinal (rsAg..rsBolEnSis): the tile panel pnl<Field>, its
    // caption label lbl<Field> and its count button btn<Field>; nullptr for other ordinals.
    QWidget* tilePanel(int segment) const;
    QLabel* tileCaption(int segment) const;
    QPushButton* tileButton(int segment) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildTitleBar();
    void buildContentArea();
    void buildMenu();
    void buildSettingsPage();
    void buildStatisticsPages();
    void buildAboutPage();
    void buildHelpPage();
    void placeFloatingChildren();
    bool isOwnWidget(QObject* object) const;
};

} // namespace velka
