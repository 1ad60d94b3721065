#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace velka {

// A result table of the registry server, held compactly: every cell's UTF-8 bytes in one buffer,
// one offset per cell, no heap object per cell. A QString is made only for a cell that is shown or
// compared. Row 0 is the header of column names; rows 1..rowCount() hold the data.
class ResultTable {
public:
    // Cell bytes are addressed with 31-bit offsets; a table never holds more.
    static constexpr size_t kMaxBytes = 0x7fffffffu;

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

    // Building, used by the parser and by tests: set the columns (when not given to the
    // constructor), append a row, then its cells in column order.
    void setColumns(std::vector<std::string> columns);
    void reserve(size_t rows, size_t bytes);
    void beginRow();
    void appendCell(std::string_view utf8, bool isNull = false);
    // Gives back the room reserved for growth once the table is complete.
    void squeeze();
    // Bytes of cell text held so far (at most kMaxBytes).
    size_t byteCount() const { return m_bytes.size(); }

    // Reorders data rows: newOrder[i] is the old row (1-based) that becomes row i + 1.
    void permuteRows(const std::vector<int>& newOrder);

    // Bytes held by the table, for the memory benchmark.
    size_t memoryBytes() const;

private:
    // A vector of plain values that grows with realloc: the C library moves a large block by
    // remapping its pages instead of copying, so a growing table of hundreds of megabytes never
    // holds two copies of itself.
    template <typename T> class PodBuffer {
        static_assert(std::is_trivially_copyable_v<T>);

    public:
        PodBuffer() = default;
        PodBuffer(const PodBuffer& o) { append(o.m_data, o.m_size); }
        PodBuffer(PodBuffer&& o) noexcept : m_data(o.m_data), m_size(o.m_size), m_capacity(o.m_capacity)
        {
            o.m_data = nullptr;
            o.m_size = o.m_capacity = 0;
        }
        PodBuffer& operator=(PodBuffer o) noexcept
        {
            std::swap(m_data, o.m_data);
            std::swap(m_size, o.m_size);
            std::swap(m_capacity, o.m_capacity);
            return *this;
        }
        ~PodBuffer() { std::free(m_data); }

        size_t size() const { return m_size; }
        size_t capacity() const { return m_capacity; }
        bool empty() const { return m_size == 0; }
        const T* data() const { return m_data; }
        T* data() { return m_data; }
        const T& operator[](size_t i) const { return m_data[i]; }
        T& operator[](size_t i) { return m_data[i]; }

        void shrinkToFit()
        {
            if (m_capacity == m_size)
                return;
            if (m_size == 0) {
                std::free(m_data);
                m_data = nullptr;
                m_capacity = 0;
                return;
            }
            if (void* p = std::realloc(m_data, m_size * sizeof(T))) {
                m_data = static_cast<T*>(p);
                m_capacity = m_size;
            }
        }
        void reserve(size_t n)
        {
            if (n <= m_capacity)
                return;
            void* p = std::realloc(m_data, n * sizeof(T));
            if (!p)
                throw std::bad_alloc();
            m_data = static_cast<T*>(p);
            m_capacity = n;
        }
        void push_back(T v)
        {
            if (m_size == m_capacity)
                grow(m_size + 1);
            m_data[m_size++] = v;
        }
        void append(const T* p, size_t n)
        {
            if (n == 0)
                return;
            if (m_size + n > m_capacity)
                grow(m_size + n);
            std::copy(p, p + n, m_data + m_size);
            m_size += n;
        }

    private:
        void grow(size_t need) { reserve(std::max(need, m_capacity < 4096 ? 4096 : m_capacity + m_capacity / 2)); }

        T* m_data = nullptr;
        size_t m_size = 0;
        size_t m_capacity = 0;
    };

    size_t cellIndex(int row, int col) const; // SIZE_MAX outside the data rows

    std::vector<std::string> m_columns;
    PodBuffer<char> m_bytes;        // all cell bytes, back to back
    PodBuffer<uint32_t> m_cellEnd;  // end offset of each cell; the high bit marks null
    PodBuffer<uint32_t> m_rowFirst; // index into m_cellEnd of each data row's first cell
    int m_columnCount = 0;
};

using ResultTablePtr = std::unique_ptr<ResultTable>;

} // namespace velka
