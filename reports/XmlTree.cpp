/*
 * Implements the XmlNode tree. Name helpers split a qualified name at its first colon, and
 * attribute lookups scan the attribute list in written order. ParseXml builds the tree with
 * namespace processing off, so names and declarations are kept as written. The serialisers write
 * the tree back, escaping text and attribute values. Text, CDATA, comments and processing
 * instructions are kept only inside the root element; those outside it are dropped because no
 * element is open.
 */
#include "XmlTree.h"

#include <QXmlStreamReader>

namespace velka {

// For example, "x:row" gives "row", and a name without a colon is returned whole.
QStringView XmlNode::localName() const
{
    const qsizetype colon = name.indexOf(u':');
    return colon < 0 ? QStringView(name) : QStringView(name).mid(colon + 1);
}

QStringView XmlNode::prefix() const
{
    const qsizetype colon = name.indexOf(u':');
    return colon < 0 ? QStringView() : QStringView(name).left(colon);
}

// For example, on "x:row", sibling("c") gives "x:c", and on "row" it gives "c".
QString XmlNode::sibling(QStringView local) const
{
    const QStringView p = prefix();
    return p.isEmpty() ? local.toString() : p.toString() + u':' + local.toString();
}

// Matches the qualified name exactly, so "r" and "x:r" are different attributes. The first match
// wins.
const QString* XmlNode::attribute(QStringView attrName) const
{
    for (const auto& [n, v] : attributes)
        if (n == attrName)
            return &v;
    return nullptr;
}

QString XmlNode::attributeOr(QStringView attrName, const QString& fallback) const
{
    const QString* v = attribute(attrName);
    return v ? *v : fallback;
}

// Replaces an existing value in place, keeping its position; otherwise appends the attribute at
// the end.
void XmlNode::setAttribute(const QString& attrName, const QString& value)
{
    for (auto& [n, v] : attributes)
        if (n == attrName) {
            v = value;
            return;
        }
    attributes.emplace_back(attrName, value);
}

// Removes every attribute with that name.
void XmlNode::removeAttribute(QStringView attrName)
{
    std::erase_if(attributes, [&](const auto& a) { return a.first == attrName; });
}

XmlNode* XmlNode::child(QStringView local)
{
    const int i = childIndex(local);
    return i < 0 ? nullptr : &children[size_t(i)];
}

const XmlNode* XmlNode::child(QStringView local) const
{
    const int i = childIndex(local);
    return i < 0 ? nullptr : &children[size_t(i)];
}

// Matches on local name only, so "cols" and "x:cols" both match. Only elements count, and the
// first match is returned.
int XmlNode::childIndex(QStringView local) const
{
    for (size_t i = 0; i < children.size(); ++i)
        if (children[i].kind == Kind::Element && children[i].localName() == local)
            return int(i);
    return -1;
}

int XmlNode::elementCount(QStringView local) const
{
    int n = 0;
    for (const XmlNode& c : children)
        n += c.kind == Kind::Element && c.localName() == local;
    return n;
}

std::optional<XmlNode> ParseXml(const QByteArray& bytes, QString* error)
{
    QXmlStreamReader reader(bytes);
    reader.setNamespaceProcessing(false);
    std::optional<XmlNode> root;
    // A stack of the open elements. A pointer stays valid while it is on the stack, because only
    // the innermost open element's child list grows. Each ancestor lies in a list that does not
    // change until that ancestor is closed and popped.
    std::vector<XmlNode*> open;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            XmlNode node = XmlNode::element(reader.qualifiedName().toString());
            const QXmlStreamAttributes attrs = reader.attributes();
            node.attributes.reserve(size_t(attrs.size()));
            for (const QXmlStreamAttribute& a : attrs)
                node.attributes.emplace_back(a.qualifiedName().toString(), a.value().toString());
            if (open.empty()) {
                root = std::move(node);
                open.push_back(&*root);
            } else {
                open.back()->children.push_back(std::move(node));
                open.push_back(&open.back()->children.back());
            }
            break;
        }
        case QXmlStreamReader::EndElement:
            open.pop_back();
            break;
        case QXmlStreamReader::Characters:
            // Whitespace between elements arrives as Characters too, so indentation is kept and
            // written back.
            if (!open.empty())
                open.back()->children.push_back(XmlNode{reader.isCDATA() ? XmlNode::Kind::CData : XmlNode::Kind::Text,
                                                        {},
                                                        reader.text().toString(),
                                                        {},
                                                        {}});
            break;
        case QXmlStreamReader::Comment:
            if (!open.empty())
                open.back()->children.push_back(XmlNode{XmlNode::Kind::Comment, {}, reader.text().toString(), {}, {}});
            break;
        case QXmlStreamReader::ProcessingInstruction:
            if (!open.empty())
                open.back()->children.push_back(XmlNode{XmlNode::Kind::Instruction,
                                                        reader.processingInstructionTarget().toString(),
                                                        reader.processingInstructionData().toString(),
                                                        {},
                                                        {}});
            break;
        default:
            break;
        }
    }
    if (reader.hasError() || !root) {
        if (error)
            *error = reader.hasError() ? reader.errorString() : QStringLiteral("no root element");
        return std::nullopt;
    }
    return root;
}

namespace {

// &, < and > are always escaped, and a carriage return is always written as a character reference
// so it survives a reading parser's line-end handling. Quote, newline and tab are escaped only in
// attribute values, where a parser would otherwise turn the whitespace into spaces.
void escapeInto(QString& out, QStringView s, bool attribute)
{
    for (QChar ch : s) {
        switch (ch.unicode()) {
        case u'&':
            out += u"&amp;";
            break;
        case u'<':
            out += u"&lt;";
            break;
        case u'>':
            out += u"&gt;";
            break;
        case u'"':
            out += attribute ? QStringView(u"&quot;") : QStringView(u"\"");
            break;
        case u'\r':
            out += u"&#13;";
            break;
        case u'\n':
            out += attribute ? QStringView(u"&#10;") : QStringView(u"\n");
            break;
        case u'\t':
            out += attribute ? QStringView(u"&#9;") : QStringView(u"\t");
            break;
        default:
            out += ch;
        }
    }
}

} // namespace

void SerializeStartTag(const XmlNode& node, QString& out)
{
    out += u'<';
    out += node.name;
    for (const auto& [n, v] : node.attributes) {
        out += u' ';
        out += n;
        out += u"=\"";
        escapeInto(out, v, true);
        out += u'"';
    }
    out += u'>';
}

// CDATA, comment and instruction text is written without escaping.
void SerializeNode(const XmlNode& node, QString& out)
{
    switch (node.kind) {
    case XmlNode::Kind::Text:
        escapeInto(out, node.text, false);
        return;
    case XmlNode::Kind::CData:
        out += u"<![CDATA[";
        out += node.text;
        out += u"]]>";
        return;
    case XmlNode::Kind::Comment:
        out += u"<!--";
        out += node.text;
        out += u"-->";
        return;
    case XmlNode::Kind::Instruction:
        out += u"<?";
        out += node.name;
        if (!node.text.isEmpty()) {
            out += u' ';
            out += node.text;
        }
        out += u"?>";
        return;
    case XmlNode::Kind::Element:
        break;
    }
    SerializeStartTag(node, out);
    // An element without children becomes self-closing: the '>' just written is replaced, so `<a
    // x="1">` becomes `<a x="1"/>`.
    if (node.children.empty()) {
        out.chop(1);
        out += u"/>";
        return;
    }
    for (const XmlNode& c : node.children)
        SerializeNode(c, out);
    out += u"</";
    out += node.name;
    out += u'>';
}

QByteArray SerializeXml(const XmlNode& root)
{
    QString out = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n");
    SerializeNode(root, out);
    return out.toUtf8();
}

} // namespace velka
