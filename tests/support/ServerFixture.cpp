/*
 * Runs the registry-server program as child processes for tests. run() executes one command with
 * given standard input and collects its output and exit code. start() creates or seeds a database
 * in the temporary folder and adds the administrator and auditor through run(), then
 * startServing() launches the long-lived serve process and reads the port it prints. The serve
 * process's standard error is appended to server.log, which serverLog() reads back. stop() ends
 * the process and zeroes the port, and restart() serves the same database again.
 */
#include "ServerFixture.h"

#include <QDeadlineTimer>
#include <QFile>

#include <sqlite3.h>

namespace velka::test {

ServerFixture::ServerFixture() = default;

ServerFixture::~ServerFixture()
{
    // Stopping here means no serve process outlives the fixture, and it ends before QTemporaryDir
    // removes its folder.
    stop();
}

QString ServerFixture::binary()
{
    // The VELKA_BIN_DIR environment variable, when set, overrides the folder built in at compile
    // time.
    const QString fromEnv = qEnvironmentVariable("VELKA_BIN_DIR");
    return (fromEnv.isEmpty() ? QStringLiteral(VELKA_BIN_DIR) : fromEnv) + QStringLiteral("/registry-server");
}

QString ServerFixture::databasePath() const
{
    return m_dir.filePath(QStringLiteral("registry.db"));
}

QString ServerFixture::directoryPath() const
{
    return m_dir.filePath(QStringLiteral("directory.db"));
}

QString ServerFixture::serverLog() const
{
    QFile f(m_dir.filePath(QStringLiteral("server.log")));
    // A log that does not exist yet reads as an empty string.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

int ServerFixture::run(const QStringList& args, const QByteArray& input, QByteArray* out, QByteArray* err) const
{
    QProcess p;
    p.start(binary(), args);
    if (!p.waitForStarted(10000))
        return -1;
    p.write(input);
    // Closing standard input gives a command that reads a password line an end of input, so it
    // does not wait for more.
    p.closeWriteChannel();
    // A seed of a large region takes a while; nothing else does.
    if (!p.waitForFinished(600000)) {
        p.kill();
        // The killed process is waited for so it is reaped before returning.
        p.waitForFinished();
        return -1;
    }
    if (out)
        *out = p.readAllStandardOutput();
    if (err)
        *err = p.readAllStandardError();
    // A crash returns -1 rather than an exit code that would mean nothing.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

bool ServerFixture::addUser(const QString& login, int role, const QString& password, qint64 mo,
                            const QString& dateE) const
{
    QStringList args{
        QStringLiteral("user"),   QStringLiteral("--db"), databasePath(),         QStringLiteral("--login"), login,
        QStringLiteral("--role"), QString::number(role),  QStringLiteral("--mo"), QString::number(mo)};
    if (!dateE.isEmpty())
        args << QStringLiteral("--date-e") << dateE;
    // The password travels as one line on standard input, ending in '\n'. The expiry date is
    // passed only when it is given.
    return run(args, password.toUtf8() + '\n') == 0;
}

bool ServerFixture::sql(const QString& statements) const
{
    sqlite3* db = nullptr;
    // READWRITE without CREATE makes a missing database fail instead of producing an empty file.
    bool ok = sqlite3_open_v2(databasePath().toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
    if (ok) {
        // A lock held by another connection, such as the running server's, is waited for up to 5 s
        // rather than failing at once.
        sqlite3_busy_timeout(db, 5000);
        ok = sqlite3_exec(db, statements.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    // sqlite3_close accepts a null handle, and it also frees a handle that a failed open returned.
    sqlite3_close(db);
    return ok;
}

bool ServerFixture::start(const Options& options)
{
    // The options are kept, because restart() passes the same serve arguments through
    // startServing().
    m_options = options;
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    QByteArray err;
    if (options.seedPatients > 0) {
        const QStringList args{QStringLiteral("seed"),
                               QStringLiteral("--db"),
                               databasePath(),
                               QStringLiteral("--directory"),
                               directoryPath(),
                               QStringLiteral("--patients"),
                               QString::number(options.seedPatients),
                               QStringLiteral("--seed"),
                               QString::number(options.seed)};
        if (run(args, {}, &m_seedOutput, &err) != 0) {
            m_error = QStringLiteral("seed failed: ") + QString::fromUtf8(err);
            return false;
        }
    } else if (run({QStringLiteral("create"), QStringLiteral("--db"), databasePath()}, {}, nullptr, &err) != 0) {
        m_error = QStringLiteral("create failed: ") + QString::fromUtf8(err);
        return false;
    }
    // This runs after both create and seed, so the two fixed passwords hold either way.
    if (!addUser(kAdminLogin, 2, kAdminPassword) || !addUser(kAuditorLogin, 3, kAuditorPassword)) {
        m_error = QStringLiteral("the accounts could not be added");
        return false;
    }
    return startServing();
}

bool ServerFixture::startServing()
{
    // Each start makes a new process. Its standard error is appended, so the log of earlier runs
    // stays in server.log across restarts.
    m_process = std::make_unique<QProcess>();
    m_process->setStandardErrorFile(m_dir.filePath(QStringLiteral("server.log")), QIODevice::Append);
    // Port 0 leaves the choice to the server, and the real port is read from its first output line
    // below.
    QStringList args{QStringLiteral("serve"),
                     QStringLiteral("--db"),
                     databasePath(),
                     QStringLiteral("--address"),
                     address(),
                     QStringLiteral("--port"),
                     QStringLiteral("0"),
                     QStringLiteral("--threads"),
                     QStringLiteral("4"),
                     QStringLiteral("--time-limit-ms"),
                     QString::number(m_options.timeLimitMs),
                     QStringLiteral("--read-timeout-ms"),
                     QString::number(m_options.readTimeoutMs)};
    if (m_options.maxResultBytes > 0)
        args << QStringLiteral("--max-result-bytes") << QString::number(m_options.maxResultBytes);
    if (m_options.compress)
        args << QStringLiteral("--compress");
    args << m_options.extraServeArgs;
    m_process->start(binary(), args);
    if (!m_process->waitForStarted(10000)) {
        m_error = QStringLiteral("cannot run ") + binary();
        return false;
    }
    // The server prints "listening on ADDRESS:PORT" once it accepts connections.
    QByteArray out;
    QDeadlineTimer deadline(15000);
    // The loop stops at the first full line, at the 15 s deadline, or when the process exits. max
    // keeps the wait at least 1 ms once little time is left.
    while (!out.contains('\n') && !deadline.hasExpired() && m_process->state() == QProcess::Running) {
        m_process->waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
        out += m_process->readAllStandardOutput();
    }
    const QByteArray line = out.left(out.indexOf('\n')).trimmed();
    const qsizetype colon = line.lastIndexOf(':');
    m_port = line.startsWith("listening on ") && colon > 0 ? line.mid(colon + 1).toInt() : 0;
    if (m_port <= 0) {
        m_error = QStringLiteral("the server did not start: ") + serverLog();
        // stop() kills a server that started but printed no port, so it is not left running.
        stop();
        return false;
    }
    return true;
}

bool ServerFixture::restart()
{
    stop();
    return startServing();
}

bool ServerFixture::running() const
{
    return m_process && m_process->state() == QProcess::Running;
}

int ServerFixture::stop()
{
    // A fixture that never served returns -1 without touching anything.
    if (!m_process)
        return -1;
    int code = -1;
    if (m_process->state() != QProcess::NotRunning) {
        // SIGTERM comes first, and the exit code is kept only for a normal exit within 10 s.
        // Otherwise the process is killed and -1 is returned.
        m_process->terminate();
        if (m_process->waitForFinished(10000) && m_process->exitStatus() == QProcess::NormalExit) {
            code = m_process->exitCode();
        } else {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }
    // After the reset running() is false, and the next startServing creates a new process.
    m_process.reset();
    m_port = 0;
    return code;
}

} // namespace velka::test
