#pragma once

#include "ResultTable.h"

#include <QAbstractTableModel>
#include <QColor>

#include <cstdint>
#include <vector>

namespace velka {

// The open patient list (ListTable) as a grid model. The model owns the compact result table and
// never copies it into per-cell objects: a cell's QString is made when the view asks for it, and a
// sort only reorders a vector of row numbers. Every lookup the view makes is O(1), so a list of a
// million rows scrolls and paints like one of a hundred.
class PatientTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Diff = 1 of a row (the marked patients), for the delegate that paints selected rows.
    static constexpr int MarkRole = Qt::UserRole + 1;
    // The cell's whole text (not cut at 255 characters, line breaks kept), for the cell hint.
    static constexpr int FullTextRole = Qt::UserRole + 2;

    static const QColor MarkedColor;         // not selected, Diff = 1
    static const QColor StripeColor;         // not selected, even grid row (header counts as row 0)
    static const QColor SelectedMarkedColor; // selected, Diff = 1
    static const QColor SelectedColor;       // selected, Diff != 1

    explicit PatientTableModel(QObject* parent = nullptr);
    ~PatientTableModel() override;

    // Binds a new list and releases the previous one. The rows stand in the server's order and the
    // ID column counts as sorted ascending. A null table empties the model.
    void setTable(ResultTablePtr table);
    const ResultTable* table() const { return m_table.get(); }
    // Data rows of the list (0 for an empty result, although the grid then shows one empty row).
    int dataRowCount() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The table row (1-based) shown in a grid row (0-based), or 0 when the grid row shows no record.
    int tableRow(int viewRow) const;
    // The grid row showing a table row, or -1.
    int viewRow(int tableRow) const;
    // The grid row of the record with this ID, or -1 when the list has none.
    int viewRowOfId(qint64 id) const;

    // Sorts the rows by a column: whole-number columns by value, all others by their UTF-8 bytes
    // (the order of SQLite's BINARY collation). Ties keep the server's order.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    int sortColumn() const { return m_sortColumn; }
    Qt::SortOrder sortOrder() const { return m_sortOrder; }

    // The mean length of every column for the width rule, from one pass over the cell bytes.
    std::vector<int> columnMeans() const;

private:
    int cellRow(const QModelIndex& index) const;
    QString displayText(int row, int column) const;
    void buildIdIndex() const;
    void buildViewIndex() const;

    ResultTablePtr m_table;
    std::vector<int> m_order; // grid row -> table row (1-based)
    int m_sortColumn = 0;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    int m_diffColumn = -1;
    int m_idColumn = -1;

    // Built on first use and kept until the next load (IDs) or the next sort (grid rows).
    mutable std::vector<std::pair<qint64, int>> m_idIndex; // ID -> table row, sorted by ID
    mutable bool m_idIndexBuilt = false;
    mutable std::vector<int> m_viewOfTable; // table row -> grid row
};

// Column widths for the grid: available × mean / sum of the means, in integer arithmetic.
std::vector<int> ListColumnWidths(const std::vector<int>& means, int available);

} // namespace velka
