/*
 * Wraps the SQLite C API for the server. A Statement owns one prepared statement from construction
 * to destruction: callers bind its parameters, step or exec it, read columns of the current row,
 * and reset it to run again. ExecSql runs SQL text that returns no rows and turns the engine's
 * message into a QString. LastError reads the connection's last message, and NowIso formats the
 * current local time the way stored date-times are kept.
 */
#include "SqliteUtil.h"

#include <QDateTime>

namespace velka::server {

Statement::Statement(sqlite3* db, const char* sql)
{
    // When prepare fails, the handle is finalised and nulled, so ok() reports false and step()
    // answers SQLITE_MISUSE.
    if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
    }
}

Statement::~Statement()
{
    sqlite3_finalize(m_stmt);
}

void Statement::bind(int index, const QVariant& value)
{
    if (value.isNull()) {
        sqlite3_bind_null(m_stmt, index);
        return;
    }
    // Int, UInt and Bool all widen to a 64-bit integer, so true is stored as 1. Any type not
    // listed, such as a date, is bound through its text form.
    switch (value.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Bool:
        sqlite3_bind_int64(m_stmt, index, value.toLongLong());
        break;
    case QMetaType::Double:
        sqlite3_bind_double(m_stmt, index, value.toDouble());
        break;
    case QMetaType::QByteArray: {
        const QByteArray b = value.toByteArray();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, because b is destroyed when this block
        // ends.
        sqlite3_bind_blob64(m_stmt, index, b.constData(), sqlite3_uint64(b.size()), SQLITE_TRANSIENT);
        break;
    }
    default:
        bindText(index, value.toString());
    }
}

void Statement::bindText(int index, const QString& text)
{
    const QByteArray u = text.toUtf8();
    // The length is the UTF-8 byte count, not the QString length. The bytes are copied because u
    // dies on return.
    sqlite3_bind_text64(m_stmt, index, u.constData(), sqlite3_uint64(u.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
}

void Statement::bindInt(int index, qint64 value)
{
    sqlite3_bind_int64(m_stmt, index, value);
}

int Statement::step()
{
    return m_stmt ? sqlite3_step(m_stmt) : SQLITE_MISUSE;
}

bool Statement::exec()
{
    int rc;
    // Rows are discarded; only the final code decides the result.
    while ((rc = step()) == SQLITE_ROW) {
    }
    return rc == SQLITE_DONE;
}

void Statement::reset()
{
    sqlite3_reset(m_stmt);
    // sqlite3_reset alone would keep the previous values, so the bindings are cleared and unbound
    // parameters become NULL on the next run.
    sqlite3_clear_bindings(m_stmt);
}

QString Statement::text(int col) const
{
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, col));
    // The length comes from sqlite3_column_bytes, read after the text conversion, so embedded zero
    // bytes survive.
    return p ? QString::fromUtf8(p, sqlite3_column_bytes(m_stmt, col)) : QString();
}

qint64 Statement::int64(int col) const
{
    return sqlite3_column_int64(m_stmt, col);
}

QByteArray Statement::blob(int col) const
{
    const auto* p = static_cast<const char*>(sqlite3_column_blob(m_stmt, col));
    return p ? QByteArray(p, sqlite3_column_bytes(m_stmt, col)) : QByteArray();
}

bool Statement::isNull(int col) const
{
    return sqlite3_column_type(m_stmt, col) == SQLITE_NULL;
}

bool ExecSql(sqlite3* db, const char* sql, QString* error)
{
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    if (error)
        *error = QString::fromUtf8(message ? message : sqlite3_errmsg(db));
    sqlite3_free(message);
    return false;
}

QString LastError(sqlite3* db)
{
    return QString::fromUtf8(sqlite3_errmsg(db));
}

QString NowIso()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

} // namespace velka::server
