#pragma once

#include <QHeaderView>
#include <QStyledItemDelegate>
#include <QTableView>

namespace velka {

class PatientTableModel;

// Header of the patient grid: a caption that fits its column is centred, one that does not is
// drawn from the left edge and cut (not elided); the sorted column carries a small triangle at its
// right edge (drawn here: not every style draws a sort mark, and those that do put it elsewhere).
class PatientHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit PatientHeader(QWidget* parent = nullptr);

protected:
    void initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const override;
    void paintEvent(QPaintEvent* event) override;
};

// Paints a row's cells: the marked/striped background of the model, and for the selected row the
// two selection colours (marked or not) with the normal text colour; text left with a 4-pixel indent.
class PatientRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The grid dgList over the open list. It owns the model (and so ListTable). Characters typed go to
// the search, Esc and Enter to the window, Left and Right move the sort; a right click or a click
// with Ctrl shows a cell's full text for 4 seconds.
class PatientGridView : public QTableView {
    Q_OBJECT
public:
    static constexpr int HintMilliseconds = 4000;

    explicit PatientGridView(QWidget* parent = nullptr);

    PatientTableModel* listModel() const { return m_model; }

    // Widths of all columns from the table's content, over the grid's present client width.
    void sizeColumns();
    // Sorts by a column: a new column ascending, the sorted one in the other direction.
    void sortByColumn(int column);
    // Moves the sort to the next (+1) or previous (-1) column, wrapping around, hidden columns too.
    void stepSort(int step);
    // The table row (1-based) of the current grid row; 0 when there is no data row.
    int currentTableRow() const;
    // Makes a grid row current and scrolls to it.
    void setCurrentViewRow(int row);
    // The text a hint at this viewport point would show (empty when none).
    QString hintTextAt(const QPoint& viewportPos) const;
    QString headerHintTextAt(const QPoint& headerPos) const;

signals:
    void characterTyped(const QString& text);
    void cardRequested();
    void hintShown(const QString& text); // for tests: the text of the last hint shown

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyboardSearch(const QString& search) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showHint(const QString& text, const QPoint& globalPos, QWidget* over, const QRect& rect);
    void updateSortMark();
    int firstVisibleColumn() const;

    PatientTableModel* m_model;
    PatientHeader* m_header;
};

} // namespace velka
