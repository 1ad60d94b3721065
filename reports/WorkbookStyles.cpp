/*
 * Keeps a parsed stylesheet tree and, for its number-format, font, fill and cell-format lists, the
 * child positions of their items, which the constructor builds before anything else runs. derive
 * copies a cell format, applies one change, and passes the copy through findOrAppend. findOrAppend
 * compares serialized XML, so an equal entry is reused and only a new one is appended. Results are
 * memoized by (format, change, colour), and whether a format shows a date is cached per cell
 * format. Items are only ever appended at the end of their list, so positions recorded earlier
 * stay valid.
 */
#include "WorkbookStyles.h"

#include <array>

namespace velka {

namespace {

// Both arrays are indexed by ListKind, so their order must stay NumFmts, Fonts, Fills, CellXfs.
constexpr std::array<const char16_t*, 4> kListNames = {u"numFmts", u"fonts", u"fills", u"cellXfs"};
constexpr std::array<const char16_t*, 4> kItemNames = {u"numFmt", u"font", u"fill", u"xf"};
// The order of the stylesheet's children, so that a missing list goes to its place.
constexpr std::array<const char16_t*, 11> kStylesheetOrder = {u"numFmts",      u"fonts",   u"fills",      u"borders",
                                                              u"cellStyleXfs", u"cellXfs", u"cellStyles", u"dxfs",
                                                              u"tableStyles",  u"colors",  u"extLst"};

// Gives a child's position in the stylesheet order, for example "fills" gives 2. Any name not in
// the order gives 11, which ranks it after every known child.
int orderOf(QStringView local)
{
    for (size_t i = 0; i < kStylesheetOrder.size(); ++i)
        if (local == QStringView(kStylesheetOrder[i]))
            return int(i);
    return int(kStylesheetOrder.size());
}

// Parsed by the default constructor; its single cellXfs entry gives derive a format 0 to copy.
const char* kDefaultStylesheet =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><fonts count="1"><font><sz val="11"/><name val="Calibri"/><family val="2"/></font></fonts><fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills><borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders><cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs><cellXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/></cellXfs><cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles></styleSheet>)";

// Built-in number formats that show dates or times.
bool isBuiltinDate(int id)
{
    return (id >= 14 && id <= 22) || (id >= 45 && id <= 47);
}

// A custom format shows a date when a date or time code stands outside quotes, escapes and
// bracketed colours or conditions.
bool isDateCode(QStringView code)
{
    // Walks the code once, skipping quoted text. "General" or "#,##0.00" return false,
    // "DD.MM.YYYY" returns true at the first 'D', and "\d" returns false because the escaped 'd'
    // is skipped.
    bool quoted = false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        if (quoted) {
            quoted = c != u'"';
            continue;
        }
        if (c == u'"') {
            quoted = true;
        } else if (c == u'\\' || c == u'_' || c == u'*') {
            // Backslash, underscore and asterisk each take the next character literally, so that
            // character is stepped over and cannot count as a code.
            ++i;
        } else if (c == u'[') {
            // A '[' with no closing ']' ends the scan with false; any date code before it would
            // already have returned true.
            const qsizetype end = code.indexOf(u']', i);
            if (end < 0)
                return false;
            const QString inside = code.mid(i + 1, end - i - 1).toString().toLower();
            // Only bracketed elapsed-time codes such as "[h]" count; colours and conditions like
            // "[Red]" or "[<100]" are skipped whole.
            if (inside == u"h" || inside == u"hh" || inside == u"m" || inside == u"mm" || inside == u"s" ||
                inside == u"ss")
                return true;
            // Set to the ']' so the loop's increment resumes just after it.
            i = end;
        } else {
            switch (c.toLower().unicode()) {
            case u'd':
            case u'm':
            case u'y':
            case u'h':
            case u's':
                return true;
            default:
                break;
            }
        }
    }
    return false;
}

// The serialized text serves as the equality key for deduplicating items.
QString xmlOf(const XmlNode& node)
{
    QString s;
    SerializeNode(node, s);
    return s;
}

int intAttribute(const XmlNode& node, QStringView name)
{
    // A missing attribute reads as 0, and so does one that is not an integer, because
    // QString::toInt returns 0 on failure.
    const QString* v = node.attribute(name);
    return v ? v->toInt() : 0;
}

} // namespace

WorkbookStyles::WorkbookStyles() : WorkbookStyles(*ParseXml(kDefaultStylesheet))
{}

WorkbookStyles::WorkbookStyles(XmlNode root) : m_root(std::move(root))
{
    // m_isDate must hold one entry per cell format; findOrAppend appends -1 for each new one to
    // keep the lengths equal.
    for (int k = 0; k < ListCount; ++k)
        index(ListKind(k));
    m_isDate.assign(m_items[CellXfs].size(), -1);
}

XmlNode& WorkbookStyles::list(ListKind kind)
{
    const QStringView name(kListNames[size_t(kind)]);
    int at = m_root.childIndex(name);
    // A missing list is created with count 0. Example: with fonts, fills and borders present but
    // no numFmts, its order is 0, and fonts (order 1) is the first greater one, so the new list
    // goes to position 0.
    if (at < 0) {
        // Insert the missing list before the first child that comes after it.
        const int order = orderOf(name);
        at = int(m_root.children.size());
        for (size_t i = 0; i < m_root.children.size(); ++i) {
            const XmlNode& c = m_root.children[i];
            if (c.kind == XmlNode::Kind::Element && orderOf(c.localName()) > order) {
                at = int(i);
                break;
            }
        }
        XmlNode node = XmlNode::element(m_root.sibling(name));
        node.setAttribute(QStringLiteral("count"), QStringLiteral("0"));
        m_root.children.insert(m_root.children.begin() + at, std::move(node));
    }
    return m_root.children[size_t(at)];
}

// Only elements with the list's item name are recorded, so text or other nodes inside a list do
// not shift the numbering. Entry i is the i-th item, the index that fontId, fillId and numFmt
// references use.
void WorkbookStyles::index(ListKind kind)
{
    m_items[kind].clear();
    const int at = m_root.childIndex(QStringView(kListNames[size_t(kind)]));
    if (at < 0)
        return;
    const XmlNode& l = m_root.children[size_t(at)];
    for (size_t i = 0; i < l.children.size(); ++i)
        if (l.children[i].kind == XmlNode::Kind::Element &&
            l.children[i].localName() == QStringView(kItemNames[size_t(kind)]))
            m_items[kind].push_back(int(i));
}

XmlNode& WorkbookStyles::item(ListKind kind, int i)
{
    // i is an item index, translated to a child position; list may create the list but never moves
    // items within it.
    return list(kind).children[size_t(m_items[kind][size_t(i)])];
}

int WorkbookStyles::findOrAppend(ListKind kind, XmlNode node)
{
    // The hash is built on the first lookup of a kind; afterwards every append adds its own key,
    // so it stays complete. For items with equal XML, QHash::insert keeps the last index.
    if (!m_hashed[kind]) {
        for (int i = 0; i < int(m_items[kind].size()); ++i)
            m_byXml[kind].insert(xmlOf(item(kind, i)), i);
        m_hashed[kind] = true;
    }
    const QString key = xmlOf(node);
    if (auto it = m_byXml[kind].constFind(key); it != m_byXml[kind].cend())
        return *it;
    XmlNode& l = list(kind);
    l.children.push_back(std::move(node));
    m_items[kind].push_back(int(l.children.size()) - 1);
    const int i = int(m_items[kind].size()) - 1;
    m_byXml[kind].insert(key, i);
    // The count attribute is rewritten to match the number of items after each append.
    l.setAttribute(QStringLiteral("count"), QString::number(m_items[kind].size()));
    if (kind == CellXfs)
        m_isDate.push_back(-1);
    m_modified = true;
    return i;
}

int WorkbookStyles::dateNumberFormat()
{
    // The id is found or created once and then reused for every later DateFormat change.
    if (m_dateNumFmt >= 0)
        return m_dateNumFmt;
    const QString code = QStringLiteral("DD.MM.YYYY");
    // A new id is one above the largest existing id, and never below 164. With custom ids 164 and
    // 170 the new one is 171; with none it is 164.
    int maxId = 163; // custom formats start at 164
    for (int i = 0; i < int(m_items[NumFmts].size()); ++i) {
        const XmlNode& f = item(NumFmts, i);
        if (f.attributeOr(QStringLiteral("formatCode")) == code)
            return m_dateNumFmt = intAttribute(f, u"numFmtId");
        maxId = std::max(maxId, intAttribute(f, u"numFmtId"));
    }
    XmlNode f = XmlNode::element(list(NumFmts).sibling(u"numFmt"));
    f.setAttribute(QStringLiteral("numFmtId"), QString::number(maxId + 1));
    f.setAttribute(QStringLiteral("formatCode"), code);
    findOrAppend(NumFmts, std::move(f));
    return m_dateNumFmt = maxId + 1;
}

bool WorkbookStyles::isDateFormat(int xf)
{
    // Out-of-range formats count as not showing a date and leave the cache untouched.
    if (xf < 0 || xf >= cellFormatCount())
        return false;
    signed char& known = m_isDate[size_t(xf)];
    if (known < 0) {
        const int id = intAttribute(item(CellXfs, xf), u"numFmtId");
        bool date = isBuiltinDate(id);
        // A built-in date id needs no lookup; otherwise the custom format with the same id
        // decides, and an id with no custom entry counts as not a date.
        for (int i = 0; !date && i < int(m_items[NumFmts].size()); ++i) {
            const XmlNode& f = item(NumFmts, i);
            if (intAttribute(f, u"numFmtId") == id)
                date = isDateCode(f.attributeOr(QStringLiteral("formatCode")));
        }
        known = date ? 1 : 0;
    }
    return known == 1;
}

int WorkbookStyles::derive(int xf, Change change, QRgb colour)
{
    // Ensures format 0 exists so that an out-of-range xf can fall back to it.
    if (m_items[CellXfs].empty()) {
        XmlNode def = XmlNode::element(list(CellXfs).sibling(u"xf"));
        for (const char* a : {"numFmtId", "fontId", "fillId", "borderId", "xfId"})
            def.setAttribute(QLatin1StringView(a), QStringLiteral("0"));
        findOrAppend(CellXfs, std::move(def));
    }
    if (xf < 0 || xf >= cellFormatCount())
        xf = 0;
    // Packs xf into the high 32 bits, the change into bits 24–31 and the colour's RGB into the low
    // 24. Example: xf 3, Fill (2), 0xFF8800 gives 0x0000000302FF8800.
    const quint64 key = (quint64(quint32(xf)) << 32) | (quint64(change) << 24) | (colour & 0xFFFFFFu);
    if (auto it = m_derived.find(key); it != m_derived.end())
        return it->second;
    // A DateFormat change on a format that already shows a date keeps that format, so its own date
    // layout survives.
    if (change == Change::DateFormat && isDateFormat(xf))
        return m_derived[key] = xf;

    // A copy: the stored format is shared by other cells and stays unchanged.
    XmlNode node = item(CellXfs, xf);
    // Child elements of a cell format come in the order alignment, protection, extLst.
    auto ensureChild = [&node](QStringView local, bool first) -> XmlNode& {
        if (XmlNode* c = node.child(local))
            return *c;
        XmlNode c = XmlNode::element(node.sibling(local));
        auto at = first ? node.children.begin() : node.children.end();
        if (!first)
            for (auto it = node.children.begin(); it != node.children.end(); ++it)
                if (it->kind == XmlNode::Kind::Element && it->localName() == u"extLst") {
                    at = it;
                    break;
                }
        return *node.children.insert(at, std::move(c));
    };

    switch (change) {
    case Change::Bold:
    case Change::NotBold: {
        const int fontId = intAttribute(node, u"fontId");
        // A fontId beyond the font list starts from an empty font element. Any b child is removed
        // first, so Bold adds exactly one and NotBold leaves none.
        XmlNode font =
            fontId < int(m_items[Fonts].size()) ? item(Fonts, fontId) : XmlNode::element(list(Fonts).sibling(u"font"));
        std::erase_if(font.children,
                      [](const XmlNode& c) { return c.kind == XmlNode::Kind::Element && c.localName() == u"b"; });
        if (change == Change::Bold)
            font.children.insert(font.children.begin(), XmlNode::element(font.sibling(u"b")));
        node.setAttribute(QStringLiteral("fontId"), QString::number(findOrAppend(Fonts, std::move(font))));
        node.setAttribute(QStringLiteral("applyFont"), QStringLiteral("1"));
        break;
    }
    case Change::Fill: {
        const XmlNode& l = list(Fills);
        XmlNode fill = XmlNode::element(l.sibling(u"fill"));
        XmlNode pattern = XmlNode::element(l.sibling(u"patternFill"));
        pattern.setAttribute(QStringLiteral("patternType"), QStringLiteral("solid"));
        XmlNode fg = XmlNode::element(l.sibling(u"fgColor"));
        // Alpha is masked off and fully opaque is written: colour 0x00ff8800 becomes "FFFF8800".
        fg.setAttribute(QStringLiteral("rgb"),
                        QStringLiteral("FF%1").arg(colour & 0xFFFFFFu, 6, 16, QChar(u'0')).toUpper());
        XmlNode bg = XmlNode::element(l.sibling(u"bgColor"));
        bg.setAttribute(QStringLiteral("indexed"), QStringLiteral("64"));
        pattern.children.push_back(std::move(fg));
        pattern.children.push_back(std::move(bg));
        fill.children.push_back(std::move(pattern));
        node.setAttribute(QStringLiteral("fillId"), QString::number(findOrAppend(Fills, std::move(fill))));
        node.setAttribute(QStringLiteral("applyFill"), QStringLiteral("1"));
        break;
    }
    case Change::FormulaHidden:
    case Change::FormulaVisible:
        ensureChild(u"protection", false)
            .setAttribute(QStringLiteral("hidden"),
                          change == Change::FormulaHidden ? QStringLiteral("1") : QStringLiteral("0"));
        node.setAttribute(QStringLiteral("applyProtection"), QStringLiteral("1"));
        break;
    case Change::HorizontalCentre:
        ensureChild(u"alignment", true).setAttribute(QStringLiteral("horizontal"), QStringLiteral("center"));
        node.setAttribute(QStringLiteral("applyAlignment"), QStringLiteral("1"));
        break;
    case Change::DateFormat:
        node.setAttribute(QStringLiteral("numFmtId"), QString::number(dateNumberFormat()));
        node.setAttribute(QStringLiteral("applyNumberFormat"), QStringLiteral("1"));
        break;
    }
    // An equal format already in the list is returned instead of a new one, and the result is
    // stored under the key for later calls.
    return m_derived[key] = findOrAppend(CellXfs, std::move(node));
}

QByteArray WorkbookStyles::serialize() const
{
    // The whole tree is written back, so parts never touched here come out as they were read.
    return SerializeXml(m_root);
}

} // namespace velka
