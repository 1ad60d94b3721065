#include "ProtectedStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>

#include <qt6keychain/keychain.h>

namespace velka {

namespace {

const QString kService = QStringLiteral("velka");

// A profile of its own (the demo, the tests) names its file; it then never touches the keychain,
// so that what it reads does not depend on the desktop it runs on.
QString overrideFile()
{
    return qEnvironmentVariable("VELKA_SECRETS_FILE");
}

QString secretsFile()
{
    const QString path = overrideFile();
    if (!path.isEmpty())
        return path;
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/velka/secrets");
}

enum class Keychain { Done, NotFound, Unavailable, Refused };

// Runs a keychain job to its end on a local event loop: every caller here is synchronous.
Keychain runJob(QKeychain::Job& job)
{
    if (!QCoreApplication::instance())
        return Keychain::Unavailable;
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    bool finished = false;
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    job.start();
    if (!finished)
        loop.exec();
    switch (job.error()) {
    case QKeychain::NoError:
        return Keychain::Done;
    case QKeychain::EntryNotFound:
        return Keychain::NotFound;
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
    case QKeychain::OtherError:
        return Keychain::Unavailable;
    default: // the user or the system refused: no silent move to a weaker store
        return Keychain::Refused;
    }
}

// The file's secrets; ok is false when a file is there but cannot be read as ours, so that a
// store never writes over secrets it could not read.
QJsonObject readFile(bool* ok = nullptr)
{
    if (ok)
        *ok = true;
    QFile f(secretsFile());
    if (!f.exists())
        return {};
    const QJsonDocument doc = f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()) : QJsonDocument();
    if (!doc.isObject() && ok)
        *ok = false;
    return doc.object();
}

// Replaces the whole file at once; it is made readable by the owner only before any byte of it
// is written, and its folder is private when created here.
bool writeFile(const QJsonObject& secrets)
{
    const QString path = secretsFile();
    const QFileInfo info(path);
    QDir dir = info.absoluteDir();
    if (!dir.exists()) {
        if (!dir.mkpath(QStringLiteral(".")))
            return false;
        QFile::setPermissions(dir.absolutePath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    if (!f.setPermissions(QFile::ReadOwner | QFile::WriteOwner)) {
        f.cancelWriting();
        return false;
    }
    const QByteArray data = QJsonDocument(secrets).toJson(QJsonDocument::Indented);
    if (f.write(data) != data.size()) {
        f.cancelWriting();
        return false;
    }
    return f.commit();
}

QString readFromFile(const QString& name)
{
    return readFile().value(name).toString(QStringLiteral(""));
}

} // namespace

QString ReadSecret(const QString& name)
{
    if (overrideFile().isEmpty()) {
        QKeychain::ReadPasswordJob job(kService);
        job.setKey(name);
        if (runJob(job) == Keychain::Done)
            return job.textData();
    }
    // Not in the keychain, or no keychain here: a value stored while none ran is in the file.
    return readFromFile(name);
}

bool StoreSecret(const QString& name, const QString& value)
{
    if (overrideFile().isEmpty()) {
        QKeychain::WritePasswordJob job(kService);
        job.setKey(name);
        job.setTextData(value);
        switch (runJob(job)) {
        case Keychain::Done: {
            // An older copy in the file would only be a second place to leak from.
            bool ok = false;
            QJsonObject secrets = readFile(&ok);
            if (ok && secrets.contains(name)) {
                secrets.remove(name);
                writeFile(secrets);
            }
            return true;
        }
        case Keychain::Refused:
            return false;
        case Keychain::NotFound:
        case Keychain::Unavailable:
            break;
        }
    }
    bool ok = false;
    QJsonObject secrets = readFile(&ok);
    if (!ok)
        return false;
    secrets.insert(name, value);
    return writeFile(secrets);
}

} // namespace velka
