/*
 * Signs in to the registry server, signs later requests with the session it opens, and moves
 * records and query results over HTTP as JSON. SetUser runs the two-step SCRAM exchange
 * (auth/start, then auth/finish). It keeps a session id and a derived key in Impl, and from then
 * on every POST carries a counter and an HMAC over method, path, counter and body hash. Record
 * calls map each field to and from JSON by its FieldKind. ExecuteList streams its answer into
 * TableStreamParser, which builds a ResultTable line by line and yields it only once the closing
 * row count matches.
 */
#include "RegistryClient.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QDateTime>

#include <httplib.h>
#include <simdjson.h>

#include <cstring>

namespace velka {

namespace {

// A server asking for more PBKDF2 rounds than this would freeze the client; one asking for fewer
// than SCRAM's minimum weakens the password against an offline guesser.
constexpr int kMinIterations = 4096;
constexpr int kMaxIterations = 10'000'000;

QByteArray sha256(const QByteArray& d)
{
    return QCryptographicHash::hash(d, QCryptographicHash::Sha256);
}

QByteArray hmac(const QByteArray& key, const QByteArray& d)
{
    return QMessageAuthenticationCode::hash(d, key, QCryptographicHash::Sha256);
}

// Reads b at the same index as a, so b must be at least as long as a; here both are 32-byte
// SHA-256 HMACs.
QByteArray xorBytes(const QByteArray& a, const QByteArray& b)
{
    QByteArray out(a.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < a.size(); ++i)
        out[i] = char(a[i] ^ b[i]);
    return out;
}

// 18 random bytes encode to exactly 24 base64 characters with no '=' padding, because 18 is a
// multiple of 3.
QByteArray randomNonce()
{
    QByteArray bytes(18, Qt::Uninitialized);
    for (char& c : bytes)
        c = char(QRandomGenerator::system()->bounded(256));
    return bytes.toBase64();
}

// Attributes are comma-separated and start with "x=", so the login's ',' and '=' are escaped;
// "a,b=c" becomes "a=2Cb=3Dc".
QByteArray saslName(const QString& login)
{
    QByteArray out;
    for (char c : login.toUtf8()) {
        if (c == ',')
            out += "=2C";
        else if (c == '=')
            out += "=3D";
        else
            out += c;
    }
    return out;
}

// Returns the value of the first part that starts with the letter and '='. For
// "r=abc,s=QUJD,i=4096" and 'i' it returns "4096"; an absent attribute gives an empty array.
// Splitting on ',' means a value can never contain a comma.
QByteArray attribute(const QByteArray& message, char name)
{
    for (const QByteArray& p : message.split(','))
        if (p.size() >= 2 && p[0] == name && p[1] == '=')
            return p.mid(2);
    return {};
}

// Converts by the field's declared kind, not by the variant's type. An invalid or null value
// becomes JSON null. Blobs travel as base64 text, and a QDateTime is written to whole seconds; any
// other date value is sent as its text.
QJsonValue toJson(const QVariant& v, FieldKind kind)
{
    if (!v.isValid() || v.isNull())
        return QJsonValue::Null;
    switch (kind) {
    case FieldKind::Integer:
    case FieldKind::Reference:
        return double(v.toLongLong());
    case FieldKind::Blob:
        return QString::fromLatin1(v.toByteArray().toBase64());
    case FieldKind::DateTime:
        if (v.typeId() == QMetaType::QDateTime)
            return v.toDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
        return v.toString();
    case FieldKind::Text:
        return v.toString();
    }
    return v.toString();
}

// Converts by the variant's own type, because a "?" parameter has no field kind. Bools stay bools,
// integer types become JSON numbers, and anything else, dates included, is sent as its text.
QJsonValue paramToJson(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return QJsonValue::Null;
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return double(v.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return v.toDouble();
    default:
        return v.toString();
    }
}

// Reverses toJson for one field. An integer may arrive as a number or as digit text. For a text or
// date field, a number is written with 17 significant digits so that it survives the round trip:
// 42 gives "42".
QVariant fromJson(const QJsonValue& v, FieldKind kind)
{
    if (v.isNull() || v.isUndefined())
        return {};
    switch (kind) {
    case FieldKind::Integer:
    case FieldKind::Reference:
        return v.isString() ? QVariant(v.toString().toLongLong()) : QVariant(qint64(v.toDouble()));
    case FieldKind::Blob:
        return QByteArray::fromBase64(v.toString().toLatin1());
    case FieldKind::Text:
    case FieldKind::DateTime:
        if (v.isDouble())
            return QString::number(v.toDouble(), 'g', 17);
        return v.toString();
    }
    // Reached only for a kind outside the enum; the field then reads as null.
    return {};
}

// Builds a ResultTable from the execute stream: one JSON array per line (the column names, then
// the rows) and a closing {"rows":N}. Complete lines are parsed in batches while the rest arrives.
class TableStreamParser {
public:
    TableStreamParser() : m_table(std::make_unique<ResultTable>()) {}

    // Buffers the chunk and parses only once at least 1 MiB has gathered, so small chunks are not
    // parsed one by one. Returning false makes the HTTP content receiver stop reading.
    bool feed(const char* data, size_t n)
    {
        if (m_failed)
            return false;
        append(data, n);
        if (m_used >= kBatchBytes)
            return parseCompleteLines();
        return true;
    }

    // The table when the stream closed with a matching row count; nullptr otherwise.
    ResultTablePtr finish()
    {
        // Parses whatever complete lines are still buffered once the body has ended.
        if (!m_failed && !m_complete)
            parseCompleteLines();
        // A non-zero m_used here means bytes after the last newline, which is an unfinished line,
        // so the table is refused.
        if (m_failed || !m_complete || m_used != 0)
            return nullptr;
        m_table->squeeze();
        return std::move(m_table);
    }

private:
    static constexpr size_t kBatchBytes = 1 << 20;

    void append(const char* data, size_t n)
    {
        // simdjson reads up to SIMDJSON_PADDING bytes past the data, so the buffer always keeps
        // that much room beyond m_used. Growth at least doubles the buffer, which keeps the cost
        // of appending amortised.
        if (m_buffer.size() < m_used + n + simdjson::SIMDJSON_PADDING)
            m_buffer.resize(std::max(m_buffer.size() * 2, m_used + n + simdjson::SIMDJSON_PADDING));
        std::memcpy(m_buffer.data() + m_used, data, n);
        m_used += n;
    }

    // Sticky: once set, feed and finish refuse everything that follows.
    bool fail()
    {
        m_failed = true;
        return false;
    }

    bool parseCompleteLines()
    {
        // Steps back to just after the last newline, so only whole lines reach the parser and a
        // partial last line waits for the next chunk.
        size_t end = m_used;
        while (end > 0 && m_buffer[end - 1] != '\n')
            --end;
        // No newline yet: keep buffering, unless 64 MiB have gathered without one.
        if (end == 0)
            return m_used < (64u << 20) || fail(); // a single line past 64 MiB is not a row
        // appendCell throws std::length_error at the table's byte limit; that, like any other
        // exception, ends the stream as a failure.
        try {
            if (!parseLines(m_buffer.data(), end))
                return fail();
        } catch (const std::exception&) {
            return fail();
        }
        // Moves the unfinished tail to the front; the following resize keeps the padding room
        // after it.
        std::memmove(m_buffer.data(), m_buffer.data() + end, m_used - end);
        m_used -= end;
        return true;
    }

    bool parseLines(const char* data, size_t len)
    {
        simdjson::ondemand::document_stream stream;
        // simdjson cannot parse a document larger than the batch size, so the batch is made at
        // least as large as the chunk and any single line fits.
        if (m_parser.iterate_many(data, len, std::max<size_t>(len, kBatchBytes)).get(stream))
            return false;
        for (auto doc : stream) {
            if (m_complete)
                return false; // nothing may follow the closing line
            if (doc.error())
                return false;
            simdjson::ondemand::document_reference d = doc.value_unsafe();
            simdjson::ondemand::json_type type;
            if (d.type().get(type))
                return false;
            if (type == simdjson::ondemand::json_type::object) {
                // The closing line: {"rows":N} after success, {"error":...} after a failure.
                int64_t rows = -1;
                // The closing object must follow the header and name exactly the number of rows
                // already read. An {"error":...} line has no "rows" field, so it fails here.
                if (!m_header || d.find_field("rows").get_int64().get(rows) || rows != m_table->rowCount())
                    return false;
                m_complete = true;
                continue;
            }
            simdjson::ondemand::array row;
            if (type != simdjson::ondemand::json_type::array || d.get_array().get(row))
                return false;
            // The first array holds the column names and must be all strings.
            if (!m_header) {
                std::vector<std::string> names;
                for (auto cell : row) {
                    std::string_view s;
                    if (cell.get_string().get(s))
                        return false;
                    names.emplace_back(s);
                }
                m_table->setColumns(std::move(names));
                m_header = true;
                continue;
            }
            // beginRow records where the row's first cell will sit, so it must come before the
            // row's cells are appended.
            m_table->beginRow();
            int cells = 0;
            for (auto cell : row) {
                bool isNull = false;
                if (cell.is_null().get(isNull))
                    return false;
                if (isNull) {
                    m_table->appendCell({}, true);
                } else {
                    std::string_view s;
                    if (cell.get_string().get(s))
                        return false;
                    m_table->appendCell(s);
                }
                ++cells;
            }
            // A row with more or fewer cells than there are columns ends the parse as a failure.
            if (cells != m_table->columnCount())
                return false;
        }
        // Each chunk ends at a newline, so bytes left over from an unfinished document mean the
        // line was malformed.
        return stream.truncated_bytes() == 0;
    }

    simdjson::ondemand::parser m_parser;
    std::vector<char> m_buffer;
    size_t m_used = 0;
    ResultTablePtr m_table;
    bool m_header = false;
    bool m_complete = false;
    bool m_failed = false;
};

} // namespace

// Empty sessionId means signed out. sessionKey signs requests, and counter is the number carried
// by the last signed request.
struct RegistryClient::Impl {
    const RegistryModel& model;
    httplib::Client http;
    QByteArray sessionId;
    QByteArray sessionKey;
    quint64 counter = 0;
    int lastStatus = 0;

    Impl(const RegistryModel& m, const QString& address, int port, Timeouts t)
        : model(m), http(address.toStdString(), port)
    {
        // Keep-alive lets the sign-in steps and the later signed calls reuse one connection.
        http.set_keep_alive(true);
        http.set_connection_timeout(std::chrono::milliseconds(t.connectMs));
        http.set_read_timeout(std::chrono::milliseconds(t.receiveMs));
        http.set_write_timeout(std::chrono::milliseconds(t.sendMs));
    }

    // Returns no headers while signed out, which is how auth/start, auth/finish and a request
    // without a session go unsigned. The signed text for the third signed POST to /root/execute is
    // "POST\n/root/execute\n3\n" followed by the hex SHA-256 of the exact body bytes sent.
    httplib::Headers headers(const std::string& method, const std::string& path, const std::string& body)
    {
        httplib::Headers h;
        if (sessionId.isEmpty())
            return h;
        // Pre-increment: the first request after sign-in carries 1, and no counter value is reused
        // within a session.
        const quint64 n = ++counter;
        const QByteArray signing = QByteArray::fromStdString(method) + '\n' + QByteArray::fromStdString(path) + '\n' +
                                   QByteArray::number(n) + '\n' + sha256(QByteArray::fromStdString(body)).toHex();
        h.emplace("X-Session", sessionId.toStdString());
        h.emplace("X-Counter", std::to_string(n));
        h.emplace("X-Signature", hmac(sessionKey, signing).toHex().toStdString());
        return h;
    }

    // POSTs a JSON object; the answer's status and object (empty when not JSON).
    int post(const std::string& path, const QJsonObject& body, QJsonObject* answer)
    {
        const std::string text = QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString();
        auto res = http.Post(path.c_str(), headers("POST", path, text), text, "application/json");
        lastStatus = res ? res->status : 0;
        if (!res)
            return 0;
        if (answer) {
            QJsonParseError err;
            const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(res->body), &err);
            *answer = err.error == QJsonParseError::NoError && doc.isObject() ? doc.object() : QJsonObject();
        }
        return res->status;
    }

    // Each field is keyed by its name. A field index past the record's values reads as an invalid
    // QVariant and is sent as null.
    QJsonObject recordValues(const Record& rec) const
    {
        QJsonObject values;
        const TableDef& t = rec.table();
        for (int i = 0; i < t.fields.size(); ++i)
            values.insert(t.fields[i].name, toJson(rec.values().value(i), t.fields[i].kind));
        return values;
    }

    // Rejects an answer without a positive numeric ID before touching any field, so a failed find
    // leaves the fields as they were. Fields missing from the answer become null.
    bool fillRecord(const QJsonObject& row, Record& rec) const
    {
        const QJsonValue id = row.value(QStringLiteral("ID"));
        if (!id.isDouble() || id.toDouble() <= 0)
            return false;
        const TableDef& t = rec.table();
        for (int i = 0; i < t.fields.size(); ++i)
            rec.values()[i] = fromJson(row.value(t.fields[i].name), t.fields[i].kind);
        rec.ID = qint64(id.toDouble());
        return true;
    }

    // Any failure, whether a status other than 200, no answer or a bad ID, only zeroes rec.ID.
    bool find(const QString& condition, const QJsonArray& params, Record& rec)
    {
        QJsonObject answer;
        const std::string path = "/root/" + rec.table().name.toStdString() + "/find";
        const int status =
            post(path, {{QStringLiteral("where"), condition}, {QStringLiteral("params"), params}}, &answer);
        if (status == 200 && fillRecord(answer, rec))
            return true;
        rec.ID = 0;
        return false;
    }
};

// A port text that is not a number converts to 0.
RegistryClient::RegistryClient(const RegistryModel& model, const QString& address, const QString& port,
                               Timeouts timeouts)
    : d(std::make_unique<Impl>(model, address, port.toInt(), timeouts))
{}

RegistryClient::RegistryClient(const RegistryModel& model, const QString& address, const QString& port)
    : RegistryClient(model, address, port, Timeouts())
{}

RegistryClient::~RegistryClient() = default;

const RegistryModel& RegistryClient::model() const
{
    return d->model;
}

// Unsigned GET; it only checks that "time" is a string and does not use its value.
bool RegistryClient::TimeSynchronize()
{
    auto res = d->http.Get("/root/timestamp");
    d->lastStatus = res ? res->status : 0;
    if (!res || res->status != 200)
        return false;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(res->body));
    return doc.isObject() && doc.object().value(QStringLiteral("time")).isString();
}

// Follows SCRAM-SHA-256: a first message with a fresh nonce, the proof derived from the password,
// then a check of the server's signature. Any failed step leaves the client signed out, because
// the old session was closed first.
bool RegistryClient::SetUser(const QString& login, const QString& password)
{
    SessionClose(); // a new sign-in replaces the session, whatever its outcome

    const QByteArray clientNonce = randomNonce();
    // The client-first-bare is kept without its "n,," header because it is what the auth message
    // is built from; the header is sent in front of it only.
    const QByteArray clientFirstBare = "n=" + saslName(login) + ",r=" + clientNonce;
    QJsonObject first;
    if (d->post("/root/auth/start", {{QStringLiteral("message"), QString::fromUtf8("n,," + clientFirstBare)}},
                &first) != 200)
        return false;
    const QByteArray serverFirst = first.value(QStringLiteral("message")).toString().toUtf8();
    const QString exchange = first.value(QStringLiteral("exchange")).toString();
    const QByteArray nonce = attribute(serverFirst, 'r');
    const QByteArray salt = QByteArray::fromBase64(attribute(serverFirst, 's'));
    bool ok = false;
    const int iterations = attribute(serverFirst, 'i').toInt(&ok);
    // The server's nonce must extend the client's own nonce with at least one byte. The iteration
    // count must lie within the bounds above, and an exchange id is needed to link the finish
    // step.
    if (!ok || iterations < kMinIterations || iterations > kMaxIterations || salt.isEmpty() ||
        !nonce.startsWith(clientNonce) || nonce.size() <= clientNonce.size() || exchange.isEmpty())
        return false;

    // The password is NFKC-normalised before PBKDF2 so that equivalent Unicode spellings derive
    // the same 32-byte key.
    const QByteArray salted = QPasswordDigestor::deriveKeyPbkdf2(
        QCryptographicHash::Sha256, password.normalized(QString::NormalizationForm_KC).toUtf8(), salt, iterations, 32);
    const QByteArray clientKey = hmac(salted, "Client Key");
    const QByteArray storedKey = sha256(clientKey);
    const QByteArray withoutProof = "c=biws,r=" + nonce;
    const QByteArray authMessage = clientFirstBare + ',' + serverFirst + ',' + withoutProof;
    // The proof is ClientKey XOR HMAC(StoredKey, AuthMessage), so the password itself never leaves
    // the client.
    const QByteArray proof = xorBytes(clientKey, hmac(storedKey, authMessage));

    QJsonObject last;
    if (d->post("/root/auth/finish",
                {{QStringLiteral("exchange"), exchange},
                 {QStringLiteral("message"), QString::fromLatin1(withoutProof + ",p=" + proof.toBase64())}},
                &last) != 200)
        return false;
    // The server proves it holds the verifier too; a stranger answering "yes" is refused.
    const QByteArray serverSignature = hmac(hmac(salted, "Server Key"), authMessage);
    const QByteArray session = last.value(QStringLiteral("session")).toString().toLatin1();
    if (last.value(QStringLiteral("message")).toString().toLatin1() != "v=" + serverSignature.toBase64() ||
        session.isEmpty())
        return false;
    d->sessionId = session;
    // The signing key is derived locally from storedKey and the whole exchange and is never sent.
    // Resetting counter makes the first signed request carry 1.
    d->sessionKey = hmac(storedKey, "session key\n" + authMessage);
    d->counter = 0;
    return true;
}

// The sign-out is posted while sessionId is still set, so it goes out signed. Its result is
// ignored, and local state is cleared either way.
void RegistryClient::SessionClose()
{
    if (d->sessionId.isEmpty())
        return;
    d->post("/root/auth/signout", {}, nullptr);
    d->sessionId.clear();
    d->sessionKey.clear();
    d->counter = 0;
}

bool RegistryClient::hasSession() const
{
    return !d->sessionId.isEmpty();
}

bool RegistryClient::Retrieve(const QString& condition, const QVariantList& values, Record& rec)
{
    QJsonArray params;
    for (const QVariant& v : values)
        params.append(paramToJson(v));
    return d->find(condition, params, rec);
}

bool RegistryClient::Retrieve(const QString& condition, Record& rec)
{
    return d->find(condition, {}, rec);
}

// Only status 201 counts as added. The ID must be a whole number of at least 1, so 12.5, 0 or a
// missing ID all give 0.
qint64 RegistryClient::Add(const Record& rec)
{
    QJsonObject answer;
    const std::string path = "/root/" + rec.table().name.toStdString() + "/add";
    if (d->post(path, {{QStringLiteral("values"), d->recordValues(rec)}}, &answer) != 201)
        return 0;
    const double id = answer.value(QStringLiteral("ID")).toDouble();
    return id >= 1 && id == double(qint64(id)) ? qint64(id) : 0;
}

// A record without a positive ID is refused before any request is made.
bool RegistryClient::Update(const Record& rec)
{
    if (rec.ID <= 0)
        return false;
    const std::string path = "/root/" + rec.table().name.toStdString() + "/update";
    return d->post(path, {{QStringLiteral("ID"), double(rec.ID)}, {QStringLiteral("values"), d->recordValues(rec)}},
                   nullptr) == 200;
}

// Builds the request by hand so the body can be streamed into the parser instead of being held
// whole. The signature covers exactly req.body, and Content-Type is added after signing, so it is
// not part of the signature.
ResultTablePtr RegistryClient::ExecuteList(const QString& sql)
{
    const std::string path = "/root/execute";
    httplib::Request req;
    req.method = "POST";
    req.path = path;
    req.body = QJsonDocument(QJsonObject{{QStringLiteral("sql"), sql}}).toJson(QJsonDocument::Compact).toStdString();
    req.headers = d->headers(req.method, path, req.body);
    req.headers.emplace("Content-Type", "application/json");

    int status = 0;
    TableStreamParser parser;
    // Sees the status before any body bytes arrive; returning false for a status other than 200
    // stops the download at once.
    req.response_handler = [&](const httplib::Response& r) {
        status = r.status;
        return status == 200; // anything else is no table: stop reading
    };
    req.content_receiver = [&](const char* data, size_t n, uint64_t, uint64_t) { return parser.feed(data, n); };
    httplib::Response res;
    httplib::Error error = httplib::Error::Success;
    const bool sent = d->http.send(req, res, error);
    // status stays 0 when no response header arrived, which matches post's value for no answer.
    d->lastStatus = status;
    if (!sent || status != 200)
        return nullptr;
    return parser.finish();
}

int RegistryClient::lastStatus() const
{
    return d->lastStatus;
}

} // namespace velka
