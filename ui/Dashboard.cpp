/*
 * Builds and fills the dashboard page: sixteen fixed-size tiles, each a grey caption over a flat
 * count button, four to a row in a scrolling area. BuildDashboard creates the widgets once and
 * wires every count button, and the total button, to open its segment's list through a "segment"
 * property. FillDashboard then reads the snapshot figures through LoadGroupCounts, writes the
 * counts, and enables and colours only the tiles that have people. One copy menu serves all
 * captions, and a static pointer records which caption it was opened on.
 */
#include "Dashboard.h"

#include "Effects.h"
#include "Formatting.h"
#include "ListPage.h"
#include "MessageBox.h"
#include "RegistryModel.h"
#include "Segments.h"
#include "ServerSession.h"
#include "SqlText.h"
#include "TfrmMain.h"
#include "uClientApp.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QDateTime>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace velka {

namespace {

const QColor kTileColor(250, 250, 250);
const QColor kTileFilled(100, 250, 100);

// Reading order of the tiles, four to a row.
constexpr std::array<TRegSegment, 16> kTileOrder = {
    rsAg,       rsNovoObr,  rsBolKrOr,  rsBolEnSis, rsBolOrPsh, rsBolKozhi, rsBolKMSST, rsBolMochS,
    rsVrAnPorR, rsSimtPNOS, rsTravmOtr, rsFactZdCh, rsBolGlaza, rsBolUhaSO, rsBolSisKr, rsBolOrgDh,
};

// Day and month of a snapshot moment as the server writes it; no date (or one that cannot be
// read: the dashboard shows no errors) is day 0, 30.12.
QString DayMonthText(const QString& serverDate)
{
    double value = 0;
    // ServerDateValue throws ConversionError on text it cannot read; the catch turns that into
    // value 0 instead of an error.
    try {
        value = ServerDateValue(serverDate);
    } catch (const ConversionError&) {
        value = 0;
    }
    return ValueToDateTime(value).toString(QStringLiteral("dd.MM"));
}

// The snapshot's count field: PN for the whole population, the group's field name otherwise.
QString CountField(int segment)
{
    return segment == rsPN ? QStringLiteral("PN") : SegmentField(segment);
}

// Quotes text as an SQL string literal by doubling every single quote: O'Neil becomes 'O''Neil',
// and an empty code becomes ''.
QString SqlLiteral(const QString& text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// The caption on which the copy menu was last opened.
QPointer<QLabel>& PopupCaption()
{
    // Function-local static so the menu's single action can read it later; as a QPointer it
    // becomes null if the label is destroyed, and CopyCaption then does nothing.
    static QPointer<QLabel> caption;
    return caption;
}

void CopyCaption(const QLabel* caption)
{
    if (caption)
        QGuiApplication::clipboard()->setText(caption->text() + QStringLiteral(": ") + caption->toolTip());
}

} // namespace

QStringList LoadGroupCounts(const QString& organisationCode)
{
    TSQLRegStat snapshot;
    // For the region-wide code "" this reads ID = (SELECT MAX(ID) FROM RegStat WHERE TFomsCode =
    // ''), so only the row with the highest ID is retrieved.
    const QString condition =
        QStringLiteral("ID = (SELECT MAX(ID) FROM RegStat WHERE TFomsCode = ") + SqlLiteral(organisationCode) + ')';
    if (RegistryClient* client = Client(); !client || !client->Retrieve(condition, snapshot))
        snapshot.clear(); // nothing found or no answer: every count 0, date 0

    QStringList counts;
    counts.reserve(SegmentCount);
    // One count per segment ordinal from rsPN up to GroupSegmentCount, each read from the field
    // CountField names; a missing field converts to 0. The date is appended after the loop, so it
    // is the last entry.
    for (int segment = rsPN; segment < GroupSegmentCount; ++segment)
        counts << QString::number(snapshot.value(CountField(segment)).toLongLong());
    counts << DayMonthText(snapshot.value(QStringLiteral("Date")).toString());
    return counts;
}

void BuildDashboard(TfrmMain& window)
{
    // The tiles scroll rather than force the window wider than a small screen.
    auto* page = new QVBoxLayout(window.tsDashboard);
    page->setContentsMargins(0, 0, 0, 0);
    auto* scroller = new QScrollArea(window.tsDashboard);
    scroller->setObjectName(QStringLiteral("sbDashboard"));
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setWidgetResizable(true);
    page->addWidget(scroller);
    auto* tiles = new QWidget(scroller);
    tiles->setObjectName(QStringLiteral("pnlTiles"));
    scroller->setWidget(tiles);
    auto* grid = new QGridLayout(tiles);
    grid->setContentsMargins(10, 10, 10, 10);
    grid->setSpacing(10);
    grid->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    window.pmDS = new QMenu(&window);
    window.pmDS->setObjectName(QStringLiteral("pmDS"));
    QAction* copy = window.pmDS->addAction(QStringLiteral("Копировать"));
    copy->setObjectName(QStringLiteral("mniDSCopy"));
    QObject::connect(copy, &QAction::triggered, window.pmDS, [] { RunGuarded([] { CopyCaption(PopupCaption()); }); });

    QFont captionFont = window.font();
    captionFont.setPointSize(9);
    captionFont.setBold(true);
    QFont countFont = window.font();
    countFont.setPointSize(13);

    // Tile i goes to row i / 4, column i % 4: the sixth tile (i = 5) lands at row 1, column 1.
    for (size_t i = 0; i < kTileOrder.size(); ++i) {
        const int segment = kTileOrder[i];
        const QString field = SegmentField(segment);
        auto* tile = new QWidget(tiles);
        tile->setObjectName(QStringLiteral("pnl") + field);
        tile->setFixedSize(215, 100);
        SetBackgroundColor(tile, kTileColor);
        auto* column = new QVBoxLayout(tile);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);

        auto* caption = new QLabel(SegmentCaptions()[static_cast<size_t>(segment)], tile);
        caption->setObjectName(QStringLiteral("lbl") + field);
        caption->setFixedHeight(55);
        caption->setAlignment(Qt::AlignCenter);
        caption->setWordWrap(true);
        caption->setFont(captionFont);
        caption->setStyleSheet(QStringLiteral("QLabel { color: white; background: rgb(128, 128, 128); }"));
        // The group's codes as its hint; the copy menu takes caption and hint together.
        caption->setToolTip(CodeListText(SegmentCodePatterns()[static_cast<size_t>(segment)]));
        caption->setContextMenuPolicy(Qt::CustomContextMenu);
        QObject::connect(caption, &QLabel::customContextMenuRequested, caption, [caption, &window](const QPoint& pos) {
            // Recorded before the popup so the copy action, triggered later from the shared menu,
            // copies this caption and not the one last clicked before.
            PopupCaption() = caption;
            window.pmDS->popup(caption->mapToGlobal(pos));
        });
        column->addWidget(caption);

        auto* count = new QPushButton(QStringLiteral("? человек"), tile);
        count->setObjectName(QStringLiteral("btn") + field);
        count->setFixedHeight(45);
        count->setFlat(true);
        count->setFont(countFont);
        count->setCursor(Qt::PointingHandCursor);
        // The segment ordinal travels on the button; the click handler wired below reads it back
        // to pick the list to open.
        count->setProperty("segment", segment);
        column->addWidget(count);

        grid->addWidget(tile, static_cast<int>(i / 4), static_cast<int>(i % 4));
    }

    // A count button opens its group's list with the organisation filters rebuilt.
    const auto connectOpen = [](QPushButton* button) {
        QObject::connect(button, &QPushButton::clicked, button, [button] {
            // Passing true makes LoadPatientList refill the organisation choices for that segment;
            // the empty condition opens the list unfiltered.
            RunGuarded([button] { LoadPatientList(button->property("segment").toInt(), QString(), true); });
        });
    };
    // The total button has no tile, so its segment is set here before it gets the same click
    // handler.
    window.btnPNAll->setProperty("segment", int(rsPN));
    connectOpen(window.btnPNAll);
    for (const TRegSegment segment : kTileOrder)
        connectOpen(window.tileButton(segment));
}

void FillDashboard()
{
    TfrmMain& w = *frmMain;
    w.btnPNAll->setProperty("segment", int(rsPN));
    const QStringList counts = LoadGroupCounts(QString());
    // The day-and-month text, which LoadGroupCounts appends after the counts, taken through the
    // rsLogin ordinal.
    SnapshotDateText = counts[rsLogin];
    w.btnPNAll->setText(PersonCountText(counts[rsPN].toInt()));
    w.btnPNAll->setEnabled(true);

    for (const TRegSegment segment : kTileOrder) {
        const QString& text = counts[segment];
        QPushButton* button = w.tileButton(segment);
        button->setProperty("segment", int(segment));
        button->setText(PersonCountText(text.toInt()));
        // A tile whose count is empty or "0" is disabled so its list cannot be opened, and only a
        // tile with people is coloured kTileFilled.
        const bool empty = text.isEmpty() || text == QLatin1String("0");
        button->setEnabled(!empty);
        if (!empty)
            SetBackgroundColor(w.tilePanel(segment), kTileFilled);
    }

    QStringList captions;
    // Segment captions in capitals and in segment order, so an item's index in both report choices
    // equals its segment ordinal.
    for (const QString& caption : SegmentCaptions())
        captions << caption.toUpper();
    for (QComboBox* choice : {w.cbbStatReg, w.cbbExportReg}) {
        choice->clear();
        choice->addItems(captions);
        choice->setCurrentIndex(0);
    }
    SelectListFilter(0);
}

} // namespace velka
