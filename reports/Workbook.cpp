/*
 * Loads an xlsx template wholly into memory through libzip, parses its package, workbook and
 * first-sheet XML into trees, and writes the changed workbook as a new archive. load finds the
 * workbook and its first sheet through the relationship parts and drops any calculation chain.
 * addSheetLike registers a further sheet in the workbook, its relationships and the content types.
 * saveAs asks each Worksheet for its compressed pieces, then copies every other entry,
 * substituting rewritten XML parts and streaming each sheet through readSheet. m_bytes backs the
 * read archive for the Workbook's whole life.
 */
#include "Workbook.h"

#include "DeflateFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace velka {

namespace {

// The same cap applies to the whole template file in load.
constexpr qint64 kMaxPartBytes = 256LL * 1024 * 1024; // a template part larger than this is not a template
const QString kRelWorksheet =
    QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet");
const QString kRelStyles = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles");
const QString kTypeWorksheet =
    QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml");
const QString kTypeStyles = QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml");

QByteArray nativePath(const QString& path)
{
#ifdef Q_OS_WIN
    return QDir::toNativeSeparators(path).toUtf8(); // libzip takes UTF-8 names on Windows
#else
    return QFile::encodeName(path);
#endif
}

// For example, "xl/workbook.xml" gives "xl/", and a name without a slash gives the empty text.
QString directoryOf(const QString& part)
{
    const qsizetype slash = part.lastIndexOf(u'/');
    return slash < 0 ? QString() : part.left(slash + 1);
}

// A target starting with '/' counts from the package root, and any other target is relative to
// baseDir. cleanPath folds "..", so base "xl/" with "../docProps/app.xml" gives
// "docProps/app.xml".
QString resolvePart(const QString& baseDir, const QString& target)
{
    if (target.startsWith(u'/'))
        return QDir::cleanPath(target.mid(1));
    return QDir::cleanPath(baseDir + target);
}

// Only the ending of the Type URI is compared, so the namespace part before it does not matter.
bool typeEndsWith(const XmlNode& rel, QStringView kind)
{
    return rel.attributeOr(QStringLiteral("Type")).endsWith(kind);
}

// The bytes of one sheet entry: its compressed start, its streamed rows and its compressed end,
// handed to the archive as one deflated entry so that nothing is compressed twice.
struct SheetSource {
    SheetSaveParts* parts = nullptr;
    // segment 0 is start, 1 the streamed rows, 2 the end piece and 3 done. offset is the position
    // within start or end.
    int segment = 0;
    qint64 offset = 0;
    zip_error_t error{};
};

zip_int64_t readSheet(void* userdata, void* data, zip_uint64_t len, zip_source_cmd_t cmd)
{
    auto* s = static_cast<SheetSource*>(userdata);
    switch (cmd) {
    // Opening resets the position and rewinds the rows file, so libzip can read the source again
    // from the beginning.
    case ZIP_SOURCE_OPEN:
        s->segment = 0;
        s->offset = 0;
        if (s->parts->rows && !s->parts->rows->file()->seek(0)) {
            zip_error_set(&s->error, ZIP_ER_SEEK, 0);
            return -1;
        }
        return 0;
    case ZIP_SOURCE_READ: {
        auto* out = static_cast<char*>(data);
        zip_uint64_t done = 0;
        // A single read fills as much of len as it can, crossing from one piece into the next. A
        // short count comes back only at the very end.
        while (done < len && s->segment < 3) {
            if (s->segment == 1) {
                if (!s->parts->rows) {
                    ++s->segment;
                    continue;
                }
                const qint64 n = s->parts->rows->file()->read(out + done, qint64(len - done));
                if (n < 0) {
                    zip_error_set(&s->error, ZIP_ER_READ, 0);
                    return -1;
                }
                // A zero-byte read means the rows file is exhausted, and reading moves on to the
                // end piece.
                if (n == 0)
                    ++s->segment;
                done += zip_uint64_t(n);
                continue;
            }
            const QByteArray& piece = s->segment == 0 ? s->parts->start : s->parts->end;
            // An empty start or end piece gives n = 0 and is skipped at once by the offset check
            // below.
            const qint64 n = std::min<qint64>(piece.size() - s->offset, qint64(len - done));
            std::memcpy(out + done, piece.constData() + s->offset, size_t(n));
            done += zip_uint64_t(n);
            s->offset += n;
            if (s->offset == piece.size()) {
                ++s->segment;
                s->offset = 0;
            }
        }
        return zip_int64_t(done);
    }
    case ZIP_SOURCE_CLOSE:
        return 0;
    // The size, compressed size and CRC reported here are the ones computed while the pieces were
    // prepared. They must agree with the bytes that READ returns.
    case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC;
        st->size = s->parts->size;
        st->comp_size = s->parts->compressedSize;
        st->comp_method = ZIP_CM_DEFLATE; // already deflated: copied as it is
        st->crc = s->parts->crc;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&s->error, data, len);
    case ZIP_SOURCE_FREE:
        return 0;
    // Only the commands handled above are advertised; anything else fails with ZIP_ER_OPNOTSUPP.
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
        zip_error_set(&s->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

} // namespace

// The sheets are destroyed first, while the archive and the other members they were built against
// still exist. zip_discard then closes the read-only archive without writing.
Workbook::~Workbook()
{
    m_sheets.clear();
    if (m_zip)
        zip_discard(m_zip);
}

// error may be null. On failure the partly loaded Workbook is destroyed through its unique_ptr.
std::unique_ptr<Workbook> Workbook::open(const QString& path, QString* error)
{
    std::unique_ptr<Workbook> book(new Workbook);
    QString why;
    if (!book->load(path, &why)) {
        if (error)
            *error = why;
        return nullptr;
    }
    return book;
}

// The name is matched case-insensitively. An entry that is missing, larger than kMaxPartBytes,
// unopenable or short-read fails. ok tells such a failure apart from an entry that is simply
// empty.
QByteArray Workbook::readEntry(const QString& name, bool* ok) const
{
    *ok = false;
    const zip_int64_t index = zip_name_locate(m_zip, name.toUtf8().constData(), ZIP_FL_NOCASE | ZIP_FL_ENC_GUESS);
    if (index < 0)
        return {};
    zip_stat_t st;
    if (zip_stat_index(m_zip, zip_uint64_t(index), 0, &st) < 0 || !(st.valid & ZIP_STAT_SIZE) ||
        st.size > zip_uint64_t(kMaxPartBytes))
        return {};
    zip_file_t* f = zip_fopen_index(m_zip, zip_uint64_t(index), 0);
    if (!f)
        return {};
    QByteArray bytes(qsizetype(st.size), Qt::Uninitialized);
    const zip_int64_t n = zip_fread(f, bytes.data(), st.size);
    zip_fclose(f);
    if (n != zip_int64_t(st.size))
        return {};
    *ok = true;
    return bytes;
}

bool Workbook::load(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.exists()) {
        *error = QStringLiteral("файл не найден");
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return false;
    }
    if (file.size() > kMaxPartBytes) {
        *error = QStringLiteral("файл слишком велик для шаблона");
        return false;
    }
    // The buffer source below reads from m_bytes without copying, so m_bytes must outlive m_zip.
    m_bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        *error = file.errorString();
        return false;
    }
    file.close();

    zip_error_t zerr;
    zip_error_init(&zerr);
    zip_source_t* src = zip_source_buffer_create(m_bytes.constData(), zip_uint64_t(m_bytes.size()), 0, &zerr);
    if (src)
        m_zip = zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &zerr);
    // When opening fails, libzip leaves the source to the caller, so it is freed here.
    if (!m_zip) {
        if (src)
            zip_source_free(src);
        *error = QStringLiteral("файл не является книгой xlsx (%1)").arg(QString::fromUtf8(zip_error_strerror(&zerr)));
        zip_error_fini(&zerr);
        return false;
    }
    zip_error_fini(&zerr);
    // m_entries keeps the archive's order and indices, because saveAs passes index i to
    // zip_source_zip to copy entry i.
    const zip_int64_t count = zip_get_num_entries(m_zip, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(m_zip, zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        m_entries.push_back(name ? QString::fromUtf8(name) : QString());
    }

    auto readXml = [&](const QString& name, XmlNode* node) {
        bool ok = false;
        const QByteArray bytes = readEntry(name, &ok);
        if (!ok)
            return false;
        std::optional<XmlNode> parsed = ParseXml(bytes);
        if (!parsed)
            return false;
        *node = std::move(*parsed);
        return true;
    };
    const QString noSheet = QStringLiteral("в книге нет листа");

    if (!readXml(QStringLiteral("[Content_Types].xml"), &m_contentTypes)) {
        *error = noSheet;
        return false;
    }
    // This default holds when the package relationships are missing or name no office document. An
    // officeDocument relationship overrides it.
    m_workbookPath = QStringLiteral("xl/workbook.xml");
    XmlNode packageRels;
    if (readXml(QStringLiteral("_rels/.rels"), &packageRels))
        for (const XmlNode& rel : packageRels.children)
            if (rel.kind == XmlNode::Kind::Element && typeEndsWith(rel, u"/officeDocument"))
                m_workbookPath = resolvePart(QString(), rel.attributeOr(QStringLiteral("Target")));
    // For example, "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels".
    m_workbookRelsPath = directoryOf(m_workbookPath) + QStringLiteral("_rels/") + QFileInfo(m_workbookPath).fileName() +
                         QStringLiteral(".rels");
    if (!readXml(m_workbookPath, &m_workbook) || !readXml(m_workbookRelsPath, &m_workbookRels)) {
        *error = noSheet;
        return false;
    }
    const QString base = directoryOf(m_workbookPath);

    // Only the first sheet element is loaded as a Worksheet. Any other sheets in a template are
    // copied unchanged when saving.
    const XmlNode* sheets = m_workbook.child(u"sheets");
    const XmlNode* first = sheets ? sheets->child(u"sheet") : nullptr;
    if (!first) {
        *error = noSheet;
        return false;
    }
    QString relId;
    // The id attribute's namespace prefix can differ between files. It is therefore found by its
    // ":id" ending, and its full name is kept for sheets added later.
    for (const auto& [n, v] : first->attributes)
        if (n.endsWith(u":id")) {
            m_relationshipIdName = n;
            relId = v;
        }
    QString sheetPart;
    // One pass finds the first sheet's part by its id and worksheet type, and the styles and
    // calculation chain parts by their types.
    for (const XmlNode& rel : m_workbookRels.children) {
        if (rel.kind != XmlNode::Kind::Element)
            continue;
        const QString target = resolvePart(base, rel.attributeOr(QStringLiteral("Target")));
        if (rel.attributeOr(QStringLiteral("Id")) == relId && typeEndsWith(rel, u"/worksheet"))
            sheetPart = target;
        if (typeEndsWith(rel, u"/styles"))
            m_stylesPath = target;
        if (typeEndsWith(rel, u"/calcChain"))
            m_calcChainPath = target;
    }
    bool ok = false;
    // A missing sheet part or an unreadable entry leaves ok false, and load fails with noSheet.
    const QByteArray sheetXml = sheetPart.isEmpty() ? QByteArray() : readEntry(sheetPart, &ok);
    if (!ok) {
        *error = noSheet;
        return false;
    }

    // Without a readable styles part, an empty WorkbookStyles is used under base + "styles.xml".
    // saveAs links it into the package only if it gets modified.
    XmlNode stylesRoot;
    if (!m_stylesPath.isEmpty() && readXml(m_stylesPath, &stylesRoot)) {
        m_styles = std::make_unique<WorkbookStyles>(std::move(stylesRoot));
        m_stylesExisted = true;
    } else {
        m_styles = std::make_unique<WorkbookStyles>();
        m_stylesPath = base + QStringLiteral("styles.xml");
    }

    // The calculation chain lists formula cells by place; the rewritten sheet may move them, and
    // a spreadsheet program rebuilds a missing chain but repairs a stale one.
    if (!m_calcChainPath.isEmpty()) {
        std::erase_if(m_workbookRels.children, [](const XmlNode& r) { return typeEndsWith(r, u"/calcChain"); });
        const QString partName = u'/' + m_calcChainPath;
        std::erase_if(m_contentTypes.children,
                      [&](const XmlNode& o) { return o.attributeOr(QStringLiteral("PartName")) == partName; });
        m_partsChanged = true;
    }

    // The Worksheet is parsed from the sheet XML, and its load error text is passed on unchanged.
    auto sheet =
        std::unique_ptr<Worksheet>(new Worksheet(*this, first->attributeOr(QStringLiteral("name")), sheetPart));
    QString why;
    if (!sheet->load(sheetXml, &why)) {
        *error = why;
        return false;
    }
    m_sheets.push_back(std::move(sheet));
    return true;
}

Worksheet* Workbook::sheet(int index)
{
    // Indices start at 1; anything outside 1 to sheetCount() gives null.
    return index >= 1 && index <= sheetCount() ? m_sheets[size_t(index - 1)].get() : nullptr;
}

QString Workbook::uniqueSheetName(const QString& base) const
{
    QStringList taken;
    if (const XmlNode* sheets = m_workbook.child(u"sheets"))
        for (const XmlNode& s : sheets->children)
            if (s.kind == XmlNode::Kind::Element)
                taken << s.attributeOr(QStringLiteral("name")).toLower();
    // A suffix is always added, starting from " (2)", and candidates are compared in lowercase
    // against the workbook's sheet names. For example, "Data" gives "Data (2)", or "Data (3)" if
    // that is taken. A long base is cut so that name and suffix together stay within 31
    // characters.
    for (int n = 2;; ++n) {
        const QString suffix = QStringLiteral(" (%1)").arg(n);
        const QString name = base.left(31 - suffix.size()) + suffix; // a sheet name has at most 31 characters
        if (!taken.contains(name.toLower()))
            return name;
    }
}

Worksheet& Workbook::addSheetLike(const Worksheet& model)
{
    XmlNode* sheets = m_workbook.child(u"sheets");
    if (!sheets)
        throw std::logic_error("Workbook::addSheetLike: no sheet list");
    const QString name = uniqueSheetName(model.name());

    // A part name counts as taken if any archive entry or any sheet already in m_sheets uses it,
    // compared case-insensitively.
    auto partTaken = [&](const QString& part) {
        for (const QString& e : m_entries)
            if (e.compare(part, Qt::CaseInsensitive) == 0)
                return true;
        for (const auto& s : m_sheets)
            if (s->m_partName.compare(part, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    };
    const QString dir = directoryOf(model.m_partName);
    QString part;
    // For example, with xl/worksheets/sheet1.xml present, the new part is
    // xl/worksheets/sheet2.xml.
    for (int k = 1; part.isEmpty() || partTaken(part); ++k)
        part = dir + QStringLiteral("sheet%1.xml").arg(k);

    QStringList ids;
    for (const XmlNode& r : m_workbookRels.children)
        if (r.kind == XmlNode::Kind::Element)
            ids << r.attributeOr(QStringLiteral("Id"));
    QString relId;
    for (int k = 1; relId.isEmpty() || ids.contains(relId); ++k)
        relId = QStringLiteral("rId%1").arg(k);
    // The new sheetId is one above the largest in the list, which keeps ids unique even when they
    // have gaps.
    int sheetId = 0;
    for (const XmlNode& s : sheets->children)
        if (s.kind == XmlNode::Kind::Element)
            sheetId = std::max(sheetId, s.attributeOr(QStringLiteral("sheetId")).toInt());

    const QString base = directoryOf(m_workbookPath);
    XmlNode rel = XmlNode::element(m_workbookRels.sibling(u"Relationship"));
    rel.setAttribute(QStringLiteral("Id"), relId);
    rel.setAttribute(QStringLiteral("Type"), kRelWorksheet);
    // The target is relative to the workbook folder when the part lies inside it, and absolute
    // from the package root otherwise.
    rel.setAttribute(QStringLiteral("Target"), part.startsWith(base) ? part.mid(base.size()) : QString(u'/' + part));
    m_workbookRels.children.push_back(std::move(rel));

    XmlNode entry = XmlNode::element(sheets->sibling(u"sheet"));
    entry.setAttribute(QStringLiteral("name"), name);
    entry.setAttribute(QStringLiteral("sheetId"), QString::number(sheetId + 1));
    // The relationship prefix may be declared on the first sheet's element rather than the root.
    if (const XmlNode* first = sheets->child(u"sheet"))
        for (const auto& [n, v] : first->attributes)
            if (n.startsWith(QStringLiteral("xmlns")))
                entry.setAttribute(n, v);
    entry.setAttribute(m_relationshipIdName, relId);
    // This is counted before the push, so it is the new sheet's zero-based position, which is the
    // form localSheetId takes.
    const int newIndex = sheets->elementCount(u"sheet");
    sheets->children.push_back(std::move(entry));

    // Continuation sheets print their header rows on every page, as the model does.
    if (XmlNode* names = m_workbook.child(u"definedNames")) {
        auto quoted = [](const QString& n) { return u'\'' + QString(n).replace(u'\'', QStringLiteral("''")) + u'\''; };
        std::vector<XmlNode> added;
        for (const XmlNode& d : names->children) {
            // Only a print-titles name local to sheet 0 is copied, and only when the model is the
            // first sheet.
            if (d.kind != XmlNode::Kind::Element || d.attributeOr(QStringLiteral("name")) != u"_xlnm.Print_Titles" ||
                d.attributeOr(QStringLiteral("localSheetId")) != u"0" || &model != m_sheets.front().get())
                continue;
            QString text;
            for (const XmlNode& t : d.children)
                text += t.text;
            // For example, "Data!$1:$2" becomes "'Data (2)'!$1:$2". Quoted references are replaced
            // first, so the unquoted pass cannot match inside them.
            text.replace(quoted(model.name()) + u'!', quoted(name) + u'!');
            text.replace(model.name() + u'!', quoted(name) + u'!');
            XmlNode copy = d;
            copy.setAttribute(QStringLiteral("localSheetId"), QString::number(newIndex));
            copy.children = {XmlNode{XmlNode::Kind::Text, {}, text, {}, {}}};
            added.push_back(std::move(copy));
        }
        // The copies are appended after the loop, so the children being iterated are not
        // reallocated during it.
        for (XmlNode& d : added)
            names->children.push_back(std::move(d));
    }

    XmlNode type = XmlNode::element(m_contentTypes.sibling(u"Override"));
    type.setAttribute(QStringLiteral("PartName"), u'/' + part);
    type.setAttribute(QStringLiteral("ContentType"), kTypeWorksheet);
    m_contentTypes.children.push_back(std::move(type));
    // m_partsChanged makes saveAs rewrite the workbook relationships and the content types.
    m_partsChanged = true;

    auto sheet = std::unique_ptr<Worksheet>(new Worksheet(*this, name, part));
    sheet->copyLayoutFrom(model, m_relationshipIdName);
    m_sheets.push_back(std::move(sheet));
    return *m_sheets.back();
}

bool Workbook::saveAs(const QString& path, QString* error)
{
    auto failed = [&](const QString& why) {
        if (error)
            *error = QStringLiteral("Не удалось сохранить файл «%1»: %2").arg(QDir::toNativeSeparators(path), why);
        return false;
    };

    std::vector<SheetSaveParts> parts;
    parts.reserve(m_sheets.size());
    // Every sheet's prepareSave runs before the output archive is opened. A failure while
    // compressing, such as a full disk, ends the save with nothing written.
    try {
        for (const auto& s : m_sheets)
            parts.push_back(s->prepareSave());
    } catch (const std::exception& e) {
        return failed(QString::fromUtf8(e.what()));
    }

    bool workbookChanged = m_partsChanged;
    if (m_hasFormulas) {
        // No cached results are written: the spreadsheet program computes every formula on load.
        XmlNode* calc = m_workbook.child(u"calcPr");
        if (!calc) {
            // calcPr goes after definedNames, or after sheets when definedNames is absent. If
            // neither exists, childIndex gives -1 and calcPr goes first.
            int at = m_workbook.childIndex(u"definedNames");
            if (at < 0)
                at = m_workbook.childIndex(u"sheets");
            m_workbook.children.insert(m_workbook.children.begin() + at + 1,
                                       XmlNode::element(m_workbook.sibling(u"calcPr")));
            calc = m_workbook.child(u"calcPr");
        }
        // The workbook is rewritten only when the flag was not already set.
        if (calc->attributeOr(QStringLiteral("fullCalcOnLoad")) != u"1") {
            calc->setAttribute(QStringLiteral("fullCalcOnLoad"), QStringLiteral("1"));
            workbookChanged = true;
        }
    }
    // A styles part created in memory is linked only once. m_stylesLinked stays set, so a later
    // save adds no second relationship, and the part itself is added as a new entry further down.
    if (!m_stylesExisted && m_styles->modified() && !m_stylesLinked) {
        XmlNode rel = XmlNode::element(m_workbookRels.sibling(u"Relationship"));
        QStringList ids;
        for (const XmlNode& r : m_workbookRels.children)
            ids << r.attributeOr(QStringLiteral("Id"));
        QString relId;
        for (int k = 1; relId.isEmpty() || ids.contains(relId); ++k)
            relId = QStringLiteral("rIdStyles%1").arg(k);
        rel.setAttribute(QStringLiteral("Id"), relId);
        rel.setAttribute(QStringLiteral("Type"), kRelStyles);
        rel.setAttribute(QStringLiteral("Target"), QStringLiteral("styles.xml"));
        m_workbookRels.children.push_back(std::move(rel));
        XmlNode type = XmlNode::element(m_contentTypes.sibling(u"Override"));
        type.setAttribute(QStringLiteral("PartName"), u'/' + m_stylesPath);
        type.setAttribute(QStringLiteral("ContentType"), kTypeStyles);
        m_contentTypes.children.push_back(std::move(type));
        m_stylesLinked = true;
    }
    const bool addStyles = m_stylesLinked;
    const bool packageChanged = m_partsChanged || m_stylesLinked;

    // Rewritten parts, alive until the archive is closed (buffer sources do not copy).
    std::vector<std::pair<QString, QByteArray>> rewritten;
    if (workbookChanged)
        rewritten.emplace_back(m_workbookPath, SerializeXml(m_workbook));
    if (packageChanged) {
        rewritten.emplace_back(m_workbookRelsPath, SerializeXml(m_workbookRels));
        rewritten.emplace_back(QStringLiteral("[Content_Types].xml"), SerializeXml(m_contentTypes));
    }
    if (m_styles->modified())
        rewritten.emplace_back(m_stylesPath, m_styles->serialize());
    // Sized once, before any source takes an element's address, so the pointers handed to libzip
    // stay valid.
    std::vector<SheetSource> sheetSources(m_sheets.size());

    int zerr = 0;
    // libzip writes the archive to a temporary file beside path and renames it over path only
    // when the whole archive has been written.
    zip_t* out = zip_open(nativePath(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &zerr);
    if (!out) {
        zip_error_t e;
        zip_error_init_with_code(&e, zerr);
        const QString why = QString::fromUtf8(zip_error_strerror(&e));
        zip_error_fini(&e);
        return failed(why);
    }
    // On failure zip_file_add does not take the source, so it is freed here. A null source, from a
    // failed creation, counts as a failure.
    auto addEntry = [&](const QString& name, zip_source_t* src) {
        if (!src)
            return false;
        if (zip_file_add(out, name.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
            zip_source_free(src);
            return false;
        }
        return true;
    };
    auto sheetSourceFor = [&](size_t i) {
        sheetSources[i].parts = &parts[i];
        zip_error_init(&sheetSources[i].error);
        return zip_source_function(out, readSheet, &sheetSources[i]);
    };
    auto rewrittenSource = [&](const QString& name) -> zip_source_t* {
        for (const auto& [n, bytes] : rewritten)
            if (n.compare(name, Qt::CaseInsensitive) == 0)
                return zip_source_buffer(out, bytes.constData(), zip_uint64_t(bytes.size()), 0);
        return nullptr;
    };

    bool ok = true;
    for (size_t i = 0; ok && i < m_entries.size(); ++i) {
        const QString& name = m_entries[i];
        // The calculation chain dropped in load is left out of the output.
        if (!m_calcChainPath.isEmpty() && name.compare(m_calcChainPath, Qt::CaseInsensitive) == 0)
            continue;
        // Directory entries are recreated rather than copied.
        if (name.endsWith(u'/')) {
            ok = zip_dir_add(out, name.toUtf8().constData(), ZIP_FL_ENC_UTF_8) >= 0;
            continue;
        }
        zip_source_t* src = nullptr;
        // Each entry is looked up in this order: a loaded sheet streamed from its prepared pieces,
        // then a rewritten XML part, then the template's own entry.
        for (size_t s = 0; s < m_sheets.size() && !src; ++s)
            if (name.compare(m_sheets[s]->m_partName, Qt::CaseInsensitive) == 0)
                src = sheetSourceFor(s);
        if (!src)
            src = rewrittenSource(name);
        if (!src)
            src = zip_source_zip(out, m_zip, zip_uint64_t(i), 0, 0, -1); // copied without recompressing
        ok = addEntry(name, src);
    }
    // Sheets from index 1 on were added by addSheetLike and have no entry in the template, so they
    // are appended after the copied entries.
    for (size_t s = 1; ok && s < m_sheets.size(); ++s)
        ok = addEntry(m_sheets[s]->m_partName, sheetSourceFor(s));
    if (ok && addStyles)
        ok = addEntry(m_stylesPath, rewrittenSource(m_stylesPath));

    // zip_close does the actual writing, and that is when every source is read. On any failure,
    // zip_discard drops the output archive and the error text is taken from it first.
    if (!ok || zip_close(out) < 0) {
        const QString why = QString::fromUtf8(zip_strerror(out));
        zip_discard(out);
        for (SheetSource& s : sheetSources)
            zip_error_fini(&s.error);
        return failed(why);
    }
    for (SheetSource& s : sheetSources)
        zip_error_fini(&s.error);
    return true;
}

} // namespace velka
