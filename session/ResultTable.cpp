/*
 * Holds a query result as text cells in three flat arrays: one byte buffer with all cell texts,
 * one end offset per cell whose top bit marks NULL, and the index of each row's first cell. Rows
 * are numbered from 1; row 0 stands for the header and reads the column names. The parser fills
 * the table with setColumns, then beginRow followed by appendCell for each cell. permuteRows
 * reorders rows by rewriting only the row-start indices.
 */
#include "ResultTable.h"

#include <charconv>
#include <stdexcept>

namespace velka {

namespace {
// Storing the NULL flag in the offset's top bit leaves 31 bits for byte offsets.
constexpr uint32_t kNullBit = 0x80000000u;
constexpr uint32_t kOffsetMask = 0x7fffffffu;
} // namespace

ResultTable::ResultTable(const QStringList& columns)
{
    std::vector<std::string> names;
    names.reserve(columns.size());
    for (const QString& c : columns)
        names.push_back(c.toStdString());
    setColumns(std::move(names));
}

void ResultTable::setColumns(std::vector<std::string> columns)
{
    m_columns = std::move(columns);
    m_columnCount = int(m_columns.size());
}

int ResultTable::rowCount() const
{
    return int(m_rowFirst.size());
}

int ResultTable::columnCount() const
{
    return m_columnCount;
}

QString ResultTable::columnName(int col) const
{
    if (col < 0 || col >= m_columnCount)
        return {};
    return QString::fromStdString(m_columns[size_t(col)]);
}

int ResultTable::columnIndex(QStringView name) const
{
    for (int i = 0; i < m_columnCount; ++i)
        if (QString::fromStdString(m_columns[size_t(i)]).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

size_t ResultTable::cellIndex(int row, int col) const
{
    // Data rows are 1-based; row 0 and any out-of-range cell yield SIZE_MAX.
    if (row < 1 || row > rowCount() || col < 0 || col >= m_columnCount)
        return SIZE_MAX;
    const size_t index = size_t(m_rowFirst[size_t(row - 1)]) + size_t(col);
    return index < m_cellEnd.size() ? index : SIZE_MAX;
}

std::string_view ResultTable::utf8(int row, int col) const
{
    // Row 0 reads the column name, so the header can be shown through the same calls as the data.
    if (row == 0)
        return col >= 0 && col < m_columnCount ? std::string_view(m_columns[size_t(col)]) : std::string_view();
    const size_t i = cellIndex(row, col);
    if (i == SIZE_MAX)
        return {};
    // Rows are permuted through m_rowFirst only, so the cell before this one in m_cellEnd is
    // still its neighbour in the byte buffer.
    const uint32_t begin = i == 0 ? 0 : (m_cellEnd[i - 1] & kOffsetMask);
    const uint32_t end = m_cellEnd[i] & kOffsetMask;
    return std::string_view(m_bytes.data() + begin, end - begin);
}

bool ResultTable::isNull(int row, int col) const
{
    // Within range, a header cell is never null; outside the columns, it reads as null.
    if (row == 0)
        return col < 0 || col >= m_columnCount;
    const size_t i = cellIndex(row, col);
    return i == SIZE_MAX || (m_cellEnd[i] & kNullBit) != 0;
}

QString ResultTable::text(int row, int col) const
{
    const std::string_view v = utf8(row, col);
    return QString::fromUtf8(v.data(), qsizetype(v.size()));
}

QString ResultTable::text(int row, QStringView column) const
{
    const int col = columnIndex(column);
    return col < 0 ? QString() : text(row, col);
}

// The whole text must be a decimal integer: "42" gives 42, while "42x", " 42", "+42" and an empty
// or NULL cell give 0 with ok false.
qint64 ResultTable::toInt64(int row, int col, bool* ok) const
{
    const std::string_view v = utf8(row, col);
    qint64 value = 0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), value);
    const bool good = !v.empty() && ec == std::errc() && end == v.data() + v.size();
    if (ok)
        *ok = good;
    return good ? value : 0;
}

void ResultTable::reserve(size_t rows, size_t bytes)
{
    m_rowFirst.reserve(rows);
    m_cellEnd.reserve(rows * size_t(std::max(m_columnCount, 1)));
    // Byte reservation is capped at kMaxBytes, the most appendCell will ever store.
    m_bytes.reserve(std::min(bytes, kMaxBytes));
}

void ResultTable::beginRow()
{
    m_rowFirst.push_back(uint32_t(m_cellEnd.size()));
}

void ResultTable::appendCell(std::string_view utf8, bool isNull)
{
    if (m_bytes.size() + utf8.size() > kMaxBytes)
        throw std::length_error("result table over its byte limit");
    m_bytes.append(utf8.data(), utf8.size());
    // The stored value is the end offset after this cell's bytes; a NULL cell adds no bytes, so
    // its end equals the previous cell's end.
    m_cellEnd.push_back(uint32_t(m_bytes.size()) | (isNull ? kNullBit : 0u));
}

// newOrder lists old 1-based row numbers in their new order, so {3,1,2} moves the third row first.
// A list of the wrong length or with a number out of range leaves the table unchanged.
void ResultTable::permuteRows(const std::vector<int>& newOrder)
{
    const size_t n = m_rowFirst.size();
    if (newOrder.size() != n)
        return;
    PodBuffer<uint32_t> reordered;
    reordered.reserve(n);
    for (int oldRow : newOrder) {
        if (oldRow < 1 || size_t(oldRow) > n)
            return; // not a permutation of the data rows: leave the table as it was
        reordered.push_back(m_rowFirst[size_t(oldRow - 1)]);
    }
    m_rowFirst = std::move(reordered);
}

void ResultTable::squeeze()
{
    m_bytes.shrinkToFit();
    m_cellEnd.shrinkToFit();
    m_rowFirst.shrinkToFit();
}

// Counts allocated capacity rather than used size, so it reports the memory actually held.
size_t ResultTable::memoryBytes() const
{
    size_t total = sizeof(*this) + m_bytes.capacity() + m_cellEnd.capacity() * sizeof(uint32_t) +
                   m_rowFirst.capacity() * sizeof(uint32_t) + m_columns.capacity() * sizeof(std::string);
    for (const std::string& c : m_columns)
        total += c.capacity();
    return total;
}

} // namespace velka
