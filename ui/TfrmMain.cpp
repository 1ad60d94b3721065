/*
 * Builds the main window's whole widget tree in the constructor. The tree holds a title bar, a
 * content area with two stacked button bars, a hidden filter bar, a tab page area and a side menu
 * that floats over the content. The constructor calls the build steps in order, then lets
 * BuildDashboard and BuildListPage fill their pages. It connects every button to free handlers run
 * through RunGuarded, registers the window as frmMain and the main form, and calls FormCreate
 * last. An application-wide KeyPreview filter gives the window every key and draws its hints. The
 * window's own eventFilter reacts to the menu losing the mouse and to the content area resizing.
 */
#include "TfrmMain.h"

#include "Dashboard.h"
#include "Effects.h"
#include "GroupSummary.h"
#include "ListPage.h"
#include "MessageBox.h"
#include "Reports.h"
#include "Segments.h"
#include "SqlText.h"
#include "uClientApp.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QProxyStyle>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyleFactory>
#include <QTabBar>
#include <QTabWidget>
#include <QToolTip>
#include <QVBoxLayout>

namespace velka {

namespace {

const QColor kWindowColor(240, 240, 240);
const QColor kHolderColor(192, 192, 192);
const QColor kCloseColor(255, 21, 21);
const QColor kMenuColor(245, 245, 245);
const QColor kStripColor(250, 250, 250);

// The first constant is read by HintDelayStyle; the second is the width HintHtml measures a hint
// against and wraps it to.
constexpr int kHintDelayMs = 300;
constexpr int kHintWrapWidth = 300;

// Hover hints of the client appear after 300 ms instead of the platform's default delay.
class HintDelayStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    // Only the hint wake-up delay is replaced; every other style hint goes to the wrapped base
    // style unchanged.
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_ToolTip_WakeUpDelay)
            return kHintDelayMs;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// A hint as a plain box with centred text, wrapped at 300 pixels when it is wider than that.
QString HintHtml(const QString& hint, const QFont& font)
{
    // Escaping comes first, so a hint containing "<" or "&" shows literally; only then do newlines
    // become <br>. The width is measured on the raw text, not on the HTML. A hint 250 pixels wide
    // becomes a centred paragraph, while one 450 pixels wide goes into a 300-wide table, where
    // rich text wraps it.
    const QString body = hint.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    if (QFontMetrics(font).horizontalAdvance(hint) <= kHintWrapWidth)
        return QStringLiteral("<p align=\"center\">%1</p>").arg(body);
    return QStringLiteral("<table width=\"%1\"><tr><td align=\"center\">%2</td></tr></table>")
        .arg(kHintWrapWidth)
        .arg(body);
}

// The window sees every key before the focused control, and shows its own hints. An application
// filter, because a key reaches the focused child first and the window only if the child ignores it.
class KeyPreview : public QObject {
public:
    // The window is the parent, so the filter is deleted together with the window even though it
    // is installed on the whole application.
    explicit KeyPreview(TfrmMain* window) : QObject(window), m_window(window) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        // Every other event type passes through untouched, because returning false lets Qt deliver
        // it normally.
        if (type != QEvent::KeyPress && type != QEvent::ToolTip)
            return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        // Only widgets whose top-level window is this main window are handled; dialogs and other
        // windows keep their normal key and hint handling.
        if (!widget || widget->window() != m_window)
            return false;
        if (type == QEvent::KeyPress) {
            // A key unused here travels on to the parents; the conditions are unchanged then, so
            // looking again at each step does nothing twice.
            const int key = static_cast<QKeyEvent*>(event)->key();
            // used stays false when RunGuarded does not complete the call, so the key then
            // continues to the focused control as if FormKeyDown had declined it.
            bool used = false;
            RunGuarded([&] { used = FormKeyDown(key); });
            return used;
        }
        // A widget without a hint falls through to Qt's own handling.
        if (widget->toolTip().isEmpty())
            return false;
        const auto* help = static_cast<QHelpEvent*>(event);
        // The hint is shown at the pointer as the HTML box, and returning true stops Qt from
        // showing its own plain tooltip as well.
        QToolTip::showText(help->globalPos(), HintHtml(widget->toolTip(), QToolTip::font()), widget);
        return true;
    }

private:
    TfrmMain* m_window;
};

QPushButton* FlatButton(const QString& text, QWidget* parent, const QString& name)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QWidget* Panel(QWidget* parent, const QString& name, const QColor& color)
{
    auto* panel = new QWidget(parent);
    panel->setObjectName(name);
    SetBackgroundColor(panel, color);
    return panel;
}

// The name part of a tile's controls ("Ag" in pnlAg); empty for anything but a disease group.
QString TileFieldName(int segment)
{
    // Only ordinals strictly between rsPN and GroupSegmentCount have a name. rsPN itself, anything
    // below it and GroupSegmentCount or higher give an empty string, so the tile lookups return
    // nullptr for them.
    return segment > rsPN && segment < GroupSegmentCount ? SegmentField(segment) : QString();
}

// The font is taken by value and a changed copy is returned. bold defaults to false, so a bold
// inherited font is made regular unless true is passed.
QFont Sized(QFont font, int pointSize, bool bold = false)
{
    font.setPointSize(pointSize);
    font.setBold(bold);
    return font;
}

// A strip of the statistics and export pages: full width less 20-pixel margins, 70 high.
QWidget* Strip(QWidget* page, QVBoxLayout* pageLayout, const QString& name)
{
    QWidget* strip = Panel(page, name, kStripColor);
    strip->setFixedHeight(70);
    pageLayout->addWidget(strip);
    return strip;
}

} // namespace

TfrmMain::TfrmMain(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmMain"));
    // Without the system frame, the panel built by buildTitleBar is the only title bar and holds
    // the close button.
    setWindowFlag(Qt::FramelessWindowHint);
    setWindowTitle(QStringLiteral("Информационная панель ВЕЛКА"));
    SetBackgroundColor(this, kWindowColor);
    // Alpha blending is switched on at full opacity, so the window starts fully visible.
    SetAlphaBlend(this, true);
    SetAlpha(this, 255);
    resize(1000, 700);
    // If the application style is already a HintDelayStyle, it is not wrapped again when a second
    // window is created. Otherwise a fresh instance of the current style, created by name, is
    // wrapped.
    if (!dynamic_cast<HintDelayStyle*>(QApplication::style()))
        QApplication::setStyle(new HintDelayStyle(QStyleFactory::create(QApplication::style()->name())));
    // The filter sees events for every widget of the application, not only this window's children;
    // KeyPreview itself narrows them down to this window.
    qApp->installEventFilter(new KeyPreview(this));

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    // Order matters here: pnlTitle and pnlHolderBG must exist before they are added to the root
    // layout.
    buildTitleBar();
    root->addWidget(pnlTitle);
    buildContentArea();
    auto* inset = new QHBoxLayout;
    // The content area is inset 5 pixels on the left, right and bottom, and its stretch of 1 gives
    // it all the height left below the 65-pixel title bar.
    inset->setContentsMargins(5, 0, 5, 5);
    inset->addWidget(pnlHolderBG);
    root->addLayout(inset, 1);
    // buildMenu must follow buildContentArea because pnlMenu is created as a child of pnlHolderBG.
    // The page builders that follow need the tab pages made there.
    buildMenu();
    buildSettingsPage();
    buildStatisticsPages();
    buildAboutPage();
    buildHelpPage();
    // The dashboard and list builders run after the window's own pages, so the tab pages and bars
    // they fill already exist.
    BuildDashboard(*this);
    BuildListPage(*this);

    connect(btnClose, &QPushButton::clicked, this, [] { RunGuarded(CloseButtonClick); });
    connect(btnSave, &QPushButton::clicked, this, [] { RunGuarded(SaveButtonClick); });
    // Three buttons share the same toggle: the menu buttons of both bars and the menu's own close
    // button.
    for (QPushButton* b : {btnMenu, btnMenuDashboard, btnMenuClose})
        connect(b, &QPushButton::clicked, this, [] { RunGuarded(ToggleMenu); });
    for (QPushButton* b : {btnStatistics, btnExport, btnHelp, btnAbout, btnSetting})
        connect(b, &QPushButton::clicked, this, [b] { RunGuarded([b] { ShowPanel(b->property("tag").toInt()); }); });
    connect(Button2, &QPushButton::clicked, this, [] { RunGuarded(Button2Click); });
    connect(btnStatReg, &QPushButton::clicked, this, [this] {
        // The combo's row number is passed as the segment ordinal, so the order of its items
        // decides which segment is reported. Index and caption are copied at click time, so the
        // report uses the selection of that moment.
        const int segment = cbbStatReg->currentIndex();
        const QString caption = cbbStatReg->currentText();
        RunGuarded([=] { RunReport([=] { return StatisticsReport(segment, caption); }); });
    });
    connect(btnExportReg, &QPushButton::clicked, this, [this] {
        const int segment = cbbExportReg->currentIndex();
        RunGuarded([=] { RunReport([=] { return RegistryListExport(segment); }); });
    });
    connect(btnUserLog, &QPushButton::clicked, this, [] { RunGuarded([] { RunReport(UsageReport); }); });
    // These two registrations feed eventFilter below; no other watched object is handled there.
    pnlMenu->installEventFilter(this);
    pnlHolderBG->installEventFilter(this);

    // Both globals are set before FormCreate, so startup code can reach the window through either
    // of them.
    frmMain = this;
    SetMainForm(this);
    FormCreate();
}

TfrmMain::~TfrmMain()
{
    // Each global is cleared only if it still points at this window, so a newer window's
    // registration survives this window's destruction.
    if (frmMain == this)
        frmMain = nullptr;
    if (MainForm() == this)
        SetMainForm(nullptr);
}

void TfrmMain::buildTitleBar()
{
    pnlTitle = Panel(this, QStringLiteral("pnlTitle"), kWindowColor);
    pnlTitle->setFixedHeight(65);
    auto* row = new QHBoxLayout(pnlTitle);
    row->setContentsMargins(15, 0, 0, 0);
    row->setSpacing(0);

    lblInfo = new QLabel(pnlTitle);
    lblInfo->setObjectName(QStringLiteral("lblInfo"));
    lblInfo->setFont(Sized(font(), 20));
    // The Ignored horizontal policy and stretch 1 let a long title be clipped instead of widening
    // the window.
    lblInfo->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(lblInfo, 1);

    // Builds one coloured block of fixed width whose flat button fills it entirely. The button is
    // stored through the reference parameter, so the member is set before the block is returned.
    const auto holder = [this, row](const QString& name, const QColor& color, int width, QPushButton*& button,
                                    const QString& buttonName, const QString& text) {
        QWidget* h = Panel(pnlTitle, name, color);
        h->setFixedWidth(width);
        auto* inner = new QHBoxLayout(h);
        inner->setContentsMargins(0, 0, 0, 0);
        button = FlatButton(text, h, buttonName);
        button->setFont(Sized(font(), 14));
        button->setStyleSheet(QStringLiteral("QPushButton { color: white; border: none; }"));
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        inner->addWidget(button);
        row->addWidget(h);
        return h;
    };
    pnlSaveHolder = holder(QStringLiteral("pnlSaveHolder"), kHolderColor, 190, btnSave, QStringLiteral("btnSave"),
                           QStringLiteral("Сохранить"));
    // The save block starts hidden and its button disabled; only the close block shows at first.
    pnlSaveHolder->hide();
    btnSave->setEnabled(false);
    pnlCloseHolder = holder(QStringLiteral("pnlCloseHolder"), kCloseColor, 176, btnClose, QStringLiteral("btnClose"),
                            QStringLiteral("Закрыть"));
}

void TfrmMain::buildContentArea()
{
    pnlHolderBG = Panel(this, QStringLiteral("pnlHolderBG"), kHolderColor);
    auto* column = new QVBoxLayout(pnlHolderBG);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The bars are indexed by the order of addWidget below: the dashboard bar is 0 and the client
    // bar is 1.
    pcButtons = new QStackedWidget(pnlHolderBG);
    pcButtons->setObjectName(QStringLiteral("pcButtons"));
    pcButtons->setFixedHeight(65);
    column->addWidget(pcButtons);

    tsControlsDashboard = new QWidget(pcButtons);
    tsControlsDashboard->setObjectName(QStringLiteral("tsControlsDashboard"));
    auto* dashRow = new QHBoxLayout(tsControlsDashboard);
    dashRow->setContentsMargins(10, 8, 10, 8);
    dashRow->setSpacing(10);
    auto* totalCaption = new QLabel(QStringLiteral("Прикрепленное население"), tsControlsDashboard);
    totalCaption->setObjectName(QStringLiteral("lblPN"));
    totalCaption->setFont(Sized(font(), 14));
    dashRow->addWidget(totalCaption);
    btnPNAll = FlatButton(QStringLiteral("? человек"), tsControlsDashboard, QStringLiteral("btnPNAll"));
    btnPNAll->setFont(Sized(font(), 14, true));
    btnPNAll->setMinimumWidth(200);
    dashRow->addWidget(btnPNAll);
    // The stretch pushes the menu button to the right edge of the dashboard bar.
    dashRow->addStretch(1);
    btnMenuDashboard = FlatButton(QStringLiteral("Меню"), tsControlsDashboard, QStringLiteral("btnMenuDashboard"));
    btnMenuDashboard->setFixedSize(120, 45);
    btnMenuDashboard->setFont(Sized(font(), 12));
    dashRow->addWidget(btnMenuDashboard);
    pcButtons->addWidget(tsControlsDashboard);

    // The list page adds its organisation lists in front of btnMenu (a QHBoxLayout, spacing 7).
    tsClient = new QWidget(pcButtons);
    tsClient->setObjectName(QStringLiteral("tsClient"));
    auto* clientRow = new QHBoxLayout(tsClient);
    clientRow->setContentsMargins(10, 8, 10, 8);
    clientRow->setSpacing(7);
    btnMenu = FlatButton(QStringLiteral("Меню"), tsClient, QStringLiteral("btnMenu"));
    btnMenu->setFixedSize(120, 45);
    btnMenu->setFont(Sized(font(), 12));
    clientRow->addWidget(btnMenu);
    pcButtons->addWidget(tsClient);

    pnlFilters = new QWidget(pnlHolderBG);
    pnlFilters->setObjectName(QStringLiteral("pnlFilters"));
    pnlFilters->setFixedHeight(45);
    pnlFilters->hide();
    column->addWidget(pnlFilters);

    pcMain = new QTabWidget(pnlHolderBG);
    pcMain->setObjectName(QStringLiteral("pcMain"));
    // Tabs sit at the bottom in document mode, with a fixed 30-pixel tab height.
    pcMain->setTabPosition(QTabWidget::South);
    pcMain->setDocumentMode(true);
    pcMain->tabBar()->setStyleSheet(QStringLiteral("QTabBar::tab { height: 30px; padding: 0 14px; }"));
    column->addWidget(pcMain, 1);
    // Tab indices follow the call order below: dashboard 0, list 1, settings 2, about 3, help 4,
    // information 5, statistics 6 and export 7.
    const auto page = [this](QWidget*& out, const char* name, const QString& caption) {
        out = new QWidget(pcMain);
        out->setObjectName(QLatin1StringView(name));
        pcMain->addTab(out, caption);
    };
    page(tsDashboard, "tsDashboard", QStringLiteral("Информационная панель"));
    page(tsList, "tsList", QStringLiteral("Список"));
    page(tsSetting, "tsSetting", QStringLiteral("Настройки"));
    page(tsAbout, "tsAbout", QStringLiteral("О программе"));
    page(tsHelp, "tsHelp", QStringLiteral("Помощь"));
    page(tsInfo, "tsInfo", QStringLiteral("Информация"));
    page(tsStatistics, "tsStatistics", QStringLiteral("Статистика"));
    page(tsExport, "tsExport", QStringLiteral("Экспорт"));

    // The count label is not put in any layout; it floats over pnlHolderBG and
    // placeFloatingChildren positions it.
    lblCountInfo = new QLabel(QStringLiteral("Кол-во"), pnlHolderBG);
    lblCountInfo->setObjectName(QStringLiteral("lblCountInfo"));
    lblCountInfo->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblCountInfo->setFont(Sized(font(), 11));
    lblCountInfo->hide();
}

void TfrmMain::buildMenu()
{
    pnlMenu = Panel(pnlHolderBG, QStringLiteral("pnlMenu"), kMenuColor);
    // The panel is not in a layout either. It floats over the content area at a fixed width of 300
    // pixels.
    pnlMenu->setFixedWidth(300);
    auto* column = new QVBoxLayout(pnlMenu);
    column->setContentsMargins(15, 10, 10, 10);
    column->setSpacing(10);
    const auto button = [this, column](QPushButton*& out, const char* name, const QString& text) {
        out = FlatButton(text, pnlMenu, QLatin1StringView(name));
        // The width of 275 is the panel's 300 less the 15-pixel left and 10-pixel right margins.
        out->setFixedSize(275, 50);
        out->setFont(Sized(font(), 12));
        out->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding-left: 12px; }"));
        column->addWidget(out);
    };
    button(btnMenuClose, "btnMenuClose", QStringLiteral("Закрыть меню"));
    auto* line = new QFrame(pnlMenu);
    line->setObjectName(QStringLiteral("bvlMenu"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    column->addWidget(line);
    button(btnStatistics, "btnStatistics", QStringLiteral("Статистика"));
    button(btnExport, "btnExport", QStringLiteral("Экспорт"));
    button(btnHelp, "btnHelp", QStringLiteral("Помощь"));
    btnHelp->setEnabled(false);
    button(btnAbout, "btnAbout", QStringLiteral("О программе"));
    // The stretch pushes the settings button to the bottom of the menu, apart from the others.
    column->addStretch(1);
    button(btnSetting, "btnSetting", QStringLiteral("Настройки"));
    pnlMenu->move(width(), 0); // outside the visible area until ArrangeLayout places it
    // Raising the menu keeps it above the tab pages created earlier under the same parent.
    pnlMenu->raise();
}

void TfrmMain::buildSettingsPage()
{
    auto* column = new QVBoxLayout(tsSetting);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(10);
    Button2 = new QPushButton(QStringLiteral("Все группы в буфер"), tsSetting);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setFixedSize(275, 50);
    column->addWidget(Button2);
    // The reporting period is laid out but not offered yet; its choice is still read and saved.
    lblCurrentYear = new QLabel(QStringLiteral("Отчетный период"), tsSetting);
    lblCurrentYear->setObjectName(QStringLiteral("lblCurrentYear"));
    lblCurrentYear->hide();
    column->addWidget(lblCurrentYear);
    cbbCurrentYear = new QComboBox(tsSetting);
    cbbCurrentYear->setObjectName(QStringLiteral("cbbCurrentYear"));
    cbbCurrentYear->addItems({QStringLiteral("Все года"), QStringLiteral("2015"), QStringLiteral("2016")});
    cbbCurrentYear->setFixedWidth(275);
    cbbCurrentYear->hide();
    column->addWidget(cbbCurrentYear);
    column->addStretch(1);
}

void TfrmMain::buildStatisticsPages()
{
    // Each call lays out one strip with a combo that takes the spare width and a fixed 220×50
    // button, and stores both through the reference parameters.
    const auto chooser = [this](QWidget* strip, QComboBox*& combo, const char* comboName, QPushButton*& button,
                                const char* buttonName) {
        auto* row = new QHBoxLayout(strip);
        row->setContentsMargins(10, 10, 10, 10);
        row->setSpacing(10);
        combo = new QComboBox(strip);
        combo->setObjectName(QLatin1StringView(comboName));
        combo->setEditable(false);
        // Long group captions must not force the window wider than the screen.
        combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        // The combo keeps room for at least 12 characters even when its items are shorter.
        combo->setMinimumContentsLength(12);
        combo->setFont(Sized(font(), 12));
        row->addWidget(combo, 1);
        button = new QPushButton(QStringLiteral("Сформировать"), strip);
        button->setObjectName(QLatin1StringView(buttonName));
        button->setFixedSize(220, 50);
        row->addWidget(button);
    };

    auto* stats = new QVBoxLayout(tsStatistics);
    stats->setContentsMargins(20, 20, 20, 20);
    stats->setSpacing(10);
    pnlStatReg = Strip(tsStatistics, stats, QStringLiteral("pnlStatReg"));
    chooser(pnlStatReg, cbbStatReg, "cbbStatReg", btnStatReg, "btnStatReg");
    pnlUserLog = Strip(tsStatistics, stats, QStringLiteral("pnlUserLog"));
    auto* logRow = new QHBoxLayout(pnlUserLog);
    logRow->setContentsMargins(10, 10, 10, 10);
    btnUserLog = new QPushButton(QStringLiteral("Сформировать статистику использования визуализатора"), pnlUserLog);
    btnUserLog->setObjectName(QStringLiteral("btnUserLog"));
    // An Ignored horizontal policy lets the long caption be clipped instead of widening the
    // statistics page.
    btnUserLog->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    logRow->addWidget(btnUserLog);
    pnlUserLog->hide(); // shown for every user when the window is created
    stats->addStretch(1);

    auto* exports = new QVBoxLayout(tsExport);
    exports->setContentsMargins(20, 20, 20, 20);
    pnlExportReg = Strip(tsExport, exports, QStringLiteral("pnlExportReg"));
    chooser(pnlExportReg, cbbExportReg, "cbbExportReg", btnExportReg, "btnExportReg");
    exports->addStretch(1);
}

void TfrmMain::buildAboutPage()
{
    auto* column = new QVBoxLayout(tsAbout);
    column->setContentsMargins(20, 20, 20, 10);
    column->setSpacing(20);

    auto* band = new QHBoxLayout;
    auto* logo = new QLabel(QStringLiteral("ВЕЛКА"), tsAbout);
    logo->setObjectName(QStringLiteral("imgLogo"));
    logo->setFont(Sized(font(), 28, true));
    logo->setAlignment(Qt::AlignCenter);
    logo->setFixedSize(220, 90);
    logo->setStyleSheet(QStringLiteral("QLabel { color: white; background: rgb(40, 110, 170); }"));
    band->addWidget(logo);
    band->addStretch(1);
    auto* maker = new QLabel(tsAbout);
    maker->setObjectName(QStringLiteral("lblMaker"));
    maker->setTextFormat(Qt::RichText);
    // Links in this rich-text label open in the system's handler instead of being reported to the
    // program.
    maker->setOpenExternalLinks(true);
    maker->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    maker->setText(QStringLiteral("Служба сопровождения регистра прикрепленного населения<br>"
                                  "Адрес и телефон службы указываются при установке<br>"
                                  "Эл. почта: <a href=\"mailto:support@velka.example\">support@velka.example</a>"));
    band->addWidget(maker);
    column->addLayout(band);

    // lblPO starts empty and wraps, so the text set elsewhere can span several lines.
    lblPO = new QLabel(tsAbout);
    lblPO->setObjectName(QStringLiteral("lblPO"));
    lblPO->setFont(Sized(font(), 22));
    lblPO->setAlignment(Qt::AlignCenter);
    lblPO->setWordWrap(true);
    column->addWidget(lblPO);

    auto* developer = new QLabel(tsAbout);
    developer->setObjectName(QStringLiteral("lblDeveloper"));
    developer->setTextFormat(Qt::RichText);
    developer->setOpenExternalLinks(true);
    developer->setAlignment(Qt::AlignCenter);
    developer->setText(QStringLiteral("Информационная панель ВЕЛКА, версия 1.3<br>"
                                      "Разработка: команда проекта ВЕЛКА<br>"
                                      "Эл. почта: <a href=\"mailto:dev@velka.example\">dev@velka.example</a>"));
    column->addWidget(developer);
    column->addStretch(1);

    auto* footer = new QLabel(QStringLiteral("Регистр прикрепленного населения региона"), tsAbout);
    footer->setObjectName(QStringLiteral("lblFooter"));
    footer->setAlignment(Qt::AlignCenter);
    column->addWidget(footer);
}

void TfrmMain::buildHelpPage()
{
    auto* column = new QVBoxLayout(tsHelp);
    column->setContentsMargins(10, 10, 10, 10);
    lblHelp = new QLabel(tsHelp);
    lblHelp->setObjectName(QStringLiteral("lblHelp"));
    lblHelp->setWordWrap(true);
    lblHelp->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    column->addWidget(lblHelp);
}

QWidget* TfrmMain::tilePanel(int segment) const
{
    const QString field = TileFieldName(segment);
    // findChild searches every level under tsDashboard and returns the first widget of that type
    // and name. A field "Ag" looks for "pnlAg"; a missing tile also gives nullptr.
    return field.isEmpty() ? nullptr : tsDashboard->findChild<QWidget*>(QStringLiteral("pnl") + field);
}

QLabel* TfrmMain::tileCaption(int segment) const
{
    const QString field = TileFieldName(segment);
    return field.isEmpty() ? nullptr : tsDashboard->findChild<QLabel*>(QStringLiteral("lbl") + field);
}

QPushButton* TfrmMain::tileButton(int segment) const
{
    const QString field = TileFieldName(segment);
    return field.isEmpty() ? nullptr : tsDashboard->findChild<QPushButton*>(QStringLiteral("btn") + field);
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event)
{
    // Neither event is consumed, because the function always returns the base class result. The
    // menu and content area still get their own leave and resize handling.
    if (watched == pnlMenu && event->type() == QEvent::Leave)
        RunGuarded(MenuMouseLeave);
    else if (watched == pnlHolderBG && event->type() == QEvent::Resize)
        placeFloatingChildren();
    return QWidget::eventFilter(watched, event);
}

void TfrmMain::placeFloatingChildren()
{
    // The label is placed 10 pixels from the right edge and flush with the bottom. In a 990×630
    // content area that puts it at x 660 (990 − 320 − 10) and y 600.
    lblCountInfo->resize(320, 30); // right-aligned text: room for any record count
    lblCountInfo->move(pnlHolderBG->width() - lblCountInfo->width() - 10, pnlHolderBG->height() - 30);
    lblCountInfo->raise();
    // The menu is raised after the count label, so when the two overlap the menu stays on top.
    // KeepMenuInPlace then positions it for the new size.
    pnlMenu->raise();
    KeepMenuInPlace();
}

void TfrmMain::changeEvent(QEvent* event)
{
    // Every activation and deactivation: the taskbar may have moved in between.
    if (event->type() == QEvent::ActivationChange)
        RunGuarded([] {
            // The window is fitted first, so the title refresh runs on the window at its final
            // size.
            FitToWorkArea();
            RefreshTitle();
        });
    QWidget::changeEvent(event);
}

void TfrmMain::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // PatientGrid may return null; focus then stays where Qt put it.
    if (pcMain->currentWidget() == tsList)
        if (QWidget* grid = PatientGrid())
            grid->setFocus();
}

} // namespace velka
