#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <sqlite3.h>

namespace velka::server {

// A prepared statement that finalises itself; for the server's own fixed SQL texts.
class Statement {
public:
    Statement(sqlite3* db, const char* sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return m_stmt != nullptr; }
    sqlite3_stmt* get() const { return m_stmt; }

    // Binds by 1-based index: null, qint64/int/bool, double, QByteArray as blob, else text.
    void bind(int index, const QVariant& value);
    void bindText(int index, const QString& text);
    void bindInt(int index, qint64 value);
    int step();  // SQLITE_ROW, SQLITE_DONE or an error code
    bool exec(); // steps to the end; true on SQLITE_DONE
    void reset();

    QString text(int col) const;
    qint64 int64(int col) const;
    QByteArray blob(int col) const;
    bool isNull(int col) const;

private:
    sqlite3_stmt* m_stmt = nullptr;
};

// Runs SQL without results; false and the error text on failure.
bool ExecSql(sqlite3* db, const char* sql, QString* error = nullptr);
QString LastError(sqlite3* db);

// The current moment as the registry stores date-times: local time, ISO 8601 without a zone.
QString NowIso();

} // namespace velka::server
