/*
 * Serves the registry database over HTTP: routes under /root give the clock, a two-step sign-in,
 * sign-out, single-row finds, option writes and streamed SQL. The Authenticator checks each
 * request from its session, counter and signature headers, and the caller's role fixes the table
 * mask handed to PrepareGated. Reads use one SQLite connection per worker thread, opened on first
 * use; every write and account lookup goes through the single writer connection under a mutex.
 * Serve opens the writer, keeps a server secret in it, blocks the stop signals, and runs the
 * server until a signal arrives or listening fails.
 */
#include "Server.h"

#include "Auth.h"
#include "JsonLines.h"
#include "RegistryModel.h"
#include "SqlGate.h"
#include "SqliteUtil.h"
#include "Storage.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <httplib.h>
#include <simdjson.h>
#include <sqlite3.h>

#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <thread>

namespace velka::server {

namespace {

// Role numbers as read from the Role column of User; this file acts only on urAdmin and urAuditor.
enum Role { urNone = 0, urMO = 1, urAdmin = 2, urAuditor = 3, urProvizor = 4 };

// A result that ends within this many bytes is sent whole with its real status; a longer one
// starts streaming.
constexpr size_t kFirstBatchBytes = 64 * 1024; // decided before the status line is sent
// Each later chunk is filled up to this size; fill checks the size before each step, so a chunk
// can pass it by one row.
constexpr size_t kChunkBytes = 256 * 1024;

const char* const kJson = "application/json";

// info is meaningful only when the verdict is Signed; auditor() needs both the signature and the
// auditor role.
struct Caller {
    Authenticator::Verdict verdict = Authenticator::Verdict::Anonymous;
    SessionInfo info;
    bool signedIn() const { return verdict == Authenticator::Verdict::Signed; }
    bool auditor() const { return signedIn() && info.role == urAuditor; }
};

void sendJson(httplib::Response& res, int status, const QJsonObject& body)
{
    res.status = status;
    res.set_content(QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(), kJson);
}

void sendError(httplib::Response& res, int status, const QString& message)
{
    sendJson(res, status, QJsonObject{{QStringLiteral("error"), message}});
}

// The body as a JSON object; invalid UTF-8 and anything but an object are refused.
std::optional<QJsonObject> bodyObject(const httplib::Request& req, httplib::Response& res)
{
    // The body is checked before parsing, so a body with invalid bytes is refused with its own
    // message.
    if (!simdjson::validate_utf8(req.body.data(), req.body.size())) {
        sendError(res, 400, QStringLiteral("the body is not valid UTF-8"));
        return std::nullopt;
    }
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(req.body), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) {
        sendError(res, 400, QStringLiteral("the body is not a JSON object"));
        return std::nullopt;
    }
    return doc.object();
}

// Wraps a model name in double quotes for use as an SQL identifier.
QString quoted(const QString& name)
{
    return u'"' + name + u'"';
}

// Shared through a shared_ptr by handleExecute and its chunk provider, which outlives the handler.
// buffer holds bytes not yet sent, rows feeds the closing count line, bytesSent counts toward
// maxResultBytes, and finished is set once the count or error line is in the buffer.
struct StreamState {
    std::unique_ptr<GatedQuery> query;
    std::string buffer;
    qint64 rows = 0;
    qint64 bytesSent = 0;
    bool finished = false;
};

// Every non-NULL cell is written as a JSON string of its text form, numbers included, so a row of
// 1, NULL and a gives ["1",null,"a"]; a null text pointer is written as an empty string.
void appendRow(std::string& out, sqlite3_stmt* st, int columns)
{
    out.push_back('[');
    for (int c = 0; c < columns; ++c) {
        if (c)
            out.push_back(',');
        if (sqlite3_column_type(st, c) == SQLITE_NULL) {
            out.append("null");
            continue;
        }
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
        AppendJsonStringUnchecked(out, std::string_view(p ? p : "", size_t(sqlite3_column_bytes(st, c))));
    }
    out.append("]\n");
}

// Cells go out as SQLite holds them and the batch is checked for UTF-8 once. Escaping touches
// ASCII only, so a batch with invalid bytes (a blob read as text) is repaired as a whole: each
// bad sequence becomes U+FFFD and the JSON around it stays intact.
void repairUtf8(std::string& buffer, size_t from)
{
    // Only the bytes appended since from are checked, so rows already validated are not scanned
    // again.
    const std::string_view added = std::string_view(buffer).substr(from);
    if (IsValidUtf8(added))
        return;
    const QByteArray repaired = QString::fromUtf8(added.data(), qsizetype(added.size())).toUtf8();
    // The batch is cut off and replaced by its repaired copy, which can differ in length.
    buffer.resize(from);
    buffer.append(repaired.constData(), size_t(repaired.size()));
}

// Handlers run on the pool's threads at the same time; the writer connection is shared under
// m_writerMutex, and reads use per-thread connections.
class RegistryServer {
public:
    RegistryServer(const ServeOptions& options, sqlite3* writer, QByteArray secret)
        : m_options(options), m_writer(writer), m_auth(std::move(secret))
    {}

    int run();
    void stop() { m_http.stop(); }

private:
    ReadConnection* readConnection(QString* error);
    Caller authenticate(const httplib::Request& req, httplib::Response& res, bool* refused);
    std::chrono::milliseconds timeLimit() const { return std::chrono::milliseconds(m_options.timeLimitMs); }

    void handleClock(const httplib::Request& req, httplib::Response& res);
    void handleSignInStart(const httplib::Request& req, httplib::Response& res);
    void handleSignInFinish(const httplib::Request& req, httplib::Response& res);
    void handleSignOut(const httplib::Request& req, httplib::Response& res);
    void handleFind(const httplib::Request& req, httplib::Response& res);
    void handleWrite(const httplib::Request& req, httplib::Response& res, bool update);
    void handleExecute(const httplib::Request& req, httplib::Response& res);

    std::optional<AccountRow> lookupAccount(const QString& login);
    void logSignIn(const SessionInfo& user);
    // Steps until the buffer holds `limit` bytes or the statement ends; false on an error, which
    // is then in `error`.
    bool fill(StreamState& s, size_t limit, GateError* error);

    ServeOptions m_options;
    sqlite3* m_writer;
    std::mutex m_writerMutex;
    Authenticator m_auth;
    httplib::Server m_http;
};

// Each worker thread opens its own read connection on first need and keeps it for the thread's
// life; a failed open leaves it empty, so the next request on that thread tries again.
thread_local std::unique_ptr<ReadConnection> t_readConnection;
// Set by the pre-routing handler and read by the logger, both on the thread serving the request.
thread_local std::chrono::steady_clock::time_point t_requestStart;

ReadConnection* RegistryServer::readConnection(QString* error)
{
    if (!t_readConnection)
        t_readConnection = ReadConnection::open(m_options.database, error);
    return t_readConnection.get();
}

// Only a Refused verdict writes a response, a 401 with the reason; an anonymous request returns
// normally, and each handler decides what it may do.
Caller RegistryServer::authenticate(const httplib::Request& req, httplib::Response& res, bool* refused)
{
    Caller c;
    QString why;
    c.verdict =
        m_auth.verify(req.method, req.target, req.get_header_value("X-Session"), req.get_header_value("X-Counter"),
                      req.get_header_value("X-Signature"), req.body, &c.info, &why);
    *refused = c.verdict == Authenticator::Verdict::Refused;
    if (*refused)
        sendError(res, 401, why);
    return c;
}

void RegistryServer::handleClock(const httplib::Request&, httplib::Response& res)
{
    // Local time with milliseconds, plus seconds since the epoch as a fraction (1500 ms gives
    // 1.5); no sign-in is needed.
    const QDateTime now = QDateTime::currentDateTime();
    sendJson(res, 200,
             {{QStringLiteral("time"), now.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"))},
              {QStringLiteral("unix"), double(now.toMSecsSinceEpoch()) / 1000.0}});
}

std::optional<AccountRow> RegistryServer::lookupAccount(const QString& login)
{
    // Runs on the writer under its mutex, so a sign-in sees accounts the writer has just changed.
    std::lock_guard lock(m_writerMutex);
    // The last column is 1 when DateE is set and not after the current local time, which marks the
    // account closed; a NULL or empty DateE leaves it open.
    Statement st(m_writer, "SELECT ID, LogonName, Role, MO, PasswordHashHexa, "
                           "coalesce(DateE, '') <> '' AND julianday(DateE) <= julianday('now', 'localtime') "
                           "FROM \"User\" WHERE LogonName = ?");
    st.bindText(1, login);
    if (st.step() != SQLITE_ROW)
        return std::nullopt;
    AccountRow row;
    row.id = st.int64(0);
    row.login = st.text(1);
    row.role = int(st.int64(2));
    row.mo = st.int64(3);
    row.verifier = ScramVerifier::decode(st.text(4));
    row.closed = st.int64(5) != 0;
    return row;
}

void RegistryServer::logSignIn(const SessionInfo& user)
{
    std::lock_guard lock(m_writerMutex);
    // The MO is looked up by ID, and an unknown ID stores an empty code.
    Statement st(m_writer, "INSERT INTO UserLog (DateTime, \"User\", TFOMSCode) "
                           "VALUES (?1, ?2, coalesce((SELECT TFOMSCode FROM MO WHERE ID = ?3), ''))");
    st.bindText(1, NowIso());
    st.bindInt(2, user.userId);
    st.bindInt(3, user.mo);
    // A failed log entry is only printed; the sign-in it records still succeeds.
    if (!st.exec())
        std::fprintf(stderr, "sign-in log not written: %s\n", sqlite3_errmsg(m_writer));
}

void RegistryServer::handleSignInStart(const httplib::Request& req, httplib::Response& res)
{
    // This first step needs no signed request: it hands the client-first message and an account
    // lookup to the Authenticator, then returns the exchange id with the server-first message.
    const auto body = bodyObject(req, res);
    if (!body)
        return;
    const QJsonValue message = body->value(QStringLiteral("message"));
    if (!message.isString())
        return sendError(res, 400, QStringLiteral("\"message\" must be the client-first message"));
    QByteArray exchange, serverFirst;
    QString error;
    if (!m_auth.start(
            message.toString().toUtf8(), [this](const QString& l) { return lookupAccount(l); }, &exchange, &serverFirst,
            &error))
        return sendError(res, 400, error);
    sendJson(res, 200,
             {{QStringLiteral("exchange"), QString::fromLatin1(exchange)},
              {QStringLiteral("message"), QString::fromUtf8(serverFirst)}});
}

void RegistryServer::handleSignInFinish(const httplib::Request& req, httplib::Response& res)
{
    const auto body = bodyObject(req, res);
    if (!body)
        return;
    const QJsonValue exchange = body->value(QStringLiteral("exchange"));
    const QJsonValue message = body->value(QStringLiteral("message"));
    if (!exchange.isString() || !message.isString())
        return sendError(res, 400, QStringLiteral("\"exchange\" and \"message\" are required"));
    QString error;
    // The exchange id travels as Latin-1 text; a failed finish is a 401 carrying the
    // Authenticator's reason.
    const auto opened = m_auth.finish(exchange.toString().toLatin1(), message.toString().toUtf8(), &error);
    if (!opened)
        return sendError(res, 401, error);
    // Only auditor sign-ins are written to UserLog.
    if (opened->user.role == urAuditor)
        logSignIn(opened->user);
    sendJson(res, 200,
             {{QStringLiteral("session"), QString::fromLatin1(opened->sessionId)},
              {QStringLiteral("message"), QString::fromLatin1(opened->serverFinal)}});
}

void RegistryServer::handleSignOut(const httplib::Request& req, httplib::Response& res)
{
    bool refused = false;
    const Caller caller = authenticate(req, res, &refused);
    if (refused)
        return;
    // An anonymous request has no session to end, so it gets a 401.
    if (!caller.signedIn())
        return sendError(res, 401, QStringLiteral("no session"));
    // The session ended is the one named in X-Session of this verified request.
    m_auth.signOut(QByteArray::fromStdString(req.get_header_value("X-Session")));
    sendJson(res, 200, {});
}

void RegistryServer::handleFind(const httplib::Request& req, httplib::Response& res)
{
    bool refused = false;
    const Caller caller = authenticate(req, res, &refused);
    if (refused)
        return;
    // matches[1] is the table name captured by the route pattern.
    const TableDef* table = RegistryModel::instance().table(QString::fromStdString(req.matches[1]));
    if (!table)
        return sendError(res, 404, QStringLiteral("no such table"));
    const auto body = bodyObject(req, res);
    if (!body)
        return;
    const QJsonValue where = body->value(QStringLiteral("where"));
    const QJsonValue params = body->value(QStringLiteral("params"));
    // params may be left out, and toArray() then gives an empty array.
    if (!where.isString() || !(params.isArray() || params.isUndefined()))
        return sendError(res, 400, QStringLiteral("\"where\" must be a text and \"params\" an array"));

    // What the caller may read: an auditor every table; the administrator User and the global
    // options; anyone else, signed in or not, the global options only.
    const bool auditor = caller.auditor();
    const TableMask options = TableBit("Options");
    const TableMask mask =
        auditor ? kAllTables
                : (caller.signedIn() && caller.info.role == urAdmin ? options | TableBit("User") : options);
    const QByteArray tableName = table->name.toUtf8();
    // The anonymous caller, who could still sign in, gets 401; a signed-in caller gets 403.
    if (!(mask & TableBit(tableName.constData())))
        return sendError(res, caller.signedIn() ? 403 : 401, QStringLiteral("not allowed to read %1").arg(table->name));

    // ID comes first, then every field in model order, so result column i + 1 holds field i.
    QStringList columns{QStringLiteral("ID")};
    for (const FieldDef& f : table->fields)
        columns << quoted(f.name);
    // The where text sits on its own lines inside the parentheses, so a line comment at its end
    // cannot swallow the closing parenthesis or the clauses added after it.
    QString sql = QStringLiteral("SELECT %1 FROM %2 WHERE (\n%3\n)")
                      .arg(columns.join(QStringLiteral(", ")), quoted(table->name), where.toString());
    // Callers other than auditors read only the options with MO 0.
    if (!auditor && table->name == QLatin1String("Options"))
        sql += QStringLiteral(" AND \"MO\" = 0");
    // Only the first matching row is returned.
    sql += QStringLiteral("\nLIMIT 1");

    QString openError;
    ReadConnection* conn = readConnection(&openError);
    if (!conn)
        return sendError(res, 500, QStringLiteral("the database cannot be read"));
    const QByteArray utf8 = sql.toUtf8();
    GateError gate;
    // The gate prepares the statement with the caller's mask and the time limit; when it refuses,
    // its own status and message are sent unchanged.
    auto q = PrepareGated(*conn, std::string_view(utf8.constData(), size_t(utf8.size())), params.toArray(), mask,
                          timeLimit(), &gate);
    if (!q)
        return sendError(res, gate.status, gate.message);
    const int rc = q->step(&gate);
    // No row gives a 404; any code other than SQLITE_ROW carries the gate's error.
    if (rc == SQLITE_DONE)
        return sendError(res, 404, QStringLiteral("no matching row"));
    if (rc != SQLITE_ROW)
        return sendError(res, gate.status, gate.message);

    sqlite3_stmt* st = q->stmt();
    QJsonObject row;
    // ID comes from column 0, and numbers go out as JSON doubles.
    row.insert(QStringLiteral("ID"), double(sqlite3_column_int64(st, 0)));
    for (int i = 0; i < table->fields.size(); ++i) {
        const int col = i + 1;
        QJsonValue v;
        switch (sqlite3_column_type(st, col)) {
        case SQLITE_NULL:
            v = QJsonValue::Null;
            break;
        case SQLITE_INTEGER:
            v = double(sqlite3_column_int64(st, col));
            break;
        case SQLITE_FLOAT:
            v = sqlite3_column_double(st, col);
            break;
        // Blobs are sent as base64 text, and other text as UTF-8.
        case SQLITE_BLOB:
            v = QString::fromLatin1(
                QByteArray(static_cast<const char*>(sqlite3_column_blob(st, col)), sqlite3_column_bytes(st, col))
                    .toBase64());
            break;
        default:
            v = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, col)),
                                  sqlite3_column_bytes(st, col));
        }
        row.insert(table->fields[i].name, v);
    }
    sendJson(res, 200, row);
}

void RegistryServer::handleWrite(const httplib::Request& req, httplib::Response& res, bool update)
{
    bool refused = false;
    const Caller caller = authenticate(req, res, &refused);
    if (refused)
        return;
    // Writing needs a session, then the auditor role, and then the table must be Options.
    if (!caller.signedIn())
        return sendError(res, 401, QStringLiteral("nothing is written without a session"));
    const TableDef* table = RegistryModel::instance().table(QString::fromStdString(req.matches[1]));
    if (!table)
        return sendError(res, 404, QStringLiteral("no such table"));
    // Users are managed on the server's command line; the only rows a client writes are options.
    if (!caller.auditor() || table->name != QLatin1String("Options"))
        return sendError(res, 403, QStringLiteral("not allowed to write %1").arg(table->name));
    const auto body = bodyObject(req, res);
    if (!body)
        return;
    const QJsonValue values = body->value(QStringLiteral("values"));
    const QJsonValue id = body->value(QStringLiteral("ID"));
    if (!values.isObject())
        return sendError(res, 400, QStringLiteral("\"values\" must be an object of fields"));
    // An update must name its row: 3 is accepted, while 3.5, 0 or a string is refused.
    if (update && (!id.isDouble() || id.toDouble() != double(qint64(id.toDouble())) || id.toDouble() <= 0))
        return sendError(res, 400, QStringLiteral("\"ID\" must be a positive whole number"));

    QStringList names;
    QVariantList bound;
    const QJsonObject fields = values.toObject();
    // names and bound are filled in the same loop, so placeholder k binds the value of name k; an
    // unknown field stops the whole request.
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        const int index = table->fieldIndex(it.key());
        if (index < 0)
            return sendError(res, 400, QStringLiteral("no field %1 in %2").arg(it.key(), table->name));
        const FieldDef& f = table->fields[index];
        const QJsonValue v = it.value();
        QVariant value;
        // Null is accepted for any field. Integer and reference fields take whole numbers only, so
        // 2 passes and 2.5 falls through to the wrong-kind error.
        if (v.isNull()) {
            value = QVariant();
        } else if ((f.kind == FieldKind::Integer || f.kind == FieldKind::Reference) && v.isDouble() &&
                   v.toDouble() == double(qint64(v.toDouble()))) {
            value = qint64(v.toDouble());
        } else if ((f.kind == FieldKind::Text || f.kind == FieldKind::DateTime) && v.isString()) {
            value = v.toString();
        } else if (f.kind == FieldKind::Blob && v.isString()) {
            // Strict base64: any bad character refuses the request.
            const auto decoded =
                QByteArray::fromBase64Encoding(v.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded)
                return sendError(res, 400, QStringLiteral("%1 must be base64").arg(f.name));
            value = *decoded;
        } else {
            return sendError(res, 400, QStringLiteral("%1 has a value of the wrong kind").arg(f.name));
        }
        names << quoted(f.name);
        bound << value;
    }
    if (names.isEmpty())
        return sendError(res, 400, QStringLiteral("no fields given"));

    QString sql;
    if (update) {
        QStringList sets;
        for (const QString& n : names)
            sets << n + QStringLiteral(" = ?");
        // Names A and B give UPDATE "Options" SET "A" = ?,"B" = ? WHERE ID = ?, and the ID is
        // bound as parameter 3.
        sql = QStringLiteral("UPDATE %1 SET %2 WHERE ID = ?").arg(quoted(table->name), sets.join(u','));
    } else {
        sql =
            QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                .arg(quoted(table->name), names.join(u','), QStringList(names.size(), QStringLiteral("?")).join(u','));
    }
    // The lock is held from prepare until changes and the last insert rowid are read, so both
    // report this statement and not one from another thread.
    std::lock_guard lock(m_writerMutex);
    Statement st(m_writer, sql.toUtf8().constData());
    if (!st.ok())
        return sendError(res, 500, QStringLiteral("the write cannot be prepared"));
    for (int i = 0; i < bound.size(); ++i)
        st.bind(i + 1, bound[i]);
    if (update)
        st.bindInt(int(bound.size()) + 1, qint64(id.toDouble()));
    if (!st.exec())
        return sendError(res, 500, QStringLiteral("the write failed"));
    if (update) {
        // SQLite counts a matched row as changed even when its values stay the same, so zero means
        // no row has that ID.
        if (sqlite3_changes(m_writer) == 0)
            return sendError(res, 404, QStringLiteral("no row with that ID"));
        return sendJson(res, 200, {{QStringLiteral("ID"), id}});
    }
    // A new row answers 201 with its rowid.
    sendJson(res, 201, {{QStringLiteral("ID"), double(sqlite3_last_insert_rowid(m_writer))}});
}

bool RegistryServer::fill(StreamState& s, size_t limit, GateError* error)
{
    sqlite3_stmt* st = s.query->stmt();
    const int columns = sqlite3_column_count(st);
    // from marks where this batch starts, so only the new bytes are repaired.
    const size_t from = s.buffer.size();
    bool ok = true;
    // The size limit is checked before each step, so the row that crosses it stays in the batch.
    while (!s.finished && s.buffer.size() < limit) {
        const int rc = s.query->step(error);
        if (rc == SQLITE_ROW) {
            appendRow(s.buffer, st, columns);
            ++s.rows;
            // The result cap counts bytes already sent plus the buffer: with a cap of 1000, 900
            // bytes sent and 120 buffered make 1020, which gives a 507.
            if (s.bytesSent + qint64(s.buffer.size()) > m_options.maxResultBytes) {
                *error = {507, QStringLiteral("the result is larger than %1 bytes").arg(m_options.maxResultBytes)};
                ok = false;
                break;
            }
        } else if (rc == SQLITE_DONE) {
            // The closing line gives the row count, for example {"rows":3} after three rows.
            s.buffer += "{\"rows\":" + std::to_string(s.rows) + "}\n";
            s.finished = true;
        } else {
            ok = false;
            break;
        }
    }
    // The repair runs only when the fill succeeded.
    if (ok)
        repairUtf8(s.buffer, from);
    return ok;
}

void RegistryServer::handleExecute(const httplib::Request& req, httplib::Response& res)
{
    bool refused = false;
    const Caller caller = authenticate(req, res, &refused);
    if (refused)
        return;
    if (!caller.signedIn())
        return sendError(res, 401, QStringLiteral("execute needs a session"));
    // Only auditors execute; their statement may touch every table, and no parameters are bound.
    if (!caller.auditor())
        return sendError(res, 403, QStringLiteral("not allowed to execute"));
    const auto body = bodyObject(req, res);
    if (!body)
        return;
    const QJsonValue sqlValue = body->value(QStringLiteral("sql"));
    if (!sqlValue.isString())
        return sendError(res, 400, QStringLiteral("\"sql\" must be a text"));
    QString openError;
    ReadConnection* conn = readConnection(&openError);
    if (!conn)
        return sendError(res, 500, QStringLiteral("the database cannot be read"));
    const QByteArray sql = sqlValue.toString().toUtf8();
    GateError gate;
    auto state = std::make_shared<StreamState>();
    state->query = PrepareGated(*conn, std::string_view(sql.constData(), size_t(sql.size())), QJsonArray(), kAllTables,
                                timeLimit(), &gate);
    if (!state->query)
        return sendError(res, gate.status, gate.message);

    // First line: the column names.
    sqlite3_stmt* st = state->query->stmt();
    // For SELECT 1 AS a, NULL AS b the response is ["a","b"], then ["1",null], then {"rows":1}.
    const int columns = sqlite3_column_count(st);
    state->buffer.push_back('[');
    for (int c = 0; c < columns; ++c) {
        if (c)
            state->buffer.push_back(',');
        const char* name = sqlite3_column_name(st, c);
        AppendJsonString(state->buffer, name ? name : "");
    }
    state->buffer.append("]\n");

    // A statement that fails or finishes early gets a plain answer with its real status; only a
    // long result streams, and a failure after that is reported on the stream's last line.
    if (!fill(*state, kFirstBatchBytes, &gate))
        return sendError(res, gate.status, gate.message);
    // A result that ended inside the first batch goes out whole as an ordinary 200 response.
    if (state->finished) {
        res.status = 200;
        res.set_content(std::move(state->buffer), kJson);
        return;
    }
    res.status = 200;
    // httplib calls this repeatedly: the first call sends the batch already filled, later calls
    // refill up to kChunkBytes, and once the count or error line has gone out the next call ends
    // the stream. state is captured by shared_ptr so the query outlives the handler.
    res.set_chunked_content_provider(kJson, [this, state](size_t, httplib::DataSink& sink) {
        if (state->buffer.empty() && state->finished) {
            sink.done();
            return true;
        }
        if (state->buffer.empty()) {
            GateError error;
            // After streaming has started the status can no longer change, so a failure becomes a
            // last line holding the message and status.
            if (!fill(*state, kChunkBytes, &error)) {
                QJsonObject line{{QStringLiteral("error"), error.message}, {QStringLiteral("status"), error.status}};
                state->buffer += QJsonDocument(line).toJson(QJsonDocument::Compact).toStdString() + "\n";
                state->finished = true;
                state->query.reset();
            }
        }
        // A false from write ends the stream; bytesSent counts what was handed to the sink.
        const bool ok = sink.write(state->buffer.data(), state->buffer.size());
        state->bytesSent += qint64(state->buffer.size());
        state->buffer.clear();
        // The statement is released as soon as the last line has been handed over, not when the
        // connection closes.
        if (state->finished)
            state->query.reset();
        return ok;
    });
}

int RegistryServer::run()
{
    // At least one worker thread; each gets its own read connection when it first needs one.
    const int threads = std::max(1, m_options.threads);
    m_http.new_task_queue = [threads] { return new httplib::ThreadPool(size_t(threads)); };
    // The read timeout is split into seconds and microseconds: 2500 ms gives 2 s and 500000 µs.
    m_http.set_read_timeout(m_options.readTimeoutMs / 1000, (m_options.readTimeoutMs % 1000) * 1000);
    m_http.set_write_timeout(30, 0);
    m_http.set_keep_alive_max_count(1000);
    m_http.set_keep_alive_timeout(3);
    m_http.set_payload_max_length(m_options.maxBodyBytes);

    const bool compress = m_options.compress;
    m_http.set_pre_routing_handler([compress](const httplib::Request& req, httplib::Response&) {
        // Start time for this request's log line.
        t_requestStart = std::chrono::steady_clock::now();
        // cpp-httplib compresses whenever the client accepts it; the server setting decides.
        if (!compress)
            const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");
        // Unhandled lets routing go on to the handlers registered below.
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // One line per request: no query string, body, header values or SQL.
    m_http.set_logger([](const httplib::Request& req, const httplib::Response& res) {
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t_requestStart)
                .count();
        std::fprintf(stderr, "%s %s %s %s %d %lldms\n", NowIso().toUtf8().constData(), req.remote_addr.c_str(),
                     req.method.c_str(), req.path.c_str(), res.status, static_cast<long long>(ms));
    });
    // Any exception becomes a generic 500 with no detail.
    m_http.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        sendError(res, 500, QStringLiteral("internal error"));
    });
    m_http.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        // A body a handler already set is kept, so a 404 for an unknown table keeps its own
        // message; these texts cover only requests that no handler answered.
        if (res.body.empty())
            sendError(res, res.status,
                      res.status == 404   ? QStringLiteral("no such operation")
                      : res.status == 413 ? QStringLiteral("the request body is too large")
                                          : QStringLiteral("bad request"));
    });

    m_http.Get("/root/timestamp", [this](const auto& q, auto& r) { handleClock(q, r); });
    m_http.Post("/root/auth/start", [this](const auto& q, auto& r) { handleSignInStart(q, r); });
    m_http.Post("/root/auth/finish", [this](const auto& q, auto& r) { handleSignInFinish(q, r); });
    m_http.Post("/root/auth/signout", [this](const auto& q, auto& r) { handleSignOut(q, r); });
    m_http.Post("/root/execute", [this](const auto& q, auto& r) { handleExecute(q, r); });
    // \w+ captures the table name into matches[1], and the model decides whether it exists.
    m_http.Post(R"(/root/(\w+)/find)", [this](const auto& q, auto& r) { handleFind(q, r); });
    m_http.Post(R"(/root/(\w+)/add)", [this](const auto& q, auto& r) { handleWrite(q, r, false); });
    m_http.Post(R"(/root/(\w+)/update)", [this](const auto& q, auto& r) { handleWrite(q, r, true); });

    const std::string host = m_options.address.toStdString();
    int port = m_options.port;
    // Port 0 binds any free port, and the port chosen is the one printed below.
    if (port == 0)
        port = m_http.bind_to_any_port(host);
    else if (!m_http.bind_to_port(host, port))
        port = -1;
    if (port <= 0) {
        std::fprintf(stderr, "registry-server: cannot listen on %s:%d\n", host.c_str(), m_options.port);
        return 1;
    }
    std::printf("listening on %s:%d\n", host.c_str(), port);
    // Flushed so the listening line is out before listen_after_bind blocks.
    std::fflush(stdout);
    // listen_after_bind returns once stop() is called.
    return m_http.listen_after_bind() ? 0 : 1;
}

// The secret is kept in the database, so it survives restarts. A stored value shorter than 32
// bytes is replaced by 32 new random bytes, and an empty result means the secret could not be
// written.
QByteArray serverSecret(sqlite3* db)
{
    Statement read(db, "SELECT Value FROM ServerSecret WHERE Name = 'mock-salt'");
    if (read.step() == SQLITE_ROW && read.blob(0).size() >= 32)
        return read.blob(0);
    const QByteArray secret = RandomBytes(32);
    Statement write(db, "INSERT OR REPLACE INTO ServerSecret (Name, Value) VALUES ('mock-salt', ?)");
    write.bind(1, secret);
    return write.exec() ? secret : QByteArray();
}

} // namespace

int Serve(const ServeOptions& options)
{
    QString error;
    // The writer is opened first and closed last, after the server that holds its pointer has been
    // destroyed.
    sqlite3* writer = OpenDatabase(options.database, false, &error);
    if (!writer) {
        std::fprintf(stderr, "registry-server: %s\n", error.toUtf8().constData());
        return 1;
    }
    const QByteArray secret = serverSecret(writer);
    if (secret.isEmpty()) {
        std::fprintf(stderr, "registry-server: cannot keep the server secret: %s\n", sqlite3_errmsg(writer));
        CloseDatabase(writer);
        return 1;
    }

    // SIGINT and SIGTERM are taken by one thread that stops the server; every other thread
    // (the pool's included, which inherit this mask) leaves them blocked.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // The signals are blocked before any thread starts, so every thread created later inherits the
    // mask.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    int rc = 1;
    {
        RegistryServer server(options, writer, secret);
        std::thread waiter([&] {
            int sig = 0;
            // sigwait takes the pending signal even though it is blocked.
            sigwait(&stopSignals, &sig);
            server.stop();
        });
        rc = server.run();
        // run() also returns when listening failed: wake the waiter so it can be joined.
        pthread_kill(waiter.native_handle(), SIGTERM);
        // The waiter is joined before the server leaves scope, because it holds a reference to the
        // server.
        waiter.join();
    }
    CloseDatabase(writer);
    return rc;
}

} // namespace velka::server
