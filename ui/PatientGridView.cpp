/*
 * Builds the patient grid from three parts. PatientHeader draws the captions and its own sort
 * triangle. PatientRowDelegate paints each cell's background and one line of text. PatientGridView
 * joins both to a PatientTableModel it creates. Header clicks and the Left and Right keys go
 * through sortByColumn and stepSort, which sort the model and then copy its column and order to
 * the header through updateSortMark. Printable keys leave as characterTyped and a double click on
 * a cell as cardRequested. A right click or Ctrl click on a cell or caption shows its full text
 * through showHint.
 */
#include "PatientGridView.h"

#include "PatientTableModel.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionHeader>
#include <QToolTip>

namespace velka {

namespace {
// The width of a thin window border; the width rule keeps four of them free.
constexpr int kBorderWidth = 1;
// Left padding of cell text in pixels; the delegate also keeps one pixel free on the right.
constexpr int kTextIndent = 4;
// The width check reserves two marks plus a margin for the sorted column, and paintEvent draws the
// triangle this wide.
constexpr int kMarkWidth = 8; // the sort triangle
} // namespace

PatientHeader::PatientHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent)
{
    setHighlightSections(false);
    setSectionsClickable(true);
    setSortIndicatorShown(true);
    setTextElideMode(Qt::ElideNone);
    // A one-pixel minimum lets the width rule give a column any width above zero that it computes.
    setMinimumSectionSize(1);
    setSectionResizeMode(QHeaderView::Interactive);
    setStretchLastSection(false);
}

// Picks each caption's alignment. Example: text 60 px wide with a margin of 4 needs 68; if the
// column is sorted it needs 68 + 16 + 4 = 88. That caption is then left-aligned and cut in an 80
// px section and centred in a 90 px one.
void PatientHeader::initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const
{
    QHeaderView::initStyleOptionForIndex(option, logicalIndex);
    if (auto* v2 = qstyleoption_cast<QStyleOptionHeaderV2*>(option))
        v2->textElideMode = Qt::ElideNone;
    const bool marked = option->sortIndicator != QStyleOptionHeader::None;
    option->sortIndicator = QStyleOptionHeader::None; // paintEvent draws the mark
    const int margin = style()->pixelMetric(QStyle::PM_HeaderMargin, option, this);
    int needed = fontMetrics().horizontalAdvance(option->text) + 2 * margin;
    if (marked)
        needed += 2 * kMarkWidth + margin;
    option->textAlignment = needed <= sectionSize(logicalIndex) ? Qt::AlignCenter : (Qt::AlignLeft | Qt::AlignVCenter);
}

// Draws the triangle after the base painting, so it lies on top of the section. Example: a section
// at 100, 80 wide, in a viewport 20 high gives right 100 + 80 − 1 − 4 − 2 = 173, left 165, middle
// 169, height 5 and top 10 − 2 = 8. The triangle points up for ascending and down for descending.
void PatientHeader::paintEvent(QPaintEvent* event)
{
    QHeaderView::paintEvent(event);
    const int section = sortIndicatorSection();
    // No mark when the indicator is off, no column is sorted (-1), the section is hidden or it is
    // narrower than two marks.
    if (!isSortIndicatorShown() || section < 0 || section >= count() || isSectionHidden(section) ||
        sectionSize(section) < 2 * kMarkWidth)
        return;
    const int right = sectionViewportPosition(section) + sectionSize(section) - 1 - kMarkWidth / 2 - 2;
    const int left = right - kMarkWidth;
    const int middle = (left + right + 1) / 2;
    const int height = kMarkWidth / 2 + 1;
    const int top = viewport()->height() / 2 - height / 2;
    QPolygon triangle;
    if (sortIndicatorOrder() == Qt::AscendingOrder)
        triangle << QPoint(left, top + height) << QPoint(right + 1, top + height) << QPoint(middle, top);
    else
        triangle << QPoint(left, top) << QPoint(right + 1, top) << QPoint(middle, top + height);
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(QPalette::ButtonText));
    painter.drawPolygon(triangle);
}

// Selected rows take their colour from MarkRole rather than from the style's highlight, so a
// marked patient still stands out when selected. Other rows use the model's BackgroundRole, else
// the palette base.
void PatientRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    QColor background;
    if (selected) {
        background = index.data(PatientTableModel::MarkRole).toBool() ? PatientTableModel::SelectedMarkedColor
                                                                      : PatientTableModel::SelectedColor;
    } else {
        const QVariant v = index.data(Qt::BackgroundRole);
        background = v.isValid() ? v.value<QColor>() : option.palette.color(QPalette::Base);
    }
    painter->fillRect(option.rect, background);
    const QString text = index.data(Qt::DisplayRole).toString();
    if (text.isEmpty())
        return;
    // save and restore keep the pen and font change from reaching the next cell painted with the
    // same painter.
    painter->save();
    painter->setPen(option.palette.color(QPalette::Text));
    painter->setFont(option.font);
    painter->drawText(option.rect.adjusted(kTextIndent, 0, -1, 0),
                      Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    painter->restore();
}

PatientGridView::PatientGridView(QWidget* parent)
    : QTableView(parent), m_model(new PatientTableModel(this)), m_header(new PatientHeader(this))
{
    setObjectName(QStringLiteral("dgList"));
    setHorizontalHeader(m_header);
    // After the header is installed: the view switches the mark off for a view that does not sort
    // by itself, and this one sorts by its own rule on header clicks.
    m_header->setSortIndicatorShown(true);
    setModel(m_model);
    setItemDelegate(new PatientRowDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(true);
    setWordWrap(false);
    setTabKeyNavigation(false);
    // No horizontal scrolling: sizeColumns fits all widths into the client area instead.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(1);
    // sizeColumns uses this row height to judge whether a vertical scroll bar will appear.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    m_header->viewport()->installEventFilter(this);
    connect(m_header, &QHeaderView::sectionClicked, this, [this](int section) {
        // The header flips its own mark on a click; the model's order is what counts.
        sortByColumn(section);
    });
    // setTable puts the model back in ID order, so the header mark is refreshed here.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        updateSortMark();
        verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    });
}

int PatientGridView::firstVisibleColumn() const
{
    for (int c = 0; c < m_model->columnCount(); ++c)
        if (!isColumnHidden(c))
            return c;
    return 0;
}

// Example: 30 rows of 20 px in a 400 px viewport need 600 > 399, so the scroll bar's width is
// taken off first; four border widths are also kept free.
void PatientGridView::sizeColumns()
{
    const std::vector<int> means = m_model->columnMeans();
    int client = contentsRect().width();
    const int rows = m_model->rowCount();
    if (int64_t(rows) * verticalHeader()->defaultSectionSize() > viewport()->height() - 1)
        client -= verticalScrollBar()->sizeHint().width();
    const std::vector<int> widths = ListColumnWidths(means, client - 4 * kBorderWidth);
    for (size_t c = 0; c < widths.size(); ++c) {
        const int column = static_cast<int>(c);
        // A share that rounds down to zero hides the column; stepSort can still sort by it.
        setColumnHidden(column, widths[c] == 0);
        if (widths[c] > 0)
            setColumnWidth(column, widths[c]);
    }
}

// Example: with column 2 sorted ascending, a click on 2 sorts it descending and the next click
// ascending again; any other column starts ascending.
void PatientGridView::sortByColumn(int column)
{
    if (column < 0 || column >= m_model->columnCount())
        return;
    Qt::SortOrder order = Qt::AscendingOrder;
    if (column == m_model->sortColumn() && m_model->sortOrder() == Qt::AscendingOrder)
        order = Qt::DescendingOrder;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_model->sort(column, order);
    QApplication::restoreOverrideCursor();
    updateSortMark();
    // The model moves persistent indexes during the sort, so the current index still shows the
    // same record and is scrolled back into view.
    if (currentIndex().isValid())
        scrollTo(currentIndex());
}

void PatientGridView::stepSort(int step)
{
    const int columns = m_model->columnCount();
    if (columns == 0)
        return;
    // Wraps both ways and never goes negative: with five columns, column 0 and step −1 give ((−1 %
    // 5) + 5) % 5 = 4.
    const int next = ((m_model->sortColumn() + step) % columns + columns) % columns;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_model->sort(next, Qt::AscendingOrder);
    QApplication::restoreOverrideCursor();
    updateSortMark();
    if (currentIndex().isValid())
        scrollTo(currentIndex());
}

void PatientGridView::updateSortMark()
{
    m_header->setSortIndicator(m_model->sortColumn(), m_model->sortOrder());
}

// Gives 0 both when there is no current index and on the empty row shown for a result without
// data.
int PatientGridView::currentTableRow() const
{
    const QModelIndex i = currentIndex();
    return i.isValid() ? m_model->tableRow(i.row()) : 0;
}

void PatientGridView::setCurrentViewRow(int row)
{
    if (row < 0 || row >= m_model->rowCount())
        return;
    const int column = currentIndex().isValid() ? currentIndex().column() : firstVisibleColumn();
    const QModelIndex i = m_model->index(row, column);
    setCurrentIndex(i);
    scrollTo(i);
}

void PatientGridView::keyPressEvent(QKeyEvent* event)
{
    // Only these four modifiers count, so the keypad flag on keypad arrows does not stop them from
    // moving the sort.
    const Qt::KeyboardModifiers mods =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->ignore(); // the window's keys
        return;
    case Qt::Key_Left:
    case Qt::Key_Right:
        // With any modifier the arrows fall through to normal cell navigation.
        if (mods == Qt::NoModifier) {
            stepSort(event->key() == Qt::Key_Right ? 1 : -1);
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    const QString text = event->text();
    // Shift is allowed so capitals reach the search; Ctrl and Alt combinations go on to the
    // table's own handling.
    if (!text.isEmpty() && text.at(0).isPrint() && !(mods & (Qt::ControlModifier | Qt::AltModifier))) {
        emit characterTyped(text);
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

// Left empty so that QAbstractItemView's type-ahead never moves the current row.
void PatientGridView::keyboardSearch(const QString&)
{
    // Typing searches the whole registry through the search panel, not the grid's own text.
}

// Gives the uncut text of the cell under the point, through FullTextRole.
QString PatientGridView::hintTextAt(const QPoint& viewportPos) const
{
    const QModelIndex i = indexAt(viewportPos);
    if (!i.isValid())
        return {};
    return m_model->data(i, PatientTableModel::FullTextRole).toString();
}

QString PatientGridView::headerHintTextAt(const QPoint& headerPos) const
{
    const int section = m_header->logicalIndexAt(headerPos);
    if (section < 0)
        return {};
    return m_model->headerData(section, Qt::Horizontal).toString();
}

// Empty text shows nothing and emits nothing. The tooltip stays up for HintMilliseconds or until
// the mouse leaves rect.
void PatientGridView::showHint(const QString& text, const QPoint& globalPos, QWidget* over, const QRect& rect)
{
    if (text.isEmpty())
        return;
    // Escaped so that a patient's text is never read as markup.
    QToolTip::showText(
        globalPos, QStringLiteral("<p style='white-space:pre-wrap'>") + text.toHtmlEscaped() + QStringLiteral("</p>"),
        over, rect, HintMilliseconds);
    emit hintShown(text);
}

// A hint click is accepted without reaching QTableView, so it neither selects nor moves the
// current row. A hint click outside any cell shows nothing.
void PatientGridView::mousePressEvent(QMouseEvent* event)
{
    const bool hint = event->button() == Qt::RightButton ||
                      (event->button() == Qt::LeftButton && event->modifiers().testFlag(Qt::ControlModifier));
    if (hint) {
        const QPoint pos = event->position().toPoint();
        const QModelIndex i = indexAt(pos);
        if (i.isValid())
            showHint(hintTextAt(pos), event->globalPosition().toPoint(), viewport(), visualRect(i));
        event->accept();
        return;
    }
    QTableView::mousePressEvent(event);
}

void PatientGridView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The base handler runs first. The card is requested only for a left double click on a cell,
    // not on empty space below the rows.
    QTableView::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton && indexAt(event->position().toPoint()).isValid())
        emit cardRequested();
}

// Watches the header viewport, which gets the header's mouse events. A right or Ctrl+left press
// shows the caption as a hint, and returning true keeps the header from also taking it as a sort
// click. A double click of that kind is swallowed without a second hint.
bool PatientGridView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_header->viewport() &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)) {
        auto* me = static_cast<QMouseEvent*>(event);
        const bool hint = me->button() == Qt::RightButton ||
                          (me->button() == Qt::LeftButton && me->modifiers().testFlag(Qt::ControlModifier));
        if (hint) {
            const QPoint pos = me->position().toPoint();
            const int section = m_header->logicalIndexAt(pos);
            if (section >= 0 && event->type() == QEvent::MouseButtonPress) {
                const QRect rect(m_header->sectionViewportPosition(section), 0, m_header->sectionSize(section),
                                 m_header->height());
                showHint(headerHintTextAt(pos), me->globalPosition().toPoint(), m_header->viewport(), rect);
            }
            return true;
        }
    }
    if (watched == m_header->viewport() && event->type() == QEvent::ToolTip)
        return true; // no hint when the mouse only rests on a header
    return QTableView::eventFilter(watched, event);
}

} // namespace velka
