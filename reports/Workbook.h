#pragma once

#include "WorkbookStyles.h"
#include "XmlTree.h"

#include <QByteArray>
#include <QRgb>
#include <QString>
#include <QStringView>

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct zip;

namespace velka {

class DeflateFile;
class Workbook;

// The compressed pieces of one sheet entry, made when the workbook is saved.
struct SheetSaveParts {
    QByteArray start;            // the sheet's start and its header rows
    DeflateFile* rows = nullptr; // the rows written out while filling, or null
    QByteArray end;              // the open rows and the sheet's end (final block)
    quint32 crc = 0;
    quint64 size = 0;
    quint64 compressedSize = 0;
};

// One worksheet of a workbook that is being filled. Rows are 1-based, columns too (1 is "A").
//
// Rows are kept as objects only while they can still change: the rows of the template (at least
// row 1, the header) and the rows written last. Starting a row below the last open one writes the
// open rows above it out to a compressed stream, so a sheet of a million rows holds one row at a
// time. A row that has been written out cannot change any more; touching it is a programming error
// (std::logic_error). Fill the sheet top down and finish the last rows before starting new ones.
class Worksheet {
public:
    static constexpr int kMaxRows = 1048576;
    static constexpr int kMaxColumns = 16384;

    ~Worksheet();
    Worksheet(const Worksheet&) = delete;
    Worksheet& operator=(const Worksheet&) = delete;

    const QString& name() const { return m_name; }

    // Values. A new cell takes the format of its row (when the row has one) or of its column, as
    // in a spreadsheet program; a date-time also gets a date format when that format shows none.
    void setNumber(int row, int col, qint64 value);
    void setDateTime(int row, int col, double days); // days since 1899-12-30, time as fraction
    void setText(int row, int col, std::string_view utf8);
    void setText(int row, int col, QStringView text);
    void setFormula(int row, int col, QStringView formula); // "=SUM(A1:A3)" or "SUM(A1:A3)"

    // Look of one cell (created empty when absent).
    void setFill(int row, int col, QRgb colour);
    void setBold(int row, int col, bool on);
    void setFormulaHidden(int row, int col, bool on);
    void setHorizontalCentre(int row, int col);

    // Removes one cell; the cells to its right in that row move one column left.
    void deleteCell(int row, int col);
    // Removes a column; the columns to its right, their cells and widths, move one place left.
    // Only while no row has been written out.
    void deleteColumn(int col);

    // The used area starts at A1 in report sheets: these are its last row and last column.
    int usedRowCount() const;
    int usedColumnCount() const;
    // The last row written out (0 when none): rows up to it are final.
    int lastFinalRow() const { return m_finalRow; }
    // The rows kept from the template (row 1 at least); they stay editable until the save.
    int headerRowCount() const { return m_headerRows; }

private:
    friend class Workbook;
    struct Cell;
    struct Row;

    Worksheet(Workbook& book, QString name, QString partName);
    bool load(const QByteArray& xml, QString* error);
    void copyLayoutFrom(const Worksheet& model, QStringView relationshipIdName);

    Row& row(int index);
    Row* findRow(int index);
    Cell& cell(int row, int col);
    Cell* findCell(int row, int col);
    void restyle(int row, int col, WorkbookStyles::Change change, QRgb colour = 0);
    int newCellStyle(const Row& r, int col) const;
    void writeOutBelow(int index);
    void writeRow(const Row& r, std::string& out) const;
    void checkEditable(int row, int col) const;
    void rebuildColumnStyles();
    SheetSaveParts prepareSave();

    Workbook& m_book;
    QString m_name;
    QString m_partName; // zip entry, e.g. "xl/worksheets/sheet1.xml"
    XmlNode m_root;     // the sheet part without the rows of its sheetData
    int m_sheetDataIndex = -1;
    bool m_needsDefaultNamespace = false;
    std::vector<int> m_columnStyle; // format of each column (index = column), -1 for none
    std::map<int, Row> m_header;    // template rows, editable until the save
    std::vector<Row> m_open;        // rows below the header still open, in row order
    std::vector<Row> m_spare;       // cleared rows for reuse
    int m_headerRows = 1;
    int m_finalRow = 0;
    int m_finalUsedRow = 0;
    int m_finalUsedColumn = 0;
    std::unique_ptr<DeflateFile> m_stream;
    std::string m_rowsXml; // written-out rows not yet compressed
    bool m_sealed = false;
};

// An Office Open XML workbook opened from a file, filled, and saved under a new name. Only the
// first sheet (and sheets added after it) is edited; every other part of the file (other sheets,
// shared strings, themes, properties, print settings) is copied through unchanged.
class Workbook {
public:
    // Null when the file cannot be read (missing, unreadable, held by another program), is not a
    // zip archive, or holds no workbook with a first worksheet; error then says why.
    static std::unique_ptr<Workbook> open(const QString& path, QString* error = nullptr);
    ~Workbook();
    Workbook(const Workbook&) = delete;
    Workbook& operator=(const Workbook&) = delete;

    // 1 is the first sheet of the file; 2.. are the sheets added by addSheetLike. Null otherwise.
    Worksheet* sheet(int index);
    int sheetCount() const { return int(m_sheets.size()); }
    // A new last sheet with the model's columns, header rows and page layout, named after it.
    Worksheet& addSheetLike(const Worksheet& model);

    // Writes the workbook to path, replacing a file there. The archive is written to a temporary
    // file in the same folder and renamed over path only when complete, so a failed save leaves
    // no partial file and an older file of that name intact. After a save the sheets are final.
    bool saveAs(const QString& path, QString* error = nullptr);

    WorkbookStyles& styles() { return *m_styles; }

    // Bytes of row XML gathered before they are compressed.
    static constexpr size_t kChunkBytes = 64 * 1024;

private:
    friend class Worksheet;
    Workbook() = default;
    bool load(const QString& path, QString* error);
    QByteArray readEntry(const QString& name, bool* ok) const;
    QString uniqueSheetName(const QString& base) const;
    void noteFormulaWritten() { m_hasFormulas = true; }

    QByteArray m_bytes;
    ::zip* m_zip = nullptr;
    std::vector<QString> m_entries;
    QString m_workbookPath;
    QString m_workbookRelsPath;
    QString m_stylesPath;
    QString m_calcChainPath;
    bool m_stylesExisted = false;
    bool m_stylesLinked = false; // a stylesheet made here has its relationship and type
    XmlNode m_contentTypes;
    XmlNode m_workbook;
    XmlNode m_workbookRels;
    bool m_partsChanged = false;
    bool m_hasFormulas = false;
    QString m_relationshipIdName; // qualified name of the sheet's relationship id, e.g. "r:id"
    std::unique_ptr<WorkbookStyles> m_styles;
    std::vector<std::unique_ptr<Worksheet>> m_sheets;
};

} // namespace velka
