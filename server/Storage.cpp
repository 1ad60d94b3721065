/*
 * Opens or creates the server's SQLite registry file. OpenDatabase sets WAL journaling, a busy
 * timeout and serialized threading. For a new file it builds the model's tables, extra indexes and
 * a server-only table in one transaction. For an existing file it checks that every model table
 * can be queried and adds the server-only table when it is missing. Every failure closes the
 * handle and returns null with a message that begins with the path.
 */
#include "Storage.h"

#include "RegistryModel.h"
#include "SqliteUtil.h"

#include <QFileInfo>

namespace velka::server {

namespace {

// Indexes for the filters of the lists (organisation, branch, district), the newest snapshot of
// an organisation, the sign-in lookups and the option reads.
const char* const kIndexes[] = {
    "CREATE UNIQUE INDEX IF NOT EXISTS User_LogonName ON \"User\"(LogonName)",
    "CREATE INDEX IF NOT EXISTS Reg_Filter ON Reg(TFOMSCode, BranchCode, StateNumber)",
    "CREATE INDEX IF NOT EXISTS RegStat_MO ON RegStat(TFomsCode)",
    "CREATE INDEX IF NOT EXISTS MO_Code ON MO(TFOMSCode)",
    "CREATE INDEX IF NOT EXISTS Branch_Code ON Branch(TFOMSCode, BranchCode)",
    "CREATE INDEX IF NOT EXISTS Options_Name ON Options(Name)",
    "CREATE INDEX IF NOT EXISTS UserLog_MO ON UserLog(TFOMSCode)",
};

// Server-only data (the secret behind the mock salts) lives outside the registry tables, where no
// client request can read it.
const char* const kServerTables = "CREATE TABLE IF NOT EXISTS ServerSecret (Name TEXT PRIMARY KEY, Value BLOB)";

bool createSchema(sqlite3* db, QString* error)
{
    // IMMEDIATE takes the write lock at the start, so the whole schema is written as one unit that
    // commits or rolls back.
    if (!ExecSql(db, "BEGIN IMMEDIATE", error))
        return false;
    bool ok = true;
    // The && short-circuits: after the first failure no further statement runs, and error keeps
    // that first message.
    for (const QString& sql : RegistryModel::instance().schemaSql())
        ok = ok && ExecSql(db, sql.toUtf8().constData(), error);
    for (const char* sql : kIndexes)
        ok = ok && ExecSql(db, sql, error);
    ok = ok && ExecSql(db, kServerTables, error);
    // The outcome of COMMIT or ROLLBACK is not checked; the return value reflects only the schema
    // statements.
    ExecSql(db, ok ? "COMMIT" : "ROLLBACK");
    return ok;
}

bool hasRegistryTables(sqlite3* db)
{
    for (const TableDef& t : RegistryModel::instance().tables()) {
        // LIMIT 0 reads no rows. Preparing succeeds only when the table exists, so a missing table
        // shows up as a failed prepare.
        const QByteArray sql = QStringLiteral("SELECT * FROM \"%1\" LIMIT 0").arg(t.name).toUtf8();
        Statement st(db, sql.constData());
        if (!st.ok())
            return false;
    }
    return true;
}

} // namespace

sqlite3* OpenDatabase(const QString& path, bool create, QString* error)
{
    // sqlite3_close_v2 accepts null, so the same lambda serves the early exit before any handle
    // exists. It also closes a handle that a failed open may still have allocated.
    auto fail = [&](sqlite3* db, const QString& message) -> sqlite3* {
        if (error)
            *error = message;
        sqlite3_close_v2(db);
        return nullptr;
    };
    // Checked before opening so that a missing file gets its own message instead of the engine's.
    if (!create && !QFileInfo::exists(path))
        return fail(nullptr, QStringLiteral("%1: no such database").arg(path));
    sqlite3* db = nullptr;
    // FULLMUTEX opens the connection in serialized mode, so one handle may be used from several
    // threads.
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_FULLMUTEX;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, flags, nullptr) != SQLITE_OK)
        return fail(db, QStringLiteral("%1: %2").arg(path, db ? LastError(db) : QStringLiteral("cannot open")));
    // A locked database is retried for up to 10 000 ms before SQLITE_BUSY is returned.
    sqlite3_busy_timeout(db, 10000);
    sqlite3_extended_result_codes(db, 1);
    QString message;
    if (!ExecSql(db, "PRAGMA journal_mode=WAL", &message) || !ExecSql(db, "PRAGMA synchronous=NORMAL", &message))
        return fail(db, QStringLiteral("%1: %2").arg(path, message));
    if (create) {
        if (!createSchema(db, &message))
            return fail(db, QStringLiteral("%1: %2").arg(path, message));
    } else if (!hasRegistryTables(db)) {
        return fail(db, QStringLiteral("%1: not a registry database").arg(path));
    } else if (!ExecSql(db, kServerTables, &message)) {
        return fail(db, QStringLiteral("%1: %2").arg(path, message));
    }
    return db;
}

void CloseDatabase(sqlite3* db)
{
    if (db)
        sqlite3_close_v2(db);
}

} // namespace velka::server
