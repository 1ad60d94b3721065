#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace velka::server {

// SCRAM-SHA-256 (RFC 5802, RFC 7677) as the server keeps and checks it. The stored form follows
// RFC 5803: "SCRAM-SHA-256$<iterations>:<salt>$<StoredKey>:<ServerKey>", all base64.
struct ScramVerifier {
    int iterations = 0;
    QByteArray salt;
    QByteArray storedKey;
    QByteArray serverKey;

    QString encode() const;
    static std::optional<ScramVerifier> decode(const QString& text);
    // Derives the verifier of a password; the password itself is not kept.
    static ScramVerifier derive(const QString& password, const QByteArray& salt, int iterations);
};

inline constexpr int kScramIterations = 10000;
inline constexpr int kScramMinIterations = 4096;

QByteArray Sha256(const QByteArray& data);
QByteArray HmacSha256(const QByteArray& key, const QByteArray& data);
// Passwords travel through SCRAM as UTF-8 of their NFKC form, on both sides.
QByteArray ScramPasswordBytes(const QString& password);
QByteArray RandomBytes(int count);
// Compares without leaking the position of the first difference through timing.
bool ConstantTimeEquals(const QByteArray& a, const QByteArray& b);

} // namespace velka::server
