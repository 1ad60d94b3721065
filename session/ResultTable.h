#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace velka {

// A result table of the registry server, held compactly: every cell's UTF-8 bytes in one buffer,
// one offset per cell, no heap object per cell. A QString is made only for a cell that is shown or
// compared. Row 0 is the header of column names; rows 1..rowCount() hold the data.
class ResultTable {
public:
    ResultTable() = default;
    explicit ResultTable(const QStringList& columns);

    int rowCount() const; // data rows, without the header
    int columnCount() const;
    QString columnName(int col) const;
    int columnIndex(QStringView name) const; // case-insensitive; -1 when absent

    // Row 0 gives the column name. Outside the table: empty and null.
    std::string_view utf8(int row, int col) const;
    bool isNull(int row, int col) const;
    QString text(int row, int col) const;
    QString text(int row, QStringView column) const;
    qint64 toInt64(int row, int col, bool* ok = nullptr) const;

    // Building, used by the parser and by tests: append a row, then its cells in column order.
    void reserve(size_t rows, size_t bytes);
    void beginRow();
    void appendCell(std::string_view utf8, bool isNull = false);

    // Reorders data rows: newOrder[i] is the old row (1-based) that becomes row i + 1.
    void permuteRows(const std::vector<int>& newOrder);

    // Bytes held by the table, for the memory benchmark.
    size_t memoryBytes() const;

private:
    std::vector<std::string> m_columns;
    std::string m_bytes;              // all cell bytes, back to back
    std::vector<uint32_t> m_cellEnd;  // end offset of each cell; the high bit marks null
    std::vector<uint32_t> m_rowFirst; // index into m_cellEnd of each data row's first cell
    int m_columnCount = 0;
};

using ResultTablePtr = std::unique_ptr<ResultTable>;

} // namespace velka
