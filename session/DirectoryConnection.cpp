/*
 * Runs queries against the directory database through Qt SQL. A connection string beginning with
 * "sqlite:" opens a read-only SQLite file; any other string goes to ODBC. Each DirectoryConnection
 * owns a uniquely named Qt connection, opened on its first query. For SQLite, every fresh open
 * registers a phone-list SQL function, and AdaptDirectorySqlForSqlite strips schema prefixes from
 * table and function names. Rows come back as text cells of a ResultTable. Failures throw
 * DirectoryError with the connection string and any password values in it masked.
 */
#include "DirectoryConnection.h"

#include <QAtomicInteger>
#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <sqlite3.h>

#include <string>

namespace velka {

namespace {

// Shared by all instances so that each gets a distinct connection name, because Qt keys
// connections by name across the process.
QAtomicInteger<int> nextConnection = 0;

const QLatin1String kSqlitePrefix("sqlite:");

// The directory's phone function, for the embedded SQLite directory: the patient's phones from
// T_PATIENT_PHONE as the production function lists them, "81234567890 (мобильный), 123456
// (домашний)"; NULL when there are none.
void patientPhoneNumbers(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    // A NULL patient id yields NULL without querying.
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    sqlite3* db = sqlite3_context_db_handle(ctx);
    sqlite3_stmt* st = nullptr;
    // The query runs on the same handle that called the function, and the statement is prepared on
    // each call.
    if (sqlite3_prepare_v2(db,
                           "SELECT Phone, PhoneType FROM T_PATIENT_PHONE WHERE PatientID = ? AND Phone IS NOT NULL "
                           "ORDER BY PhoneID",
                           -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_result_error(ctx, sqlite3_errmsg(db), -1);
        return;
    }
    // sqlite3_bind_value passes the argument with whatever type the caller gave it.
    sqlite3_bind_value(st, 1, argv[0]);
    std::string out;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        if (!out.empty())
            out += ", ";
        out += reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        // A phone whose type is NULL is listed without the parenthesised part.
        if (sqlite3_column_type(st, 1) != SQLITE_NULL) {
            out += " (";
            out += reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
            out += ")";
        }
    }
    // Any code other than SQLITE_DONE means stepping failed partway, and the text built so far is
    // dropped.
    if (rc != SQLITE_DONE)
        sqlite3_result_error(ctx, sqlite3_errmsg(db), -1);
    else if (out.empty())
        sqlite3_result_null(ctx);
    else
        sqlite3_result_text(ctx, out.data(), int(out.size()), SQLITE_TRANSIENT);
    // Reached on every path after a successful prepare, so the statement is always finalised.
    sqlite3_finalize(st);
}

bool isNameStart(QChar c)
{
    // '@' and '#' may start a name, so parameters like @id and temporary tables like #t read as
    // single names; '$' may only continue one.
    return c.isLetter() || c == u'_' || c == u'@' || c == u'#';
}

bool isNamePart(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'@' || c == u'#' || c == u'$';
}

// Secrets an ODBC connection string may carry (PWD=..., Password=...), for keeping them out of
// messages: a driver may quote its connection string back.
QStringList connectionSecrets(const QString& connectionString)
{
    QStringList out;
    // Keys match only at the start or after a ';', in any case. A value is either braced, and may
    // then contain ';', or runs to the next ';'. For example, "Driver=x;PWD={a;b}" yields "a;b".
    static const QRegularExpression pair(QStringLiteral("(?:^|;)\\s*(pwd|password)\\s*=\\s*(\\{[^}]*\\}|[^;]*)"),
                                         QRegularExpression::CaseInsensitiveOption);
    for (auto it = pair.globalMatch(connectionString); it.hasNext();) {
        QString value = it.next().captured(2).trimmed();
        // The braces are removed so the bare secret is found wherever a driver echoes it.
        if (value.startsWith(u'{') && value.endsWith(u'}'))
            value = value.mid(1, value.size() - 2);
        if (!value.isEmpty())
            out << value;
    }
    return out;
}

QString cellText(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::QDateTime: {
        // Midnight is a date without a time of day, as the directory's date columns mean it.
        const QDateTime dt = v.toDateTime();
        // A value at exactly 00:00:00 prints as the date alone; any other time of day is printed
        // to the second.
        return dt.time() == QTime(0, 0) ? dt.date().toString(Qt::ISODate)
                                        : dt.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    }
    case QMetaType::QDate:
        return v.toDate().toString(Qt::ISODate);
    case QMetaType::QTime:
        return v.toTime().toString(QStringLiteral("HH:mm:ss"));
    case QMetaType::Double:
    case QMetaType::Float:
        // 'g' with 15 significant digits drops trailing zeros, so 2.5 prints as "2.5" and 1e20 as
        // "1e+20".
        return QString::number(v.toDouble(), 'g', 15);
    case QMetaType::QByteArray:
        return QString::fromUtf8(v.toByteArray());
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    default:
        return v.toString();
    }
}

// The text as given, its values bound in order; null with error set when the query fails.
ResultTablePtr runQuery(QSqlDatabase& db, const QString& sql, const QVariantList& values, QSqlError* error)
{
    QSqlQuery q(db);
    // Forward-only because the rows are read once, in order.
    q.setForwardOnly(true);
    if (!q.prepare(sql)) {
        *error = q.lastError();
        return nullptr;
    }
    for (const QVariant& v : values) {
        // A null text would be bound as NULL; an absent value is the empty text.
        if (v.typeId() == QMetaType::QString && v.toString().isNull())
            q.addBindValue(QStringLiteral(""));
        else
            q.addBindValue(v);
    }
    if (!q.exec()) {
        *error = q.lastError();
        return nullptr;
    }
    const QSqlRecord record = q.record();
    QStringList columns;
    for (int c = 0; c < record.count(); ++c)
        columns << record.fieldName(c);
    auto result = std::make_unique<ResultTable>(columns);
    while (q.next()) {
        result->beginRow();
        for (int c = 0; c < columns.size(); ++c) {
            // A NULL cell is flagged separately, which keeps it distinct from empty text.
            if (q.isNull(c)) {
                result->appendCell({}, true);
            } else {
                const QByteArray bytes = cellText(q.value(c)).toUtf8();
                result->appendCell(std::string_view(bytes.constData(), size_t(bytes.size())));
            }
        }
    }
    // next() returns false both at the end and on a fetch error; lastError tells the two apart.
    if (q.lastError().isValid()) {
        *error = q.lastError();
        return nullptr;
    }
    return result;
}

} // namespace

QString AdaptDirectorySqlForSqlite(const QString& sql)
{
    QString out;
    out.reserve(sql.size());
    // Comments leave this word unchanged. "FROM -- note" followed on the next line by "dbo.T"
    // still counts T as a table.
    QString previous; // the last word outside quotes, upper case
    const qsizetype n = sql.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = sql[i];
        // Literals, quoted names and comments pass unchanged.
        if (c == u'\'' || c == u'"' || c == u'[' || c == u'`') {
            const QChar close = c == u'[' ? QChar(u']') : c;
            qsizetype j = i + 1;
            while (j < n) {
                if (sql[j] == close) {
                    // A doubled closing quote, as in 'it''s', stays inside the literal for ', "
                    // and `. For '[' the first ']' ends the name.
                    if (j + 1 < n && sql[j + 1] == close && close != u']') {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            // An unterminated quote has j == n, so the rest of the text is copied and the loop
            // ends.
            out += QStringView(sql).mid(i, std::min(j + 1, n) - i);
            i = j + 1;
            previous.clear();
            continue;
        }
        if (c == u'-' && i + 1 < n && sql[i + 1] == u'-') {
            // The newline itself is not consumed; it is handled next as ordinary whitespace.
            const qsizetype end = sql.indexOf(u'\n', i);
            const qsizetype stop = end < 0 ? n : end;
            out += QStringView(sql).mid(i, stop - i);
            i = stop;
            continue;
        }
        if (c == u'/' && i + 1 < n && sql[i + 1] == u'*') {
            const qsizetype end = sql.indexOf(QStringLiteral("*/"), i + 2);
            const qsizetype stop = end < 0 ? n : end + 2;
            out += QStringView(sql).mid(i, stop - i);
            i = stop;
            continue;
        }
        if (isNameStart(c)) {
            // A dotted name: schema-qualified when it names a table after FROM or JOIN, or a
            // function (followed by "("); then only its last part reaches SQLite.
            QList<QStringView> parts;
            qsizetype j = i;
            for (;;) {
                const qsizetype start = j;
                while (j < n && isNamePart(sql[j]))
                    ++j;
                parts << QStringView(sql).mid(start, j - start);
                // A dot continues the name only when a name character follows it, so "t.*" stays
                // the one-part name "t" followed by ".*".
                if (j + 1 < n && sql[j] == u'.' && isNameStart(sql[j + 1]))
                    ++j;
                else
                    break;
            }
            qsizetype k = j;
            while (k < n && sql[k].isSpace())
                ++k;
            // Whitespace is allowed between a function name and its '('.
            const bool call = k < n && sql[k] == u'(';
            const bool table = previous == u"FROM" || previous == u"JOIN";
            // "FROM dbo.T_X p" becomes "FROM T_X p", and "dbo.fn_F (x)" becomes "fn_F (x)". A
            // column such as "p.Name" in a select list is kept whole.
            if (parts.size() > 1 && (call || table))
                out += parts.last();
            else
                out += QStringView(sql).mid(i, j - i);
            // Only a one-part word can become previous; a dotted name clears it.
            previous = parts.size() == 1 ? parts.first().toString().toUpper() : QString();
            i = j;
            continue;
        }
        // Any non-space character, such as a comma or parenthesis, clears previous. Only a name
        // directly after FROM or JOIN is treated as a table.
        if (!c.isSpace())
            previous.clear();
        out += c;
        ++i;
    }
    return out;
}

struct DirectoryConnection::Impl {
    // The full string as given, prefix included; clean also masks it whole in messages.
    QString connectionString;
    // The Qt connection name, unique for each instance.
    QString name;
    bool sqlite = false;

    QString clean(QString message) const
    {
        // The whole connection string is masked first, then each password value found inside it.
        if (!connectionString.isEmpty())
            message.replace(connectionString, QStringLiteral("***"));
        for (const QString& secret : connectionSecrets(connectionString))
            message.replace(secret, QStringLiteral("***"));
        return message.trimmed();
    }

    [[noreturn]] void fail(const QString& what, const QSqlError& error) const
    {
        QString text = error.text().trimmed();
        // Empty driver text is replaced by a fixed phrase, so the message never ends with a bare
        // prefix.
        if (text.isEmpty())
            text = QStringLiteral("нет ответа");
        throw DirectoryError((what + clean(text)).toStdString());
    }

    QSqlDatabase open()
    {
        if (connectionString.trimmed().isEmpty())
            throw DirectoryError("Справочная база данных не настроена");
        // Passing false looks up the connection without opening it.
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (!db.isValid()) {
            db = QSqlDatabase::addDatabase(sqlite ? QStringLiteral("QSQLITE") : QStringLiteral("QODBC"), name);
            if (sqlite) {
                // Removes the "sqlite:" prefix by length. The constructor matched it in any case,
                // and the length is the same in any case.
                db.setDatabaseName(connectionString.mid(kSqlitePrefix.size()));
                // Read-only and never created: a wrong path is an error, not a new empty file.
                db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
            } else {
                db.setDatabaseName(connectionString);
            }
        }
        // A handle that is already open is returned as is; its function was registered when it was
        // opened.
        if (db.isOpen())
            return db;
        if (!db.open())
            fail(QStringLiteral("Справочная база данных недоступна: "), db.lastError());
        // SQLite functions belong to a handle, so each fresh open registers them again. On failure
        // the handle is closed, so the next call opens it anew and retries.
        if (sqlite && !registerFunctions(db)) {
            db.close();
            throw DirectoryError("Справочная база данных недоступна: функции SQLite не подключены");
        }
        return db;
    }

    static bool registerFunctions(QSqlDatabase& db)
    {
        const QVariant handle = db.driver()->handle();
        // Qt's SQLite driver exposes its handle as a QVariant of type "sqlite3*"; any other handle
        // type is refused.
        if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
            return false;
        sqlite3* h = *static_cast<sqlite3* const*>(handle.constData());
        // The function takes one argument and has no user data or destructor.
        return h && sqlite3_create_function_v2(h, "fn_GetPatientPhoneNumbers", 1, SQLITE_UTF8, nullptr,
                                               patientPhoneNumbers, nullptr, nullptr, nullptr) == SQLITE_OK;
    }
};

DirectoryConnection::DirectoryConnection(const QString& connectionString) : d(std::make_unique<Impl>())
{
    d->connectionString = connectionString;
    d->sqlite = connectionString.startsWith(kSqlitePrefix, Qt::CaseInsensitive);
    // fetchAndAddRelaxed returns the previous value, so the first connection is named
    // velka-directory-0.
    d->name = QStringLiteral("velka-directory-%1").arg(nextConnection.fetchAndAddRelaxed(1));
}

DirectoryConnection::~DirectoryConnection()
{
    // The temporary from database() is gone before removeDatabase, so no handle to the connection
    // is left in use when it is removed.
    if (QSqlDatabase::contains(d->name)) {
        QSqlDatabase::database(d->name, false).close();
        QSqlDatabase::removeDatabase(d->name);
    }
}

ResultTablePtr DirectoryConnection::query(const QString& sql, const QVariantList& values)
{
    QSqlDatabase db = d->open();
    QSqlError error;
    // Only the SQLite path rewrites the text; values are bound by position in both cases.
    ResultTablePtr result = runQuery(db, d->sqlite ? AdaptDirectorySqlForSqlite(sql) : sql, values, &error);
    if (!result) {
        // The connection may have gone: the next query opens it afresh.
        db.close();
        // fail always throws, so a failed query never returns null to the caller.
        d->fail(QStringLiteral("Ошибка запроса к справочной базе данных: "), error);
    }
    return result;
}

} // namespace velka
