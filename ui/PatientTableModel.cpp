/*
 * Serves the patient grid from a result table kept in its compact form. Cell text is made only
 * when data() asks for it, and m_order maps each grid row to a 1-based table row. setTable resets
 * m_order to table order and drops both lazy indexes. sort rebuilds m_order from SortKey values
 * and clears the grid-row index, which viewRow rebuilds on its next call. viewRowOfId finds a
 * table row through the ID index and its grid row through viewRow; columnMeans feeds
 * ListColumnWidths.
 */
#include "PatientTableModel.h"

#include "ListQueries.h"

#include <algorithm>
#include <cstring>

namespace velka {

const QColor PatientTableModel::MarkedColor = QColor(255, 220, 125);
const QColor PatientTableModel::StripeColor = QColor(240, 240, 240);
const QColor PatientTableModel::SelectedMarkedColor = QColor(242, 175, 0);
const QColor PatientTableModel::SelectedColor = QColor(192, 192, 192);

namespace {

// Display text is cut to this many characters, after reading at most four times as many bytes.
constexpr qsizetype kShownCharacters = 255;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The server keeps date-times as ISO 8601 text ("1950-03-14" or "1950-03-14T10:00:00"); the grid
// shows the date part in the Russian form. A zero date shows empty; text of another shape as it is.
QString birthdayText(std::string_view s)
{
    if (s.size() >= 10 && isDigit(s[0]) && isDigit(s[1]) && isDigit(s[2]) && isDigit(s[3]) && s[4] == '-' &&
        isDigit(s[5]) && isDigit(s[6]) && s[7] == '-' && isDigit(s[8]) && isDigit(s[9]) &&
        (s.size() == 10 || s[10] == 'T' || s[10] == ' ')) {
        if (s.substr(0, 10) == "1899-12-30")
            return {};
        // Reorders yyyy-mm-dd into dd.mm.yyyy, so "1950-03-14" becomes "14.03.1950"; any time
        // after the tenth byte is dropped.
        const char out[10] = {s[8], s[9], '.', s[5], s[6], '.', s[0], s[1], s[2], s[3]};
        return QString::fromLatin1(out, 10);
    }
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

QString cellText(std::string_view s)
{
    QString text = QString::fromUtf8(s.data(), static_cast<qsizetype>(std::min<size_t>(s.size(), 4 * 255)));
    if (text.size() > kShownCharacters)
        text.truncate(kShownCharacters);
    // Control characters, line breaks among them, become spaces so a cell stays on one line;
    // FullTextRole keeps the originals.
    for (QChar& c : text)
        if (c.unicode() < 32)
            c = u' ';
    return text;
}

// Characters of the first line of a UTF-8 text: bytes up to the first line break, less the
// continuation bytes of multi-byte characters.
int firstLineCharacters(std::string_view s)
{
    // One branch-free pass that the compiler vectorises; only a text that holds a line break (rare
    // in a list) is counted again up to the break.
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const size_t n = s.size();
    unsigned count = 0;
    unsigned breaks = 0;
    for (size_t i = 0; i < n; ++i) {
        // Counts each byte that is not a 10xxxxxx continuation byte, so a two-byte Cyrillic letter
        // counts once.
        count += (p[i] & 0xC0) != 0x80;
        breaks |= (p[i] == '\n') | (p[i] == '\r');
    }
    if (breaks) {
        // Counts again, this time only up to the first CR or LF.
        count = 0;
        for (size_t i = 0; i < n && p[i] != '\n' && p[i] != '\r'; ++i)
            count += (p[i] & 0xC0) != 0x80;
    }
    return static_cast<int>(count);
}

// Sort key of one row: the first sixteen bytes of the cell as two big-endian numbers decide most
// comparisons (eight Cyrillic letters, so nearly every surname) without touching the cell; longer
// ties go to the remaining bytes, and equal cells to the row, which keeps the server's order.
struct SortKey {
    uint64_t high;
    uint64_t low;
    const char* data;
    uint32_t size;
    int row;
};

// Packs eight bytes from `from` big-endian and pads past the end with zeros, so comparing the
// numbers orders like comparing the bytes. For example, "ab" sorts before "abc" because its third
// byte reads as 0.
uint64_t bytePrefix(std::string_view s, size_t from)
{
    uint64_t p = 0;
    for (size_t i = from; i < from + 8; ++i)
        p = (p << 8) | (i < s.size() ? static_cast<unsigned char>(s[i]) : 0u);
    return p;
}

// Descending reverses only the content comparisons. The final row tie-break stays ascending, so
// equal cells keep the server order in both directions.
template <bool Descending> bool before(const SortKey& a, const SortKey& b)
{
    if (a.high != b.high)
        return Descending ? a.high > b.high : a.high < b.high;
    if (a.low != b.low)
        return Descending ? a.low > b.low : a.low < b.low;
    // The tails past 16 bytes are compared only when both cells are longer than 16 bytes. If one
    // is 16 bytes or shorter and the prefixes match, the shorter one orders first.
    if (a.size > 16 && b.size > 16) {
        const int c = std::string_view(a.data + 16, a.size - 16).compare(std::string_view(b.data + 16, b.size - 16));
        if (c != 0)
            return Descending ? c > 0 : c < 0;
    } else if (a.size != b.size) {
        return Descending ? a.size > b.size : a.size < b.size;
    }
    return a.row < b.row;
}

template <bool Descending> void sortKeys(std::vector<SortKey>& keys)
{
    std::sort(keys.begin(), keys.end(), [](const SortKey& a, const SortKey& b) { return before<Descending>(a, b); });
}

} // namespace

PatientTableModel::PatientTableModel(QObject* parent) : QAbstractTableModel(parent)
{}

PatientTableModel::~PatientTableModel() = default;

void PatientTableModel::setTable(ResultTablePtr table)
{
    beginResetModel();
    m_table = std::move(table);
    const int rows = m_table ? m_table->rowCount() : 0;
    m_order.resize(static_cast<size_t>(rows));
    // Identity order: grid row i shows table row i + 1.
    for (int i = 0; i < rows; ++i)
        m_order[static_cast<size_t>(i)] = i + 1;
    // The list is taken as arriving in ID order, so the ID column is recorded as sorted ascending
    // without sorting.
    m_sortColumn = lcID;
    m_sortOrder = Qt::AscendingOrder;
    // Rows can be marked only when the table reaches the Diff column.
    m_diffColumn = m_table && m_table->columnCount() > lcDiff ? lcDiff : -1;
    m_idColumn = m_table ? m_table->columnIndex(u"ID") : -1;
    // Both lazy indexes belong to the old table and are rebuilt on demand.
    m_idIndex.clear();
    m_idIndexBuilt = false;
    m_viewOfTable.clear();
    endResetModel();
}

int PatientTableModel::dataRowCount() const
{
    return m_table ? m_table->rowCount() : 0;
}

int PatientTableModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() || !m_table || m_table->columnCount() == 0)
        return 0;
    // A result without rows still shows one empty row under the header.
    return std::max(1, m_table->rowCount());
}

int PatientTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() || !m_table ? 0 : m_table->columnCount();
}

// Grid rows past m_order, such as the single empty row of a result without data, map to 0.
int PatientTableModel::tableRow(int viewRow) const
{
    if (viewRow < 0 || static_cast<size_t>(viewRow) >= m_order.size())
        return 0;
    return m_order[static_cast<size_t>(viewRow)];
}

int PatientTableModel::cellRow(const QModelIndex& index) const
{
    return index.isValid() ? tableRow(index.row()) : 0;
}

QString PatientTableModel::displayText(int row, int column) const
{
    const std::string_view s = m_table->utf8(row, column);
    if (column == lcBirthday)
        return birthdayText(s);
    return cellText(s);
}

QVariant PatientTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || !m_table)
        return {};
    const int row = cellRow(index);
    switch (role) {
    case Qt::DisplayRole:
        // Row 0 is the empty placeholder row, which shows no text and is never marked.
        return row == 0 ? QString() : displayText(row, index.column());
    case FullTextRole:
        if (row == 0)
            return QString();
        if (index.column() == lcBirthday)
            return displayText(row, index.column());
        // Only the birthday column is reformatted for the hint; other cells give the table's full
        // text.
        return m_table->text(row, index.column());
    case MarkRole:
        // Only a Diff value of 1 marks the row.
        return row != 0 && m_diffColumn >= 0 && m_table->toInt64(row, m_diffColumn) == 1;
    case Qt::BackgroundRole:
        if (row != 0 && m_diffColumn >= 0 && m_table->toInt64(row, m_diffColumn) == 1)
            return MarkedColor;
        // The header is grid row 0, so the first data row (index 0) is odd and keeps the normal colour.
        if ((index.row() + 1) % 2 == 0)
            return StripeColor;
        return {};
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    default:
        return {};
    }
}

QVariant PatientTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || !m_table || section < 0 ||
        section >= m_table->columnCount())
        return {};
    // The first ListColumnCount sections take the fixed captions; further server columns show
    // their own names.
    if (section < ListColumnCount)
        return ListColumnCaptions()[static_cast<size_t>(section)];
    return m_table->columnName(section);
}

void PatientTableModel::buildIdIndex() const
{
    // Set first, so a table without an ID column is not looked at again on later lookups.
    m_idIndexBuilt = true;
    m_idIndex.clear();
    if (!m_table || m_idColumn < 0)
        return;
    const int rows = m_table->rowCount();
    m_idIndex.reserve(static_cast<size_t>(rows));
    bool ordered = true;
    for (int r = 1; r <= rows; ++r) {
        bool ok = false;
        const qint64 id = m_table->toInt64(r, m_idColumn, &ok);
        // Rows whose ID does not read as an integer are left out, so they cannot be found by ID.
        if (!ok)
            continue;
        // One decrease anywhere forces the sort. stable_sort keeps duplicate IDs in table-row
        // order, so lower_bound finds the earliest of them.
        if (!m_idIndex.empty() && id < m_idIndex.back().first)
            ordered = false;
        m_idIndex.emplace_back(id, r);
    }
    // The server usually answers in ID order; only then is the sort skipped.
    if (!ordered)
        std::stable_sort(m_idIndex.begin(), m_idIndex.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
}

void PatientTableModel::buildViewIndex() const
{
    // Slot 0 stays -1, since table rows start at 1.
    m_viewOfTable.assign(m_order.size() + 1, -1);
    for (size_t i = 0; i < m_order.size(); ++i)
        m_viewOfTable[static_cast<size_t>(m_order[i])] = static_cast<int>(i);
}

int PatientTableModel::viewRow(int tableRow) const
{
    if (tableRow < 1 || static_cast<size_t>(tableRow) > m_order.size())
        return -1;
    // Emptied by each sort and by setTable, then rebuilt here in one pass over m_order.
    if (m_viewOfTable.empty())
        buildViewIndex();
    return m_viewOfTable[static_cast<size_t>(tableRow)];
}

int PatientTableModel::viewRowOfId(qint64 id) const
{
    if (!m_idIndexBuilt)
        buildIdIndex();
    const auto it = std::lower_bound(m_idIndex.begin(), m_idIndex.end(), id,
                                     [](const auto& entry, qint64 value) { return entry.first < value; });
    if (it == m_idIndex.end() || it->first != id)
        return -1;
    // Example: ID 42 stored in table row 7 and shown at grid row 3 after a sort gives 3.
    return viewRow(it->second);
}

void PatientTableModel::sort(int column, Qt::SortOrder order)
{
    if (!m_table || column < 0 || column >= m_table->columnCount())
        return;
    // Persistent indexes, such as the current index and the selection, are remembered by record
    // before the order changes. Afterwards they are moved to the grid row where that record now
    // stands.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<int> recordOf;
    recordOf.reserve(static_cast<size_t>(before.size()));
    for (const QModelIndex& i : before)
        recordOf.push_back(tableRow(i.row()));

    const int rows = m_table->rowCount();
    const bool integer = ListColumnIsInteger(column);
    std::vector<SortKey> keys(static_cast<size_t>(rows));
    for (int r = 1; r <= rows; ++r) {
        SortKey& k = keys[static_cast<size_t>(r - 1)];
        k.row = r;
        if (integer) {
            bool ok = false;
            const qint64 v = m_table->toInt64(r, column, &ok);
            // Offset so that negative values order below positive ones; an empty cell goes first.
            k.high = ok ? static_cast<uint64_t>(v) ^ (uint64_t(1) << 63) : 0;
            k.low = 0;
            k.data = nullptr;
            k.size = 0;
        } else {
            const std::string_view s = m_table->utf8(r, column);
            k.high = bytePrefix(s, 0);
            k.low = bytePrefix(s, 8);
            k.data = s.data();
            k.size = static_cast<uint32_t>(s.size());
        }
    }
    const bool desc = order == Qt::DescendingOrder;
    // The direction is a template parameter, so the comparison does not check it at run time.
    desc ? sortKeys<true>(keys) : sortKeys<false>(keys);
    for (int i = 0; i < rows; ++i)
        m_order[static_cast<size_t>(i)] = keys[static_cast<size_t>(i)].row;
    // Frees the keys, which point into the table's cells.
    keys = {};

    m_sortColumn = column;
    m_sortOrder = order;
    m_viewOfTable.clear();

    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype i = 0; i < before.size(); ++i) {
        const int record = recordOf[static_cast<size_t>(i)];
        // Record 0 is the empty placeholder row, which keeps its grid row.
        const int v = record == 0 ? before[i].row() : viewRow(record);
        after.push_back(index(v, before[i].column()));
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// Columns with a fixed ListColumnContentSize keep that size, and only MeasuredContent columns are
// read. Example: first lines of 4, 5 and 6 characters give 15 / 3 = 5; any mean below 2 becomes 2.
std::vector<int> PatientTableModel::columnMeans() const
{
    std::vector<int> means;
    if (!m_table)
        return means;
    const int columns = m_table->columnCount();
    const int rows = m_table->rowCount();
    means.assign(static_cast<size_t>(columns), 0);
    if (rows == 0) {
        // Without data the columns share the width by the lengths of their names.
        for (int c = 0; c < columns; ++c)
            means[static_cast<size_t>(c)] = static_cast<int>(m_table->columnName(c).size());
        return means;
    }
    std::vector<int> measured;
    for (int c = 0; c < columns; ++c) {
        const int size = ListColumnContentSize(c);
        if (size == MeasuredContent)
            measured.push_back(c);
        else
            means[static_cast<size_t>(c)] = size;
    }
    if (measured.empty())
        return means;
    // Row by row, so that the cells read lie next to each other in the table's buffer.
    std::vector<int64_t> sums(measured.size(), 0);
    for (int r = 1; r <= rows; ++r)
        for (size_t m = 0; m < measured.size(); ++m)
            sums[m] += firstLineCharacters(m_table->utf8(r, measured[m]));
    for (size_t m = 0; m < measured.size(); ++m) {
        const int mean = static_cast<int>(sums[m] / rows);
        means[static_cast<size_t>(measured[m])] = std::max(mean, 2);
    }
    return means;
}

// Example: means {10, 30} and 400 pixels give {100, 300}. Each width rounds down, so a column
// whose share is under one pixel gets 0. A sum or width of zero or less gives all zeros.
std::vector<int> ListColumnWidths(const std::vector<int>& means, int available)
{
    std::vector<int> widths(means.size(), 0);
    int64_t sum = 0;
    for (const int m : means)
        sum += m;
    if (sum <= 0 || available <= 0)
        return widths;
    for (size_t i = 0; i < means.size(); ++i)
        widths[i] = static_cast<int>(int64_t(available) * means[i] / sum);
    return widths;
}

} // namespace velka
