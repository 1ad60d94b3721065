#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <optional>
#include <utility>
#include <vector>

namespace velka {

// A small element tree for the parts of a workbook that are edited whole (styles, workbook,
// relationships, content types, the sheet outside its rows). Qualified names are kept as written
// and namespace declarations stay ordinary attributes, so a part that is read and written back
// keeps its prefixes and declarations.
struct XmlNode {
    enum class Kind { Element, Text, CData, Comment, Instruction };

    Kind kind = Kind::Element;
    QString name; // qualified element name, or the target of a processing instruction
    QString text; // text, comment or instruction data
    std::vector<std::pair<QString, QString>> attributes;
    std::vector<XmlNode> children;

    static XmlNode element(const QString& name) { return XmlNode{Kind::Element, name, {}, {}, {}}; }

    QStringView localName() const;
    QStringView prefix() const;
    // The qualified name of a new element in this element's namespace prefix.
    QString sibling(QStringView localName) const;

    const QString* attribute(QStringView name) const;
    QString attributeOr(QStringView name, const QString& fallback = {}) const;
    void setAttribute(const QString& name, const QString& value);
    void removeAttribute(QStringView name);

    // First child element with the local name, or null.
    XmlNode* child(QStringView localName);
    const XmlNode* child(QStringView localName) const;
    int childIndex(QStringView localName) const; // -1 when absent
    int elementCount(QStringView localName) const;
};

// Parses one XML part; the root element, or nothing with the reader's error.
std::optional<XmlNode> ParseXml(const QByteArray& bytes, QString* error = nullptr);
// The part with an XML declaration, UTF-8.
QByteArray SerializeXml(const XmlNode& root);
// One node without a declaration, appended to out.
void SerializeNode(const XmlNode& node, QString& out);
// Opening tag only ("<name attrs>") of an element, appended to out.
void SerializeStartTag(const XmlNode& node, QString& out);

} // namespace velka
