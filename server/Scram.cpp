/*
 * Supplies the SCRAM-SHA-256 hash, HMAC, random-byte and comparison helpers and the stored
 * verifier. derive stretches the NFKC-normalised password with PBKDF2-HMAC-SHA-256 into a 32-byte
 * salted key, from which StoredKey and ServerKey are taken. encode writes the verifier as dollar-
 * and colon-separated base64 text, and decode parses it back, refusing any malformed or weak
 * record.
 */
#include "Scram.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QStringList>

namespace velka::server {

QByteArray Sha256(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
}

QByteArray HmacSha256(const QByteArray& key, const QByteArray& data)
{
    // QMessageAuthenticationCode::hash takes the message first and the key second, the reverse of
    // this function's parameters.
    return QMessageAuthenticationCode::hash(data, key, QCryptographicHash::Sha256);
}

QByteArray ScramPasswordBytes(const QString& password)
{
    return password.normalized(QString::NormalizationForm_KC).toUtf8();
}

QByteArray RandomBytes(int count)
{
    QByteArray out(count, Qt::Uninitialized);
    // Whole 32-bit words fill the first count / 4 * 4 bytes and the loop fills the rest one byte
    // at a time: for count 18, words give bytes 0-15 and bounded(256) gives 16 and 17.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(out.data()), count / 4);
    for (int i = count / 4 * 4; i < count; ++i)
        out[i] = char(QRandomGenerator::system()->bounded(256));
    return out;
}

bool ConstantTimeEquals(const QByteArray& a, const QByteArray& b)
{
    // Only a length difference shows in time; for equal lengths every byte pair is XORed into
    // diff, so one mismatch anywhere leaves it nonzero.
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

ScramVerifier ScramVerifier::derive(const QString& password, const QByteArray& salt, int iterations)
{
    const QByteArray salted = QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256,
                                                                 ScramPasswordBytes(password), salt, iterations, 32);
    ScramVerifier v;
    v.iterations = iterations;
    v.salt = salt;
    v.storedKey = Sha256(HmacSha256(salted, "Client Key"));
    v.serverKey = HmacSha256(salted, "Server Key");
    return v;
}

QString ScramVerifier::encode() const
{
    return QStringLiteral("SCRAM-SHA-256$%1:%2$%3:%4")
        .arg(iterations)
        .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(storedKey.toBase64()),
             QString::fromLatin1(serverKey.toBase64()));
}

std::optional<ScramVerifier> ScramVerifier::decode(const QString& text)
{
    const QStringList parts = text.split(u'$');
    if (parts.size() != 3 || parts[0] != QLatin1String("SCRAM-SHA-256"))
        return std::nullopt;
    const QStringList params = parts[1].split(u':');
    const QStringList keys = parts[2].split(u':');
    if (params.size() != 2 || keys.size() != 2)
        return std::nullopt;
    bool ok = false;
    ScramVerifier v;
    v.iterations = params[0].toInt(&ok);
    const auto strict = QByteArray::AbortOnBase64DecodingErrors;
    const auto salt = QByteArray::fromBase64Encoding(params[1].toLatin1(), strict);
    const auto stored = QByteArray::fromBase64Encoding(keys[0].toLatin1(), strict);
    const auto server = QByteArray::fromBase64Encoding(keys[1].toLatin1(), strict);
    // An unparsable count, a base64 error, fewer than kScramMinIterations rounds, a key not 32
    // bytes long or an empty salt refuses the whole record.
    if (!ok || v.iterations < kScramMinIterations || !salt || !stored || !server || stored.decoded.size() != 32 ||
        server.decoded.size() != 32 || salt.decoded.isEmpty())
        return std::nullopt;
    v.salt = *salt;
    v.storedKey = *stored;
    v.serverKey = *server;
    return v;
}

} // namespace velka::server
