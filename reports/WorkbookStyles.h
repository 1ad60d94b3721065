#pragma once

#include "XmlTree.h"

#include <QByteArray>
#include <QHash>
#include <QRgb>
#include <QString>

#include <unordered_map>
#include <vector>

namespace velka {

// The cell formats of a workbook (styles.xml). A change to one cell's look never edits a format
// in place, since other cells share it: it derives a new cell format (and font or fill) that is
// appended, or finds an equal one already there. Everything else in the part is kept as read.
class WorkbookStyles {
public:
    enum class Change { Bold, NotBold, Fill, FormulaHidden, FormulaVisible, HorizontalCentre, DateFormat };

    // A stylesheet with one font, the two reserved fills, one border and one cell format.
    WorkbookStyles();
    explicit WorkbookStyles(XmlNode root);

    // The cell format that equals xf with the change applied (colour is 0xRRGGBB for Fill).
    int derive(int xf, Change change, QRgb colour = 0);
    // The format shows a date (a built-in date format or a custom one with date or time codes).
    bool isDateFormat(int xf);
    int cellFormatCount() const { return int(m_items[CellXfs].size()); }
    bool modified() const { return m_modified; }
    QByteArray serialize() const;

private:
    enum ListKind { NumFmts, Fonts, Fills, CellXfs, ListCount };

    XmlNode& list(ListKind kind);
    XmlNode& item(ListKind kind, int index);
    void index(ListKind kind);
    int findOrAppend(ListKind kind, XmlNode node);
    int dateNumberFormat();

    XmlNode m_root;
    std::vector<int> m_items[ListCount]; // child positions of each list's items
    QHash<QString, int> m_byXml[ListCount];
    bool m_hashed[ListCount] = {};
    std::unordered_map<quint64, int> m_derived; // (xf, change, colour) -> xf
    std::vector<signed char> m_isDate;          // per xf: -1 unknown, 0, 1
    int m_dateNumFmt = -1;
    bool m_modified = false;
};

} // namespace velka
