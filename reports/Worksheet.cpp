/*
 * Builds one worksheet part of a workbook from a template sheet and streams its rows out. load
 * parses the template and keeps everything outside the sheet data as an XmlNode tree. The
 * template's rows become header rows, and their cells are kept verbatim as Raw cells until a
 * setter overwrites them. Rows below the header are filled through the set* methods; asking for a
 * row first writes every open row with a smaller index to a deflate stream, and those rows can no
 * longer be edited. prepareSave writes the head, header rows, still-open rows and tail, combines
 * their CRCs and sizes with the streamed rows, and seals the sheet.
 */
#include "DeflateFile.h"
#include "SheetXml.h"
#include "Workbook.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>

namespace velka {

namespace {

const QString kMainNamespace = QStringLiteral("http://schemas.openxmlformats.org/spreadsheetml/2006/main");

std::string utf8Of(const QString& s)
{
    const QByteArray b = s.toUtf8();
    return std::string(b.constData(), size_t(b.size()));
}

// Returns each attribute not named in skip as ` n="v"`, with a leading space and the same escaping
// as SerializeStartTag. It does this by serialising a probe element and cutting its text: `<x
// a="1">` has 9 characters, and mid(2, 6) gives ` a="1"`. The result is empty when no attribute is
// kept, so writeRow can append it right after its own r attribute.
std::string serializedAttributes(const XmlNode& node, std::initializer_list<QStringView> skip)
{
    QString out;
    for (const auto& [n, v] : node.attributes) {
        if (std::find(skip.begin(), skip.end(), QStringView(n)) != skip.end())
            continue;
        XmlNode probe = XmlNode::element(QStringLiteral("x"));
        probe.attributes.emplace_back(n, v);
        QString tag;
        SerializeStartTag(probe, tag); // "<x n="v">"
        out += QStringView(tag).mid(2, tag.size() - 3);
    }
    return utf8Of(out);
}

[[noreturn]] void fail(const QString& text)
{
    throw std::logic_error(text.toStdString());
}

} // namespace

// One cell of a Row. Its offset and length fields index into that Row's bytes, so a Cell means
// nothing apart from its Row. Row::store only appends, so earlier offsets stay valid; overwriting
// a cell's text stores new bytes and leaves the old ones in place until the row is cleared.
struct Worksheet::Cell {
    enum class Kind : unsigned char { Blank, Integer, Real, Text, Formula, Raw };
    int col = 0;
    int style = 0;
    Kind kind = Kind::Blank;
    long long integer = 0;
    double real = 0;
    uint32_t offset = 0; // text, formula or inner XML of a kept cell, in the row's bytes
    uint32_t length = 0;
    uint32_t attrOffset = 0; // a kept cell's attributes other than r and s (its t among them)
    uint32_t attrLength = 0;
};

struct Worksheet::Row {
    int index = 0;
    // Set only when the template row has customFormat "1" or "true". newCellStyle then prefers it
    // over any column style.
    int style = -1;    // the row's own format (customFormat="1"), or -1
    // Kept in the serializedAttributes form: each attribute has a leading space, and the string is
    // empty when there are none.
    std::string attrs; // the row's other attributes as written in the template
    std::vector<Cell> cells;
    // Backing store for every Text, Formula and Raw cell of the row. It only grows, through store.
    std::string bytes;

    // Empties the row but keeps its vectors' capacity, so a row recycled through m_spare reuses
    // its allocations.
    void clear()
    {
        index = 0;
        style = -1;
        attrs.clear();
        cells.clear();
        bytes.clear();
    }
    std::string_view view(uint32_t offset, uint32_t length) const
    {
        return std::string_view(bytes).substr(offset, length);
    }
    // Appends s and returns the offset where it begins, to be paired with s.size() in a Cell.
    uint32_t store(std::string_view s)
    {
        const uint32_t at = uint32_t(bytes.size());
        bytes.append(s);
        return at;
    }
};

Worksheet::Worksheet(Workbook& book, QString name, QString partName)
    : m_book(book), m_name(std::move(name)), m_partName(std::move(partName))
{}

Worksheet::~Worksheet() = default;

bool Worksheet::load(const QByteArray& xml, QString* error)
{
    QString parseError;
    std::optional<XmlNode> root = ParseXml(xml, &parseError);
    // The parse must succeed and the root's local name must be worksheet; any prefix is accepted.
    if (!root || root->localName() != u"worksheet") {
        if (error)
            *error = root ? QStringLiteral("первый лист не является листом таблицы")
                          : QStringLiteral("лист не читается: %1").arg(parseError);
        return false;
    }
    m_root = std::move(*root);
    m_sheetDataIndex = m_root.childIndex(u"sheetData");
    if (m_sheetDataIndex < 0) {
        if (error)
            *error = QStringLiteral("в листе нет данных");
        return false;
    }
    const QString* defaultNs = m_root.attribute(u"xmlns");
    // When the root does not declare the spreadsheet main namespace as its default, prepareSave
    // adds that declaration on sheetData. The unprefixed row and c elements that writeRow writes
    // by hand then still land in that namespace.
    m_needsDefaultNamespace = !defaultNs || *defaultNs != kMainNamespace;

    XmlNode& data = m_root.children[size_t(m_sheetDataIndex)];
    int lastRow = 0;
    for (const XmlNode& rowNode : data.children) {
        if (rowNode.kind != XmlNode::Kind::Element || rowNode.localName() != u"row")
            continue;
        Row r;
        const QString* rAttr = rowNode.attribute(u"r");
        // A row without r follows the previous one. A non-numeric r gives 0, which fails the order
        // check below.
        r.index = rAttr ? rAttr->toInt() : lastRow + 1;
        // Rows must strictly increase. For example, rows 2 then 2 fail, and rows 3 then 1 fail.
        if (r.index <= lastRow || r.index > kMaxRows) {
            if (error)
                *error = QStringLiteral("строки листа не по порядку");
            return false;
        }
        lastRow = r.index;
        if (rowNode.attributeOr(QStringLiteral("customFormat")) == u"1" ||
            rowNode.attributeOr(QStringLiteral("customFormat")) == u"true")
            r.style = rowNode.attributeOr(QStringLiteral("s")).toInt();
        // r is rewritten by writeRow. spans is dropped because it would no longer match the row's
        // cells after editing.
        r.attrs = serializedAttributes(rowNode, {u"r", u"spans"});
        int lastCol = 0;
        for (const XmlNode& c : rowNode.children) {
            if (c.kind != XmlNode::Kind::Element || c.localName() != u"c")
                continue;
            Cell cell;
            int refRow = 0;
            const QString* ref = c.attribute(u"r");
            // A reference that points into another row forces column 0, which the order check then
            // rejects. A missing or unparsable reference follows the previous cell.
            if (ref && ParseCellReference(*ref, &refRow, &cell.col)) {
                if (refRow != r.index)
                    cell.col = 0;
            } else {
                cell.col = lastCol + 1;
            }
            if (cell.col <= lastCol || cell.col > kMaxColumns) {
                if (error)
                    *error = QStringLiteral("ячейки строки %1 не по порядку").arg(r.index);
                return false;
            }
            lastCol = cell.col;
            cell.style = c.attributeOr(QStringLiteral("s")).toInt();
            QString inner;
            for (const XmlNode& part : c.children)
                SerializeNode(part, inner);
            const std::string attrs = serializedAttributes(c, {u"r", u"s"});
            // A cell with no content and no attributes besides r and s becomes Blank, written back
            // as `<c r=".." s=".."/>`. Any other cell is kept as Raw, with its t and other
            // attributes and its inner XML stored in the row's bytes.
            if (inner.isEmpty() && attrs.empty()) {
                cell.kind = Cell::Kind::Blank;
            } else {
                cell.kind = Cell::Kind::Raw;
                cell.attrOffset = r.store(attrs);
                cell.attrLength = uint32_t(attrs.size());
                const std::string innerUtf8 = utf8Of(inner);
                cell.offset = r.store(innerUtf8);
                cell.length = uint32_t(innerUtf8.size());
            }
            r.cells.push_back(cell);
        }
        m_header.emplace(r.index, std::move(r));
    }
    // The rows now live in m_header. sheetData stays in the tree with only its start tag, and
    // prepareSave writes the rows itself.
    data.children.clear();
    // At least 1, so row 1 is always a header row even when the template has none. Every row up to
    // this number stays editable until the sheet is sealed. For example, if the template's last
    // row is 3, rows 1 to 3 are header rows and row 4 onward is streamed.
    m_headerRows = std::max(1, lastRow);
    rebuildColumnStyles();
    return true;
}

// Fills m_columnStyle, indexed by column number. Index 0 is unused, and -1 marks a column that no
// col element styles. For example, `<col min="2" max="4" style="7"/>` sets entries 2 to 4 to 7 and
// makes the vector 5 long. A later overlapping col element overwrites an earlier one.
void Worksheet::rebuildColumnStyles()
{
    m_columnStyle.clear();
    const XmlNode* cols = m_root.child(u"cols");
    if (!cols)
        return;
    for (const XmlNode& c : cols->children) {
        if (c.kind != XmlNode::Kind::Element || c.localName() != u"col")
            continue;
        const QString* style = c.attribute(u"style");
        if (!style)
            continue;
        // A missing or zero min becomes 1. max is clamped to no less than min, so a max below min
        // styles only the single column min.
        const int from = std::clamp(c.attributeOr(QStringLiteral("min")).toInt(), 1, kMaxColumns);
        const int to = std::clamp(c.attributeOr(QStringLiteral("max")).toInt(), from, kMaxColumns);
        if (size_t(to) >= m_columnStyle.size())
            m_columnStyle.resize(size_t(to) + 1, -1);
        std::fill(m_columnStyle.begin() + from, m_columnStyle.begin() + to + 1, style->toInt());
    }
}

// Copies the model's tree, header rows, column styles and namespace flag. It then strips from the
// copy what refers to the model's relationships, so the copy can be a separate sheet with the same
// layout.
void Worksheet::copyLayoutFrom(const Worksheet& model, QStringView relationshipIdName)
{
    m_root = model.m_root;
    m_sheetDataIndex = model.m_sheetDataIndex;
    m_needsDefaultNamespace = model.m_needsDefaultNamespace;
    m_columnStyle = model.m_columnStyle;
    m_header = model.m_header;
    m_headerRows = model.m_headerRows;

    // The copy has no relationships of its own: drop what points into the model's (drawings,
    // comments, tables, hyperlinks), keep page setup without its printer settings, and do not
    // select the copy's tab along with the model's.
    auto strip = [&](auto&& self, XmlNode& node) -> void {
        // hyperlinks and tableParts are always removed. Any other element carrying the
        // relationship id attribute is removed, except pageSetup, which only loses the attribute
        // in the loop below. With an empty relationshipIdName, only hyperlinks and tableParts go.
        std::erase_if(node.children, [&](const XmlNode& c) {
            if (c.kind != XmlNode::Kind::Element)
                return false;
            if (c.localName() == u"hyperlinks" || c.localName() == u"tableParts")
                return true;
            return c.localName() != u"pageSetup" && !relationshipIdName.isEmpty() &&
                   c.attribute(relationshipIdName) != nullptr;
        });
        for (XmlNode& c : node.children) {
            if (c.kind != XmlNode::Kind::Element)
                continue;
            if (!relationshipIdName.isEmpty())
                c.removeAttribute(relationshipIdName);
            if (c.localName() == u"sheetView")
                c.removeAttribute(u"tabSelected");
            self(self, c);
        }
    };
    strip(strip, m_root);
    // The removals may have shifted sheetData's position among the root's children, so its index
    // is found again.
    m_sheetDataIndex = m_root.childIndex(u"sheetData");
}

// Refuses any edit after prepareSave, and any cell outside the sheet's limits. It also refuses
// rows already streamed. For example, with 2 header rows and m_finalRow 10, row 5 fails while rows
// 2 and 11 pass.
void Worksheet::checkEditable(int row, int col) const
{
    if (m_sealed)
        fail(QStringLiteral("Лист «%1» уже сохранён и не может быть изменён").arg(m_name));
    if (row < 1 || row > kMaxRows || col < 1 || col > kMaxColumns)
        throw std::out_of_range(QStringLiteral("Ячейка (%1, %2) вне листа (не более %3 строк и %4 столбцов)")
                                    .arg(row)
                                    .arg(col)
                                    .arg(kMaxRows)
                                    .arg(kMaxColumns)
                                    .toStdString());
    if (row > m_headerRows && row <= m_finalRow)
        fail(QStringLiteral("Строка %1 листа «%2» уже записана").arg(row).arg(m_name));
}

// Header rows come from the map. Open rows are searched linearly, with the last open row tried
// first because it is the usual target of consecutive writes.
Worksheet::Row* Worksheet::findRow(int index)
{
    if (index <= m_headerRows) {
        auto it = m_header.find(index);
        return it == m_header.end() ? nullptr : &it->second;
    }
    if (!m_open.empty() && m_open.back().index == index)
        return &m_open.back();
    for (Row& r : m_open)
        if (r.index == index)
            return &r;
    return nullptr;
}

// Returns an existing row, or creates one. A new header row goes into the map. A new lower row
// first forces every open row with a smaller index out to the stream, then is inserted into m_open
// at its sorted place, reusing a spare Row if one exists. The returned reference may be
// invalidated by the next change to m_open.
Worksheet::Row& Worksheet::row(int index)
{
    if (Row* r = findRow(index))
        return *r;
    if (index <= m_headerRows) {
        Row& r = m_header[index];
        r.index = index;
        return r;
    }
    writeOutBelow(index);
    Row fresh;
    if (!m_spare.empty()) {
        fresh = std::move(m_spare.back());
        m_spare.pop_back();
    }
    fresh.index = index;
    auto at = std::upper_bound(m_open.begin(), m_open.end(), index, [](int i, const Row& r) { return i < r.index; });
    return *m_open.insert(at, std::move(fresh));
}

void Worksheet::writeOutBelow(int index)
{
    size_t done = 0;
    // m_open is sorted by index, so the rows to write form a prefix of it.
    while (done < m_open.size() && m_open[done].index < index)
        ++done;
    if (done == 0)
        return;
    if (!m_stream) {
        // The stream is created on the first write-out. A sheet whose rows never leave the open
        // window has no stream at all.
        m_stream = std::make_unique<DeflateFile>(1); // fastest level: the rows dominate the save time
        m_rowsXml.reserve(Workbook::kChunkBytes + 16384);
    }
    for (size_t i = 0; i < done; ++i) {
        Row& r = m_open[i];
        // A row without cells is not written, but it still advances m_finalRow below, so it too
        // becomes uneditable.
        if (!r.cells.empty()) {
            writeRow(r, m_rowsXml);
            m_finalUsedRow = r.index;
            m_finalUsedColumn = std::max(m_finalUsedColumn, r.cells.back().col);
        }
        m_finalRow = r.index;
    }
    // Compressed in chunks: one deflate call per row would cost more than the rows themselves.
    if (m_rowsXml.size() >= Workbook::kChunkBytes) {
        m_stream->write(m_rowsXml);
        m_rowsXml.clear();
    }
    for (size_t i = 0; i < done; ++i) {
        m_open[i].clear();
        // At most four cleared rows are kept for reuse; the rest are destroyed with m_open's
        // erase.
        if (m_spare.size() < 4)
            m_spare.push_back(std::move(m_open[i]));
    }
    m_open.erase(m_open.begin(), m_open.begin() + ptrdiff_t(done));
}

// A new cell's style comes from the row's own format first, then from its column's style, and
// otherwise is 0.
int Worksheet::newCellStyle(const Row& r, int col) const
{
    if (r.style >= 0)
        return r.style;
    if (size_t(col) < m_columnStyle.size() && m_columnStyle[size_t(col)] >= 0)
        return m_columnStyle[size_t(col)];
    return 0;
}

Worksheet::Cell* Worksheet::findCell(int rowIndex, int col)
{
    Row* r = findRow(rowIndex);
    if (!r)
        return nullptr;
    auto it = std::lower_bound(r->cells.begin(), r->cells.end(), col, [](const Cell& c, int i) { return c.col < i; });
    return it != r->cells.end() && it->col == col ? &*it : nullptr;
}

Worksheet::Cell& Worksheet::cell(int rowIndex, int col)
{
    checkEditable(rowIndex, col);
    Row& r = row(rowIndex);
    // Appending after the last cell is the fast path for writes that go left to right. Otherwise a
    // binary search finds the cell or the place to insert it, keeping cells sorted by column with
    // no duplicates.
    if (r.cells.empty() || r.cells.back().col < col) {
        Cell c;
        c.col = col;
        c.style = newCellStyle(r, col);
        r.cells.push_back(c);
        // A new cell is Blank with the inherited style. An existing cell keeps its style and kind
        // until a setter changes them.
        return r.cells.back();
    }
    auto it = std::lower_bound(r.cells.begin(), r.cells.end(), col, [](const Cell& c, int i) { return c.col < i; });
    if (it != r.cells.end() && it->col == col)
        return *it;
    Cell c;
    c.col = col;
    c.style = newCellStyle(r, col);
    return *r.cells.insert(it, c);
}

void Worksheet::setNumber(int rowIndex, int col, qint64 value)
{
    Cell& c = cell(rowIndex, col);
    c.kind = Cell::Kind::Integer;
    c.integer = value;
}

void Worksheet::setDateTime(int rowIndex, int col, double days)
{
    // A non-finite value is rejected before cell() runs, so no cell is created for it.
    if (!std::isfinite(days))
        throw std::invalid_argument("Worksheet::setDateTime: not a finite value");
    Cell& c = cell(rowIndex, col);
    c.kind = Cell::Kind::Real;
    c.real = days;
    // The date format is applied on top of the cell's current style, so a fill or bold set earlier
    // is kept.
    c.style = m_book.styles().derive(c.style, WorkbookStyles::Change::DateFormat);
}

void Worksheet::setText(int rowIndex, int col, std::string_view utf8)
{
    Cell& c = cell(rowIndex, col);
    // cell() has already created the row, so findRow cannot return null here.
    Row& r = *findRow(rowIndex);
    c.kind = Cell::Kind::Text;
    c.offset = r.store(utf8);
    c.length = uint32_t(utf8.size());
}

void Worksheet::setText(int rowIndex, int col, QStringView text)
{
    const QByteArray utf8 = text.toUtf8();
    setText(rowIndex, col, std::string_view(utf8.constData(), size_t(utf8.size())));
}

void Worksheet::setFormula(int rowIndex, int col, QStringView formula)
{
    // The leading '=' is dropped because the f element holds the formula text without it.
    if (formula.startsWith(u'='))
        formula = formula.mid(1);
    const QByteArray utf8 = formula.toUtf8();
    Cell& c = cell(rowIndex, col);
    Row& r = *findRow(rowIndex);
    c.kind = Cell::Kind::Formula;
    c.offset = r.store(std::string_view(utf8.constData(), size_t(utf8.size())));
    c.length = uint32_t(utf8.size());
    m_book.noteFormulaWritten();
}

void Worksheet::restyle(int rowIndex, int col, WorkbookStyles::Change change, QRgb colour)
{
    // Each style change derives a new style index from the cell's current one, so changes
    // accumulate in the order they are made.
    Cell& c = cell(rowIndex, col);
    c.style = m_book.styles().derive(c.style, change, colour);
}

void Worksheet::setFill(int rowIndex, int col, QRgb colour)
{
    restyle(rowIndex, col, WorkbookStyles::Change::Fill, colour);
}

void Worksheet::setBold(int rowIndex, int col, bool on)
{
    restyle(rowIndex, col, on ? WorkbookStyles::Change::Bold : WorkbookStyles::Change::NotBold);
}

void Worksheet::setFormulaHidden(int rowIndex, int col, bool on)
{
    restyle(rowIndex, col, on ? WorkbookStyles::Change::FormulaHidden : WorkbookStyles::Change::FormulaVisible);
}

void Worksheet::setHorizontalCentre(int rowIndex, int col)
{
    restyle(rowIndex, col, WorkbookStyles::Change::HorizontalCentre);
}

// Removes the cell, if present, and shifts every later cell of the row one column to the left, so
// the row stays sorted and gap-free after the deleted column. A missing row or cell leaves the row
// unchanged, apart from the shift of later cells.
void Worksheet::deleteCell(int rowIndex, int col)
{
    checkEditable(rowIndex, col);
    Row* r = findRow(rowIndex);
    if (!r)
        return;
    auto it = std::lower_bound(r->cells.begin(), r->cells.end(), col, [](const Cell& c, int i) { return c.col < i; });
    if (it != r->cells.end() && it->col == col)
        it = r->cells.erase(it);
    for (; it != r->cells.end(); ++it)
        --it->col;
}

void Worksheet::deleteColumn(int col)
{
    // Row 1 is always a header row, so this call checks only the seal and the column range.
    checkEditable(1, col);
    if (m_finalRow > 0)
        fail(QStringLiteral("Столбец листа «%1» нельзя удалить: строки уже записаны").arg(m_name));
    // Column deletion is refused once any row has been streamed, so it shifts every header row and
    // every open row the same way.
    for (auto& [index, r] : m_header) {
        (void)index;
        deleteCell(r.index, col);
    }
    for (Row& r : m_open)
        deleteCell(r.index, col);
    if (XmlNode* cols = m_root.child(u"cols")) {
        std::vector<XmlNode> kept;
        for (XmlNode& c : cols->children) {
            if (c.kind == XmlNode::Kind::Element && c.localName() == u"col") {
                int from = c.attributeOr(QStringLiteral("min")).toInt();
                int to = c.attributeOr(QStringLiteral("max")).toInt();
                // Shifts the col ranges to follow the deleted column. With col 3: 2..5 becomes
                // 2..4, 4..6 becomes 3..5, 1..2 is unchanged, and 3..3 becomes 3..2 and is
                // dropped. A range ending at kMaxColumns keeps its end.
                if (from > col)
                    --from;
                if (to >= col && to < kMaxColumns)
                    --to;
                if (to < from)
                    continue; // the column was the whole range
                c.setAttribute(QStringLiteral("min"), QString::number(from));
                c.setAttribute(QStringLiteral("max"), QString::number(to));
            }
            kept.push_back(std::move(c));
        }
        cols->children = std::move(kept);
        // An empty cols element is removed. Removing it can shift sheetData, so its index is found
        // again, and the column styles are rebuilt from the new ranges.
        if (cols->elementCount(u"col") == 0)
            m_root.children.erase(m_root.children.begin() + m_root.childIndex(u"cols"));
        m_sheetDataIndex = m_root.childIndex(u"sheetData");
        rebuildColumnStyles();
    }
}

// The highest row that holds a cell, taken over streamed rows (through m_finalUsedRow), header
// rows and open rows.
int Worksheet::usedRowCount() const
{
    int n = m_finalUsedRow;
    for (const auto& [index, r] : m_header)
        if (!r.cells.empty())
            n = std::max(n, index);
    for (const Row& r : m_open)
        if (!r.cells.empty())
            n = std::max(n, r.index);
    return n;
}

// Cells are sorted by column, so each row's last cell gives its widest column.
int Worksheet::usedColumnCount() const
{
    int n = m_finalUsedColumn;
    for (const auto& [index, r] : m_header) {
        (void)index;
        if (!r.cells.empty())
            n = std::max(n, r.cells.back().col);
    }
    for (const Row& r : m_open)
        if (!r.cells.empty())
            n = std::max(n, r.cells.back().col);
    return n;
}

void Worksheet::writeRow(const Row& r, std::string& out) const
{
    char rowDigits[16];
    // 16 characters hold any int in decimal.
    const auto rowEnd = std::to_chars(rowDigits, rowDigits + sizeof rowDigits, r.index).ptr;
    const std::string_view rowText(rowDigits, size_t(rowEnd - rowDigits));
    out += "<row r=\"";
    out += rowText;
    out += '"';
    out += r.attrs;
    out += '>';
    for (const Cell& c : r.cells) {
        out += "<c r=\"";
        // The reference joins column letters and row digits; for example, column 3 of row 12 is
        // C12.
        AppendColumnLetters(out, c.col);
        out += rowText;
        out += '"';
        // Style 0 is left out, and its absence reads as style 0.
        if (c.style != 0) {
            out += " s=\"";
            AppendInteger(out, c.style);
            out += '"';
        }
        switch (c.kind) {
        case Cell::Kind::Blank:
            out += "/>";
            break;
        case Cell::Kind::Integer:
            out += "><v>";
            AppendInteger(out, c.integer);
            out += "</v></c>";
            break;
        case Cell::Kind::Real:
            out += "><v>";
            AppendReal(out, c.real);
            out += "</v></c>";
            break;
        case Cell::Kind::Text: {
            const std::string_view text = r.view(c.offset, c.length);
            out += NeedsSpacePreserve(text) ? " t=\"inlineStr\"><is><t xml:space=\"preserve\">"
                                            : " t=\"inlineStr\"><is><t>";
            AppendEscapedText(out, text);
            out += "</t></is></c>";
            break;
        }
        case Cell::Kind::Formula:
            out += "><f>";
            AppendEscapedText(out, r.view(c.offset, c.length));
            out += "</f></c>";
            break;
        case Cell::Kind::Raw:
            // A Raw cell writes back its kept attributes, including its t, and then its inner XML
            // unchanged; with no inner XML the cell self-closes.
            out += r.view(c.attrOffset, c.attrLength);
            if (c.length == 0) {
                out += "/>";
            } else {
                out += '>';
                out += r.view(c.offset, c.length);
                out += "</c>";
            }
            break;
        }
    }
    out += "</row>";
}

// Serialises the whole sheet and seals it. The bytes before the streamed rows and after them are
// deflated here, while the streamed rows stay in m_stream. parts.rows points at that stream, which
// this Worksheet owns, so the sheet must outlive any use of parts.
SheetSaveParts Worksheet::prepareSave()
{
    SheetSaveParts parts;
    // The head is written now, with the used area known.
    if (XmlNode* dim = m_root.child(u"dimension")) {
        const int rows = usedRowCount();
        const int cols = usedColumnCount();
        std::string ref = "A1";
        // A single cell or an empty sheet gives "A1". For example, 40 used rows and 5 used columns
        // give "A1:E40".
        if (rows > 0 && cols > 0 && (rows > 1 || cols > 1)) {
            ref += ':';
            AppendColumnLetters(ref, cols);
            AppendInteger(ref, rows);
        }
        dim->setAttribute(QStringLiteral("ref"), QString::fromStdString(ref));
    }
    QString head = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n");
    QString tail;
    SerializeStartTag(m_root, head);
    for (size_t i = 0; i < m_root.children.size(); ++i) {
        // The head holds the declaration, the root start tag, the children before sheetData and
        // sheetData's start tag. The tail holds sheetData's end tag, the children after it and the
        // root end tag.
        if (int(i) < m_sheetDataIndex) {
            SerializeNode(m_root.children[i], head);
        } else if (int(i) == m_sheetDataIndex) {
            // The namespace declaration is added to a copy, so m_root itself is unchanged.
            XmlNode data = m_root.children[i];
            if (m_needsDefaultNamespace)
                data.setAttribute(QStringLiteral("xmlns"), kMainNamespace);
            SerializeStartTag(data, head);
            tail += QStringLiteral("</") + data.name + u'>';
        } else {
            SerializeNode(m_root.children[i], tail);
        }
    }
    tail += QStringLiteral("</") + m_root.name + u'>';

    std::string start = utf8Of(head);
    for (const auto& [index, r] : m_header) {
        (void)index;
        // A header row with attributes but no cells is still written, so the template's row
        // settings survive.
        if (!r.cells.empty() || !r.attrs.empty())
            writeRow(r, start);
    }
    std::string end;
    for (const Row& r : m_open)
        if (!r.cells.empty())
            writeRow(r, end);
    end += utf8Of(tail);

    // The chunk still buffered is flushed before the stream is finished, so the stream's CRC and
    // size cover every streamed row.
    if (m_stream) {
        m_stream->write(m_rowsXml);
        m_rowsXml = std::string();
        m_stream->finish();
    }
    quint32 startCrc = 0;
    quint32 endCrc = 0;
    parts.start = DeflateBuffer(start, false, &startCrc);
    parts.end = DeflateBuffer(end, true, &endCrc);
    // CRCs and uncompressed sizes are combined in output order: start, then streamed rows, then
    // end. The result describes the whole part as one byte sequence.
    parts.crc = startCrc;
    parts.size = start.size();
    if (m_stream && m_stream->size() > 0) {
        parts.rows = m_stream.get();
        parts.crc = CombineCrc(parts.crc, m_stream->crc(), m_stream->size());
        parts.size += m_stream->size();
    }
    parts.crc = CombineCrc(parts.crc, endCrc, end.size());
    parts.size += end.size();
    parts.compressedSize =
        quint64(parts.start.size()) + (parts.rows ? parts.rows->compressedSize() : 0) + quint64(parts.end.size());
    m_sealed = true;
    return parts;
}

} // namespace velka
