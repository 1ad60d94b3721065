#pragma once

#include "Scram.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace velka::server {

// The part of a User row that the sign-in needs.
struct AccountRow {
    qint64 id = 0;
    QString login;
    int role = 0;
    qint64 mo = 0;
    std::optional<ScramVerifier> verifier;
    bool closed = false; // DateE has passed
};

struct SessionInfo {
    qint64 userId = 0;
    QString login;
    int role = 0;
    qint64 mo = 0;
};

// SCRAM-SHA-256 exchanges in flight and the open sessions with their request counters.
class Authenticator {
public:
    using Lookup = std::function<std::optional<AccountRow>(const QString& login)>;

    explicit Authenticator(QByteArray serverSecret);

    // First step: the client-first message in, the server-first message and an exchange id out.
    // An unknown login gets a salt derived from the server secret, so that the answer looks the
    // same as for a real account.
    bool start(const QByteArray& clientFirst, const Lookup& lookup, QByteArray* exchangeId, QByteArray* serverFirst,
               QString* error);

    struct Opened {
        QByteArray sessionId;
        QByteArray serverFinal;
        SessionInfo user;
    };
    // Second step: checks the proof of the client-final message and opens a session. Every
    // refusal looks alike.
    std::optional<Opened> finish(const QByteArray& exchangeId, const QByteArray& clientFinal, QString* error);

    bool signOut(const QByteArray& sessionId);

    enum class Verdict { Anonymous, Signed, Refused };
    // A request without session headers is anonymous; with them it must carry a counter above the
    // last one seen and a valid signature.
    Verdict verify(const std::string& method, const std::string& target, const std::string& session,
                   const std::string& counter, const std::string& signature, const std::string& body, SessionInfo* info,
                   QString* why);

    // The string a request's signature covers.
    static QByteArray SigningString(const std::string& method, const std::string& target, quint64 counter,
                                    const std::string& body);

private:
    using Clock = std::chrono::steady_clock;
    struct Exchange {
        AccountRow account;
        bool known = false;
        QByteArray clientFirstBare;
        QByteArray serverFirst;
        QByteArray nonce;
        Clock::time_point created;
    };
    struct Session {
        SessionInfo info;
        QByteArray key;
        quint64 lastCounter = 0;
        Clock::time_point lastUsed;
    };
    void purgeLocked(Clock::time_point now);

    QByteArray m_secret;
    std::mutex m_mutex;
    std::unordered_map<std::string, Exchange> m_exchanges;
    std::unordered_map<std::string, Session> m_sessions;
};

} // namespace velka::server
