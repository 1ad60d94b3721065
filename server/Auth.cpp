/*
 * Signs users in with the SCRAM message format of RFC 5802 over HMAC-SHA-256, then authenticates
 * each later request by signature. start checks the client-first message and stores a pending
 * exchange under a random id. finish consumes that exchange once, checks the client proof against
 * the stored key and opens a session, whose key both ends derive from the stored key and the auth
 * message. verify checks each signed request's HMAC with the session key and requires its counter
 * to rise. Exchanges and sessions are kept in maps guarded by m_mutex, capped in count and purged
 * by age.
 */
#include "Auth.h"

#include <QList>

#include <algorithm>

namespace velka::server {

namespace {

// A sign-in must be finished within this time after start.
constexpr auto kExchangeLifetime = std::chrono::seconds(60);
// A session expires after this much time without a verified request.
constexpr auto kSessionIdle = std::chrono::hours(12);
constexpr size_t kMaxExchanges = 10000;
constexpr size_t kMaxSessions = 10000;

// RFC 5802 attribute "x=value" from a comma-separated message; empty when absent.
QByteArray attribute(const QList<QByteArray>& parts, char name)
{
    for (const QByteArray& p : parts)
        if (p.size() >= 2 && p[0] == name && p[1] == '=')
            return p.mid(2);
    return {};
}

// saslname: "=2C" and "=3D" stand for "," and "="; any other "=" is malformed.
std::optional<QByteArray> decodeSaslName(const QByteArray& s)
{
    // For example, "a=2Cb" gives "a,b". An "=" followed by anything else, or too close to the end,
    // rejects the whole name.
    QByteArray out;
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] != '=') {
            out += s[i];
            continue;
        }
        const QByteArray code = s.mid(i + 1, 2);
        if (code == "2C")
            out += ',';
        else if (code == "3D")
            out += '=';
        else
            return std::nullopt;
        i += 2;
    }
    return out;
}

bool printableNonce(const QByteArray& n)
{
    // 16 to 256 characters of printable ASCII without a comma.
    return n.size() >= 16 && n.size() <= 256 &&
           std::all_of(n.begin(), n.end(), [](char c) { return c >= 0x21 && c <= 0x7e && c != ','; });
}

// The result has a's length, and b must be at least as long; here both are 32-byte digests.
QByteArray xorBytes(const QByteArray& a, const QByteArray& b)
{
    QByteArray out(a.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < a.size(); ++i)
        out[i] = char(a[i] ^ b[i]);
    return out;
}

} // namespace

Authenticator::Authenticator(QByteArray serverSecret) : m_secret(std::move(serverSecret))
{}

QByteArray Authenticator::SigningString(const std::string& method, const std::string& target, quint64 counter,
                                        const std::string& body)
{
    // Four lines: method, target, counter in decimal and the lowercase hex SHA-256 of the body.
    // For example, "GET\n/x\n5\n" followed by 64 hex characters.
    return QByteArray::fromStdString(method) + '\n' + QByteArray::fromStdString(target) + '\n' +
           QByteArray::number(counter) + '\n' + Sha256(QByteArray::fromStdString(body)).toHex();
}

void Authenticator::purgeLocked(Clock::time_point now)
{
    // The caller must hold m_mutex.
    std::erase_if(m_exchanges, [&](const auto& e) { return now - e.second.created > kExchangeLifetime; });
    std::erase_if(m_sessions, [&](const auto& s) { return now - s.second.lastUsed > kSessionIdle; });
}

bool Authenticator::start(const QByteArray& clientFirst, const Lookup& lookup, QByteArray* exchangeId,
                          QByteArray* serverFirst, QString* error)
{
    // gs2 header "n,," only: no channel binding, no authorisation identity.
    if (!clientFirst.startsWith("n,,")) {
        *error = QStringLiteral("the client-first message must start with \"n,,\"");
        return false;
    }
    const QByteArray bare = clientFirst.mid(3);
    const QList<QByteArray> parts = bare.split(',');
    const auto name = decodeSaslName(attribute(parts, 'n'));
    const QByteArray clientNonce = attribute(parts, 'r');
    // The name must come first and the nonce second, as in the RFC's message order. An empty or
    // undecodable name is refused.
    if (parts.size() < 2 || !parts[0].startsWith("n=") || !parts[1].startsWith("r=") || !name || name->isEmpty() ||
        !printableNonce(clientNonce)) {
        *error = QStringLiteral("malformed client-first message");
        return false;
    }
    const QString login = QString::fromUtf8(*name);

    Exchange ex;
    ex.clientFirstBare = bare;
    ex.created = Clock::now();
    // An account without a verifier is treated as unknown.
    if (auto row = lookup(login); row && row->verifier) {
        ex.account = *row;
        ex.known = true;
    }
    QByteArray salt;
    int iterations = kScramIterations;
    if (ex.known) {
        salt = ex.account.verifier->salt;
        iterations = ex.account.verifier->iterations;
    } else {
        // An unknown login gets a salt derived from the server secret and the name, so repeated
        // attempts with the same name see the same salt. The reply has the same form as for a real
        // account.
        salt = HmacSha256(m_secret, "mock salt\n" + name.value()).left(16);
    }
    // The server nonce extends the client's with 18 random bytes, which is 24 base64 characters
    // with no padding.
    ex.nonce = clientNonce + RandomBytes(18).toBase64();
    ex.serverFirst = "r=" + ex.nonce + ",s=" + salt.toBase64() + ",i=" + QByteArray::number(iterations);
    *serverFirst = ex.serverFirst;
    *exchangeId = RandomBytes(16).toHex();

    std::lock_guard lock(m_mutex);
    purgeLocked(ex.created);
    // The capacity check runs after expired exchanges are purged, so only live exchanges count.
    if (m_exchanges.size() >= kMaxExchanges) {
        *error = QStringLiteral("too many sign-ins in progress");
        return false;
    }
    m_exchanges.emplace(exchangeId->toStdString(), std::move(ex));
    return true;
}

// Every refusal leaves the same generic error, whatever the cause, and the error is cleared only
// on success.
std::optional<Authenticator::Opened> Authenticator::finish(const QByteArray& exchangeId, const QByteArray& clientFinal,
                                                           QString* error)
{
    *error = QStringLiteral("sign-in refused");
    Exchange ex;
    {
        std::lock_guard lock(m_mutex);
        purgeLocked(Clock::now());
        auto it = m_exchanges.find(exchangeId.toStdString());
        if (it == m_exchanges.end())
            return std::nullopt;
        // The exchange is removed before any check, so each exchange allows exactly one
        // client-final message, whether it passes or fails.
        ex = std::move(it->second);
        m_exchanges.erase(it); // one try per exchange
    }
    // The proof is the last attribute. The text before it is the client-final-without-proof part
    // of the auth message.
    const qsizetype proofAt = clientFinal.lastIndexOf(",p=");
    if (proofAt < 0)
        return std::nullopt;
    const QByteArray withoutProof = clientFinal.left(proofAt);
    const QList<QByteArray> parts = withoutProof.split(',');
    // c must be "biws", the base64 of the "n,," header accepted by start. r must be the combined
    // nonce sent in server-first.
    if (attribute(parts, 'c') != "biws" || attribute(parts, 'r') != ex.nonce)
        return std::nullopt;
    const auto proof =
        QByteArray::fromBase64Encoding(clientFinal.mid(proofAt + 3), QByteArray::AbortOnBase64DecodingErrors);
    // The unknown-account and closed-account checks come only after parsing, so those cases are
    // refused the same way as a wrong proof.
    if (!proof || proof.decoded.size() != 32 || !ex.known || ex.account.closed)
        return std::nullopt;

    const ScramVerifier& v = *ex.account.verifier;
    const QByteArray authMessage = ex.clientFirstBare + ',' + ex.serverFirst + ',' + withoutProof;
    // ClientKey is the proof XOR HMAC(StoredKey, AuthMessage), and it is accepted only when its
    // SHA-256 equals StoredKey.
    const QByteArray clientKey = xorBytes(*proof, HmacSha256(v.storedKey, authMessage));
    if (!ConstantTimeEquals(Sha256(clientKey), v.storedKey))
        return std::nullopt;

    Opened opened;
    opened.serverFinal = "v=" + HmacSha256(v.serverKey, authMessage).toBase64();
    opened.sessionId = RandomBytes(16).toHex();
    opened.user = {ex.account.id, ex.account.login, ex.account.role, ex.account.mo};
    Session s;
    s.info = opened.user;
    // Known to both ends, never sent: only a holder of StoredKey who saw this exchange has it.
    s.key = HmacSha256(v.storedKey, "session key\n" + authMessage);
    s.lastUsed = Clock::now();
    {
        std::lock_guard lock(m_mutex);
        if (m_sessions.size() >= kMaxSessions) {
            // At capacity, the least recently used session is dropped to make room.
            auto oldest = std::min_element(m_sessions.begin(), m_sessions.end(), [](const auto& a, const auto& b) {
                return a.second.lastUsed < b.second.lastUsed;
            });
            m_sessions.erase(oldest);
        }
        m_sessions.emplace(opened.sessionId.toStdString(), std::move(s));
    }
    error->clear();
    return opened;
}

bool Authenticator::signOut(const QByteArray& sessionId)
{
    std::lock_guard lock(m_mutex);
    return m_sessions.erase(sessionId.toStdString()) > 0;
}

Authenticator::Verdict Authenticator::verify(const std::string& method, const std::string& target,
                                             const std::string& session, const std::string& counter,
                                             const std::string& signature, const std::string& body, SessionInfo* info,
                                             QString* why)
{
    // A request with none of the three headers is anonymous, and the caller decides what it may
    // do. A request with only some of them is refused.
    if (session.empty() && counter.empty() && signature.empty())
        return Verdict::Anonymous;
    auto refuse = [&](const char* message) {
        *why = QString::fromLatin1(message);
        return Verdict::Refused;
    };
    if (session.empty() || counter.empty() || signature.empty())
        return refuse("a signed request needs the session, counter and signature headers");
    // At most 19 digits always fit in quint64, so stoull cannot overflow. The empty case was
    // refused above.
    if (counter.size() > 19 ||
        !std::all_of(counter.begin(), counter.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return refuse("malformed counter");
    const quint64 n = std::stoull(counter);
    const QByteArray sig = QByteArray::fromHex(QByteArray::fromStdString(signature));

    std::lock_guard lock(m_mutex);
    auto it = m_sessions.find(session);
    const auto now = Clock::now();
    // Expiry is checked here because no purge runs in verify; an expired session stays in the map
    // until the next purge.
    if (it == m_sessions.end() || now - it->second.lastUsed > kSessionIdle)
        return refuse("no such session");
    Session& s = it->second;
    const QByteArray expected = HmacSha256(s.key, SigningString(method, target, n, body));
    if (!ConstantTimeEquals(expected, sig))
        return refuse("bad signature");
    // The counter is checked after the signature, so only a correctly signed request can advance
    // it. Gaps are allowed: after 7, a counter of 8 or 20 passes, while 7 or 5 is refused.
    if (n <= s.lastCounter)
        return refuse("replayed request");
    s.lastCounter = n;
    s.lastUsed = now;
    *info = s.info;
    return Verdict::Signed;
}

} // namespace velka::server
