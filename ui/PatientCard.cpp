/*
 * Shows one patient's directory record as text lines in a read-only view with a copy menu. fill
 * runs CardQuery with the patient id as its one bound value. For each returned row,
 * PatientCardLines turns the columns into labelled lines: cell reads values with NULL awareness,
 * ColumnPiece adds optional pieces with their separators, and readDateTime normalises dates. The
 * lines go in as text blocks, with the contacts line in its own colour. A directory failure comes
 * back as an error text with a false result, while a missing table gives an empty card.
 */
#include "PatientCard.h"

#include "Formatting.h"
#include "ListRequests.h"

#include <QApplication>
#include <QClipboard>
#include <QDate>
#include <QLabel>
#include <QMenu>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QVBoxLayout>

#include <exception>
#include <optional>

namespace velka {

namespace {

struct DateTimeParts {
    QDate date;
    int hour = 0;
    int minute = 0;
    int second = 0;
    // hasTime treats exactly midnight as no time, so "2001-05-02 00:00:00" prints as a date only.
    bool hasTime() const { return hour != 0 || minute != 0 || second != 0; }
};

// A directory date-time as text: "yyyy-mm-dd", optionally followed by "T" or a blank and
// "hh:mm[:ss[.fff]]" (the forms the SQLite file and the ODBC driver give).
std::optional<DateTimeParts> readDateTime(const QString& text)
{
    // For example, "1980-03-15 14:05:09.123" gives 15 March 1980 at 14:05:09. The fraction is cut
    // at the dot, and a "+03" or "Z" after the seconds is dropped. A time without minutes, or a
    // separator other than T or a blank, rejects the whole text.
    const QString s = text.trimmed();
    if (s.size() < 10)
        return std::nullopt;
    DateTimeParts p;
    p.date = QDate::fromString(s.left(10), QStringLiteral("yyyy-MM-dd"));
    if (!p.date.isValid())
        return std::nullopt;
    if (s.size() == 10)
        return p;
    if (s.at(10) != u'T' && s.at(10) != u' ')
        return std::nullopt;
    const QStringList hms = s.mid(11).section(u'.', 0, 0).split(u':');
    bool ok = true;
    if (hms.size() >= 2) {
        bool a = false;
        bool b = false;
        p.hour = hms[0].toInt(&a);
        p.minute = hms[1].toInt(&b);
        ok = a && b;
        if (hms.size() >= 3) {
            p.second = hms[2].section(u'+', 0, 0).section(u'Z', 0, 0).toInt(&a);
            ok = ok && a;
        }
    } else {
        ok = false;
    }
    return ok ? std::optional<DateTimeParts>(p) : std::nullopt;
}

bool isDateTimeColumn(QStringView column)
{
    // Only these two columns are normalised by ColumnPiece, and the names match
    // case-insensitively.
    return column.compare(u"DocIssueDate", Qt::CaseInsensitive) == 0 ||
           column.compare(u"Birthday", Qt::CaseInsensitive) == 0;
}

// The value of a column, NULL (or a missing column) as a null QString.
QString cell(const ResultTable& table, int row, QStringView column)
{
    // A missing column and NULL both give a null QString, while a present but empty value is
    // forced non-null. That lets ColumnPiece tell "no value" (no prefix) from "empty value"
    // (prefix alone).
    const int c = table.columnIndex(column);
    if (c < 0 || table.isNull(row, c))
        return {};
    QString v = table.text(row, c);
    if (v.isNull())
        v = QStringLiteral("");
    return v;
}

QString birthdayText(const ResultTable& table, int row)
{
    // A readable birthday is shown as dd.MM.yyyy, so "1980-03-15" becomes "15.03.1980". Unreadable
    // text is shown as stored, and NULL or empty gives nothing.
    const QString v = cell(table, row, u"Birthday");
    if (v.isEmpty())
        return {};
    const auto parts = readDateTime(v);
    return parts ? parts->date.toString(QStringLiteral("dd.MM.yyyy")) : v;
}

} // namespace

const QString& CardQuery()
{
    // The query selects one patient by PatientID, with address parts, document type name and
    // phones through left joins. A missing address or document type still returns the patient,
    // with those columns NULL. A Sex value outside the two listed codes comes back NULL.
    static const QString q =
        QStringLiteral("SELECT    LastName"
                       "   ,FirstName"
                       "   ,FatherName"
                       "   ,DocSeries"
                       "   ,DocNumber"
                       "   ,SNILS"
                       "   ,CASE Sex      WHEN 10301 THEN 'М'      WHEN 10302 THEN 'Ж'    END as Sex"
                       "   ,e.ShortName as DocType"
                       "   ,Birthday"
                       "   ,UniqueId"
                       "   ,AddressReal"
                       "   ,DocIssueDate"
                       "   ,DocIssueOrg"
                       "   ,PolicyOmsNumber"
                       "   ,ctr.Name as CtrName"
                       "   ,rg.Name as RgName"
                       "   ,rg.RegionType"
                       "   ,rj.Name as RjName"
                       "   ,ct.Name as CtName"
                       "   ,ct.CityType"
                       "   ,st.Name as StName"
                       "   ,pa.House"
                       "   ,pa.Flat"
                       "   ,dbo.fn_GetPatientPhoneNumbers(p.PatientID) as Phone"
                       " FROM TEKO.T_PATIENT p"
                       "   LEFT JOIN TEKO.T_PATIENT_ADDRESS pa ON pa.AddressID = p.AddressReal"
                       "   LEFT JOIN TEKO.T_CITY ct ON ct.CityID = pa.City"
                       "   LEFT JOIN TEKO.T_RAJON rj ON rj.RajonID = ct.Rajon"
                       "   LEFT JOIN TEKO.T_REGION rg ON rg.RegionID = ct.Region"
                       "   LEFT JOIN TEKO.T_COUNTRY ctr ON ctr.CountryID = ct.Country"
                       "   LEFT JOIN TEKO.T_STREET st ON st.StreetID = pa.Street"
                       "   LEFT JOIN SPRAV.T_ENUMS e ON e.EnumID = p.DocType"
                       " WHERE PatientID = ?");
    return q;
}

QString ColumnPiece(const QString& prefix, const ResultTable& table, int row, QStringView column)
{
    // A NULL value gives an empty piece without its prefix, so an absent DocSeries drops its ", "
    // too. Dates are rewritten as yyyy-MM-dd with a THH:mm:ss tail only when the time is not
    // midnight, so "2005-07-01 00:00:00" becomes "2005-07-01".
    const QString v = cell(table, row, column);
    if (v.isNull())
        return {};
    if (isDateTimeColumn(column)) {
        if (const auto p = readDateTime(v)) {
            QString out = p->date.toString(QStringLiteral("yyyy-MM-dd"));
            if (p->hasTime())
                out += QStringLiteral("T%1:%2:%3")
                           .arg(p->hour, 2, 10, QChar(u'0'))
                           .arg(p->minute, 2, 10, QChar(u'0'))
                           .arg(p->second, 2, 10, QChar(u'0'));
            return prefix + out;
        }
    }
    return prefix + v;
}

QStringList PatientCardLines(const ResultTable& table, int row)
{
    // The lines come in a fixed order with contacts last. fill picks the contact colour by index
    // CardLineCount - 1, so adding or moving a line must keep the two in step.
    QStringList lines;
    lines << QStringLiteral("СНИЛС: ") + ColumnPiece(QString(), table, row, u"SNILS");

    QStringList name;
    // Empty name parts are skipped so no double blanks appear; a patient without a patronymic
    // gives "ИВАНОВ ИВАН".
    for (const QStringView part : {QStringView(u"LastName"), QStringView(u"FirstName"), QStringView(u"FatherName")}) {
        const QString v = cell(table, row, part);
        if (!v.isEmpty())
            name << v;
    }
    lines << name.join(u' ');
    lines << QStringLiteral("Пол: ") + cell(table, row, u"Sex");
    lines << QStringLiteral("Дата рождения: ") + birthdayText(table, row);
    lines << QStringLiteral("Документ: ") + ColumnPiece(QString(), table, row, u"DocType") +
                 ColumnPiece(QStringLiteral(", "), table, row, u"DocSeries") +
                 ColumnPiece(QStringLiteral(" "), table, row, u"DocNumber") +
                 ColumnPiece(QStringLiteral(", выдан "), table, row, u"DocIssueOrg") + QStringLiteral(" ") +
                 ColumnPiece(QString(), table, row, u"DocIssueDate");
    lines << QStringLiteral("Полис ОМС: ") + ColumnPiece(QString(), table, row, u"PolicyOmsNumber");

    QString country = ColumnPiece(QString(), table, row, u"CtrName");
    // The country is capitalised as its first letter upper and the rest lower, so "РОССИЯ" becomes
    // "Россия".
    if (!country.isEmpty())
        country = country.left(1).toUpper() + country.mid(1).toLower();
    lines << QStringLiteral("Адрес: ") + country + ColumnPiece(QStringLiteral(", "), table, row, u"CityType") +
                 ColumnPiece(QStringLiteral(". "), table, row, u"CtName") +
                 ColumnPiece(QStringLiteral(", "), table, row, u"RgName") +
                 ColumnPiece(QStringLiteral(" "), table, row, u"RegionType") +
                 ColumnPiece(QStringLiteral(", "), table, row, u"StName") +
                 ColumnPiece(QStringLiteral(" д. "), table, row, u"House") +
                 ColumnPiece(QStringLiteral(" кв. "), table, row, u"Flat");
    lines << QStringLiteral("Контактные данные: ") + ContactsText(cell(table, row, u"Phone"));
    return lines;
}

QString GroupCaptionClipboardText(const QLabel* caption)
{
    // The caption's text and its tooltip are joined with ": ".
    return caption->text() + QStringLiteral(": ") + caption->toolTip();
}

PatientCard::PatientCard(QWidget* page) : QObject(page)
{
    mInfo = new QTextEdit(page);
    mInfo->setObjectName(QStringLiteral("mInfo"));
    mInfo->setReadOnly(true);
    mInfo->setFrameShape(QFrame::NoFrame);
    mInfo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mInfo->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QPalette p = mInfo->palette();
    p.setColor(QPalette::Base, Qt::white);
    mInfo->setPalette(p);
    QFont f = mInfo->font();
    f.setPixelSize(23);
    mInfo->setFont(f);
    mInfo->setContextMenuPolicy(Qt::CustomContextMenu);
    // The view joins the page's existing layout if it has one; otherwise a new column layout with
    // 10-pixel margins is made.
    if (!page->layout()) {
        auto* column = new QVBoxLayout(page);
        column->setContentsMargins(10, 10, 10, 10);
        column->addWidget(mInfo);
    } else {
        page->layout()->addWidget(mInfo);
    }

    pmContex = new QMenu(mInfo);
    pmContex->setObjectName(QStringLiteral("pmContex"));
    QAction* miCopySelected = pmContex->addAction(QStringLiteral("Копировать"));
    miCopySelected->setObjectName(QStringLiteral("miCopySelected"));
    QAction* miCopyAll = pmContex->addAction(QStringLiteral("Копировать все"));
    miCopyAll->setObjectName(QStringLiteral("miCopyAll"));
    connect(miCopySelected, &QAction::triggered, this, [this] { copySelected(); });
    connect(miCopyAll, &QAction::triggered, this, [this] { copyAll(); });
    connect(mInfo, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { pmContex->popup(mInfo->viewport()->mapToGlobal(pos)); });
}

bool PatientCard::fill(const QString& patientId, QString* error)
{
    mInfo->clear();
    mInfo->setUpdatesEnabled(false);
    // Whatever happens below, the view is drawn again.
    struct Resume {
        QTextEdit* view;
        ~Resume()
        {
            view->moveCursor(QTextCursor::Start);
            view->setUpdatesEnabled(true);
        }
    } resume{mInfo};

    const QString id = patientId.isEmpty() ? QStringLiteral("") : patientId;
    ResultTablePtr rows;
    // On a directory failure the view stays empty and the call returns false, writing the
    // exception text to error when the caller passed one. A null table counts as success with an
    // empty card.
    try {
        rows = QueryDirectory(CardQuery(), {id});
    } catch (const std::exception& e) {
        if (error)
            *error = QString::fromUtf8(e.what());
        return false;
    }
    if (!rows)
        return true;

    QTextCursor cursor(mInfo->document());
    QTextCharFormat normal;
    normal.setForeground(mInfo->palette().color(QPalette::Text));
    QTextCharFormat contact;
    contact.setForeground(CardContactColor);
    bool first = true;
    // Rows are read as 1 to rowCount, and every row's lines go into one document. A new block goes
    // before each line but the first, so several matching rows stack their cards.
    for (int r = 1; r <= rows->rowCount(); ++r) {
        const QStringList lines = PatientCardLines(*rows, r);
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (!first)
                cursor.insertBlock();
            first = false;
            // Only the line at index CardLineCount - 1 within each row's lines gets the contact
            // colour.
            cursor.insertText(lines[i], i == CardLineCount - 1 ? contact : normal);
        }
    }
    return true;
}

void PatientCard::copySelected() const
{
    // The plain text of the current selection is copied; with nothing selected, empty text is
    // copied.
    QApplication::clipboard()->setText(mInfo->textCursor().selection().toPlainText());
}

void PatientCard::copyAll() const
{
    // Everything is selected first and stays selected after the copy.
    mInfo->selectAll();
    copySelected();
}

} // namespace velka
