/*
 * Puts untrusted SQL through a gate before it runs on a read-only SQLite connection.
 * ConvertInlineParameters rewrites each ":(literal):" into a named parameter and collects its
 * value. PrepareGated then loads the request's table mask and deadline into the connection's
 * Context, prepares exactly one read-only statement, and binds the inline values and the JSON
 * values for "?". While a statement is prepared or stepped, authorize reads the Context to admit
 * only permitted tables of main and allow-listed functions, and progress interrupts once the
 * deadline passes. GatedQuery::step turns failures into HTTP statuses from the flags these
 * callbacks set, and its destructor clears the mask.
 */
#include "SqlGate.h"

#include "Like.h"
#include "RegistryModel.h"

#include <QJsonValue>

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <strings.h>

namespace velka::server {

namespace {

// PrepareGated recognises bound names by this prefix and reads the number after it as a 1-based
// index into the collected values, so the second literal becomes ":inline_2 " and binds values[1].
constexpr std::string_view kInlinePrefix = ":inline_";

// Functions an execute may call: the date functions the client's texts use, aggregates and the
// common scalar ones. Anything else (load_extension, the sqlite_* introspection, randomblob,
// zeroblob, ...) is refused.
const char* const kAllowedFunctions[] = {
    "abs",     "avg",      "char",   "coalesce",  "count",     "date",       "datetime", "glob",    "group_concat",
    "hex",     "ifnull",   "iif",    "instr",     "julianday", "length",     "like",     "likely",  "lower",
    "ltrim",   "max",      "min",    "nullif",    "printf",    "format",     "quote",    "replace", "round",
    "rtrim",   "strftime", "substr", "substring", "sum",       "time",       "total",    "trim",    "typeof",
    "unicode", "unlikely", "upper",  "unixepoch", "sign",      "string_agg",
};

// Case-insensitive linear match against the allow-list; a null name is refused.
bool functionAllowed(const char* name)
{
    return name && std::any_of(std::begin(kAllowedFunctions), std::end(kAllowedFunctions),
                               [&](const char* f) { return strcasecmp(f, name) == 0; });
}

// user is the connection's Context. Every refusal also sets denied, so callers can recognise an
// authorizer refusal even when SQLite reports some other error code.
int authorize(void* user, int action, const char* a, const char* b, const char* dbName, const char*)
{
    auto* ctx = static_cast<ReadConnection::Context*>(user);
    auto deny = [ctx] {
        ctx->denied = true;
        return SQLITE_DENY;
    };
    switch (action) {
    // These actions name no table; the reads they lead to come through SQLITE_READ and are checked
    // there.
    case SQLITE_SELECT:
    case SQLITE_RECURSIVE:
        return SQLITE_OK;
    case SQLITE_READ: {
        // A common table expression or subquery has no database; its rows come from reads that
        // are authorised on their own.
        if (!dbName)
            return SQLITE_OK;
        // Only the main schema is readable; temp and any other schema are refused.
        if (strcmp(dbName, "main") != 0)
            return deny();
        // A name outside the registry gets bit 0 and is refused just like a table missing from the
        // request's mask, which PrepareGated sets.
        const TableMask bit = TableBit(a);
        if (!bit || !(ctx->tables & bit))
            return deny();
        // The password data of User reads as NULL, whoever asks.
        if (strcasecmp(a, "User") == 0 && b && strcasecmp(b, "PasswordHashHexa") == 0)
            return SQLITE_IGNORE;
        return SQLITE_OK;
    }
    case SQLITE_FUNCTION:
        return functionAllowed(b) ? SQLITE_OK : deny();
    default:
        return deny(); // writes, PRAGMA, ATTACH, transactions, schema changes
    }
}

// Runs every 2000 virtual-machine steps, as set in open. A nonzero return interrupts the
// statement, and timedOut lets step and PrepareGated report 503 instead of a plain error.
int progress(void* user)
{
    auto* ctx = static_cast<ReadConnection::Context*>(user);
    if (std::chrono::steady_clock::now() < ctx->deadline)
        return 0;
    ctx->timedOut = true;
    return 1;
}

// True for an empty view or one holding only spaces and the characters tab through carriage
// return.
bool isBlank(std::string_view s)
{
    return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

// Length of the quoted run starting at s[i] that closes with `close`, a doubled close staying
// inside; the whole rest when it never closes.
size_t quotedLength(std::string_view s, size_t i, char close)
{
    // Example: s = "'it''s' x", i = 0, close '\'' skips the doubled quote at 3–4, stops at 6 and
    // returns 7. Brackets are never doubled.
    size_t j = i + 1;
    while (j < s.size()) {
        if (s[j] == close) {
            if (close != ']' && j + 1 < s.size() && s[j + 1] == close) {
                j += 2;
                continue;
            }
            return j + 1 - i;
        }
        ++j;
    }
    // Because an unclosed run also returns a length, callers must check the last character
    // themselves, as ConvertInlineParameters does.
    return s.size() - i;
}

} // namespace

// The bit is the table's position in RegistryModel's list; only the first 32 tables can get one,
// since TableMask has 32 bits.
TableMask TableBit(const char* tableName)
{
    if (!tableName)
        return 0;
    const auto& tables = RegistryModel::instance().tables();
    for (qsizetype i = 0; i < tables.size() && i < 32; ++i)
        if (tables[i].name.compare(QLatin1String(tableName), Qt::CaseInsensitive) == 0)
            return TableMask(1) << i;
    return 0;
}

// One pass: quoted texts, identifiers and comments are copied unchanged so a ":(" inside them is
// not taken as a parameter. out is cleared but values is only appended to, and both the cap and
// the numbering count entries already there.
bool ConvertInlineParameters(std::string_view sql, std::string& out, std::vector<BoundValue>& values, QString* error)
{
    auto fail = [&](const QString& message) {
        if (error)
            *error = message;
        return false;
    };
    out.clear();
    out.reserve(sql.size());
    size_t i = 0;
    while (i < sql.size()) {
        const char c = sql[i];
        size_t run = 0;
        if (c == '\'' || c == '"' || c == '`')
            run = quotedLength(sql, i, c);
        else if (c == '[')
            run = quotedLength(sql, i, ']');
        else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
            const size_t nl = sql.find('\n', i);
            run = (nl == std::string_view::npos ? sql.size() : nl) - i;
        } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
            const size_t close = sql.find("*/", i + 2);
            run = (close == std::string_view::npos ? sql.size() : close + 2) - i;
        }
        if (run) {
            out.append(sql.substr(i, run));
            i += run;
            continue;
        }
        // Every other character, including a ':' not followed by '(' such as ":x", is copied as
        // is; PrepareGated later rejects such names.
        if (c != ':' || i + 1 >= sql.size() || sql[i + 1] != '(') {
            out.push_back(c);
            ++i;
            continue;
        }
        // An inline parameter: ":(" literal "):".
        size_t j = i + 2;
        BoundValue v;
        if (j < sql.size() && sql[j] == '\'') {
            const size_t len = quotedLength(sql, j, '\'');
            // quotedLength returns the rest of the text when unclosed, so the last character must
            // be a quote; a lone quote at the very end gives len 1, whose last character is the
            // opening quote itself.
            if (j + len > sql.size() || sql[j + len - 1] != '\'' || len < 2)
                return fail(QStringLiteral("an inline parameter's text is not closed"));
            v.kind = BoundValue::Text;
            v.text.reserve(len - 2);
            // Copies the inside and drops the second quote of each pair, so 'it''s' yields it's.
            for (size_t k = j + 1; k < j + len - 1; ++k) {
                v.text.push_back(sql[k]);
                if (sql[k] == '\'')
                    ++k; // a doubled quote stands for one
            }
            j += len;
        } else {
            // An optional minus and then digits; from_chars into qint64 fails on ":():", ":(-):"
            // or overflow, and "+5" or "1.5" stop j before the ")" check below.
            const size_t start = j;
            if (j < sql.size() && sql[j] == '-')
                ++j;
            while (j < sql.size() && sql[j] >= '0' && sql[j] <= '9')
                ++j;
            const auto [end, ec] = std::from_chars(sql.data() + start, sql.data() + j, v.integer);
            if (ec != std::errc() || end != sql.data() + j)
                return fail(QStringLiteral("an inline parameter is neither a quoted text nor a whole number"));
            v.kind = BoundValue::Integer;
        }
        // Example: ":(12):" leaves j at ')', so the literal must be followed directly by "):".
        if (sql.substr(j, 2) != "):")
            return fail(QStringLiteral("an inline parameter does not end with \"):\""));
        if (values.size() >= size_t(kMaxInlineParameters))
            return fail(QStringLiteral("more than %1 inline parameters").arg(kMaxInlineParameters));
        values.push_back(std::move(v));
        // "x = :('a'): AND y = :(7):" becomes "x = :inline_1  AND y = :inline_2 " with values Text
        // "a" and Integer 7.
        out.append(kInlinePrefix);
        out.append(std::to_string(values.size()));
        // Keep a blank after the name so that a following letter or digit does not extend it.
        out.push_back(' ');
        i = j + 2;
    }
    return true;
}

// Opened without SQLite's per-connection mutex, so a connection may be used by one thread at a
// time only. The flags turn off extensions, triggers and views, make the schema untrusted and add
// query_only.
std::unique_ptr<ReadConnection> ReadConnection::open(const QString& path, QString* error)
{
    std::unique_ptr<ReadConnection> c(new ReadConnection);
    auto fail = [&](const QString& message) -> std::unique_ptr<ReadConnection> {
        if (error)
            *error = message;
        return nullptr;
    };
    // SQLite may hand back a handle even when opening fails; returning destroys c, whose
    // destructor closes it.
    if (sqlite3_open_v2(path.toUtf8().constData(), &c->m_db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK)
        return fail(QString::fromUtf8(c->m_db ? sqlite3_errmsg(c->m_db) : "cannot open the database"));
    sqlite3* db = c->m_db;
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, 5000);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    if (sqlite3_exec(db, "PRAGMA query_only=1", nullptr, nullptr, nullptr) != SQLITE_OK)
        return fail(QString::fromUtf8(sqlite3_errmsg(db)));
    // No ATTACH at all, SQL text up to 100000 bytes, any string or blob up to 16 MiB, and at most
    // 1024 parameters, 16 function arguments and 50 compound SELECT terms.
    sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
    sqlite3_limit(db, SQLITE_LIMIT_SQL_LENGTH, 100000);
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, 16 * 1024 * 1024);
    sqlite3_limit(db, SQLITE_LIMIT_VARIABLE_NUMBER, 1024);
    sqlite3_limit(db, SQLITE_LIMIT_EXPR_DEPTH, 200);
    sqlite3_limit(db, SQLITE_LIMIT_COMPOUND_SELECT, 50);
    sqlite3_limit(db, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, 1000);
    sqlite3_limit(db, SQLITE_LIMIT_FUNCTION_ARG, 16);
    sqlite3_limit(db, SQLITE_LIMIT_TRIGGER_DEPTH, 1);
    sqlite3_limit(db, SQLITE_LIMIT_WORKER_THREADS, 0);
    if (!RegisterLike(db))
        return fail(QString::fromUtf8(sqlite3_errmsg(db)));
    // Both callbacks keep the address of m_context; it stays valid because the ReadConnection
    // lives on the heap and only the unique_ptr moves out.
    sqlite3_set_authorizer(db, authorize, &c->m_context);
    sqlite3_progress_handler(db, 2000, progress, &c->m_context);
    return c;
}

ReadConnection::~ReadConnection()
{
    sqlite3_close_v2(m_db);
}

// Finalises first, then clears the mask so that a later statement on this connection reads nothing
// until PrepareGated sets rights again.
GatedQuery::~GatedQuery()
{
    sqlite3_finalize(m_stmt);
    if (m_connection)
        m_connection->context().tables = 0;
}

// The deadline is checked first because an interrupted statement returns its own error code.
// denied also keeps a refusal made while preparing.
int GatedQuery::step(GateError* error)
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW || rc == SQLITE_DONE)
        return rc;
    if (error) {
        if (m_connection->context().timedOut)
            *error = {503, QStringLiteral("the statement ran past the time limit")};
        else if ((rc & 0xff) == SQLITE_AUTH || m_connection->context().denied)
            *error = {403, QStringLiteral("not allowed")};
        else
            *error = {400, QString::fromUtf8(sqlite3_errmsg(m_connection->db()))};
    }
    return rc;
}

std::unique_ptr<GatedQuery> PrepareGated(ReadConnection& connection, std::string_view sql, const QJsonArray& params,
                                         TableMask tables, std::chrono::milliseconds timeLimit, GateError* error)
{
    auto fail = [&](int status, const QString& message) -> std::unique_ptr<GatedQuery> {
        if (error)
            *error = {status, message};
        return nullptr;
    };
    std::string converted;
    std::vector<BoundValue> inlineValues;
    QString message;
    if (!ConvertInlineParameters(sql, converted, inlineValues, &message))
        return fail(400, message);

    // The Context must be filled before preparing, because the authorizer runs during prepare and
    // reads the mask.
    ReadConnection::Context& ctx = connection.context();
    ctx.tables = tables;
    ctx.timedOut = false;
    ctx.denied = false;
    ctx.deadline = std::chrono::steady_clock::now() + timeLimit;

    // q owns the statement and points at the connection before any later failure, so every early
    // return finalises it and clears the mask.
    std::unique_ptr<GatedQuery> q(new GatedQuery);
    q->m_connection = &connection;
    sqlite3* db = connection.db();
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v3(db, converted.data(), int(converted.size()), 0, &q->m_stmt, &tail);
    if (rc != SQLITE_OK) {
        // A refused function reports a plain error; the context knows it was the authorizer.
        if ((rc & 0xff) == SQLITE_AUTH || ctx.denied)
            return fail(403, QStringLiteral("not allowed: %1").arg(QString::fromUtf8(sqlite3_errmsg(db))));
        if (ctx.timedOut)
            return fail(503, QStringLiteral("the statement ran past the time limit"));
        return fail(400, QString::fromUtf8(sqlite3_errmsg(db)));
    }
    // Text that is empty or holds only comments prepares without error but yields no statement.
    if (!q->m_stmt)
        return fail(400, QStringLiteral("no statement"));
    // Any text other than whitespace after the first statement is refused.
    if (tail && !isBlank(std::string_view(tail, size_t(converted.data() + converted.size() - tail))))
        return fail(400, QStringLiteral("only one statement is allowed"));
    if (!sqlite3_stmt_readonly(q->m_stmt))
        return fail(403, QStringLiteral("not allowed: the statement would write"));

    // Bind: our inline names to their literals, each anonymous "?" to the next value given.
    qsizetype nextParam = 0;
    // sqlite3_bind_parameter_name gives null only for a bare "?". Numbered "?1" and names like
    // ":x" have names, so they reach the final branch and are refused.
    const int count = sqlite3_bind_parameter_count(q->m_stmt);
    for (int i = 1; i <= count; ++i) {
        const char* name = sqlite3_bind_parameter_name(q->m_stmt, i);
        int brc = SQLITE_OK;
        if (!name) {
            if (nextParam >= params.size())
                return fail(400, QStringLiteral("a \"?\" has no value"));
            const QJsonValue v = params.at(nextParam++);
            switch (v.type()) {
            case QJsonValue::Null:
                brc = sqlite3_bind_null(q->m_stmt, i);
                break;
            case QJsonValue::Bool:
                // A boolean binds as the integer 1 or 0.
                brc = sqlite3_bind_int(q->m_stmt, i, v.toBool());
                break;
            case QJsonValue::Double: {
                const double d = v.toDouble();
                // A whole number binds as an integer and anything else as a real, so 3.0 binds 3
                // and 2.5 stays 2.5.
                if (d == double(qint64(d)))
                    brc = sqlite3_bind_int64(q->m_stmt, i, qint64(d));
                else
                    brc = sqlite3_bind_double(q->m_stmt, i, d);
                break;
            }
            case QJsonValue::String: {
                const QByteArray u = v.toString().toUtf8();
                // SQLITE_TRANSIENT makes SQLite copy u, which dies at the end of this case.
                brc = sqlite3_bind_text64(q->m_stmt, i, u.constData(), sqlite3_uint64(u.size()), SQLITE_TRANSIENT,
                                          SQLITE_UTF8);
                break;
            }
            default:
                return fail(400, QStringLiteral("a value is neither text, number, boolean nor null"));
            }
        } else if (std::string_view(name).substr(0, kInlinePrefix.size()) == kInlinePrefix) {
            size_t index = 0;
            const std::string_view digits = std::string_view(name).substr(kInlinePrefix.size());
            // If parsing fails, index stays 0 and the range check below refuses it.
            std::from_chars(digits.data(), digits.data() + digits.size(), index);
            if (index < 1 || index > inlineValues.size())
                return fail(400, QStringLiteral("unknown parameter %1").arg(QString::fromUtf8(name)));
            const BoundValue& v = inlineValues[index - 1];
            brc = v.kind == BoundValue::Integer
                      ? sqlite3_bind_int64(q->m_stmt, i, v.integer)
                      : sqlite3_bind_text64(q->m_stmt, i, v.text.data(), v.text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        } else {
            return fail(400, QStringLiteral("named parameters are not accepted; write values as :(literal):"));
        }
        if (brc != SQLITE_OK)
            return fail(400, QString::fromUtf8(sqlite3_errmsg(db)));
    }
    // The count of "?" must match exactly, so extra values are refused as well.
    if (nextParam != params.size())
        return fail(400, QStringLiteral("more values than \"?\" placeholders"));
    return q;
}

} // namespace velka::server
