#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace velka::test {

// The real registry-server on a free loopback port with a temporary database, for tests that need
// a server. Accounts "АДМИН" (administrator) and "АУДИТОР" (auditor) are ready with the passwords
// below; a seeded region is one option away.
//
//   ServerFixture server;
//   ASSERT_TRUE(server.start()) << server.error();
//   RegistryClient client(RegistryModel::instance(), server.address(), server.portText());
class ServerFixture {
public:
    struct Options {
        int seedPatients = 0;       // > 0: "registry-server seed --patients N" first (with its directory file)
        int seed = 1;               // --seed of the seeded region
        int timeLimitMs = 10000;    // serve --time-limit-ms
        int readTimeoutMs = 2000;   // serve --read-timeout-ms
        qint64 maxResultBytes = 0;  // serve --max-result-bytes, 0 = the server's default
        bool compress = false;      // serve --compress
        QStringList extraServeArgs; // anything else for serve
    };

    static inline const QString kAdminLogin = QStringLiteral("АДМИН");
    static inline const QString kAuditorLogin = QStringLiteral("АУДИТОР");
    static inline const QString kAdminPassword = QStringLiteral("admin-Пароль-1");
    static inline const QString kAuditorPassword = QStringLiteral("audit'or \"пароль\" 2");

    ServerFixture();
    ~ServerFixture();
    ServerFixture(const ServerFixture&) = delete;
    ServerFixture& operator=(const ServerFixture&) = delete;

    // Creates (or seeds) the database, adds the two accounts and starts serving. False with
    // error() filled when any step fails. After a seed, the two accounts get the passwords above
    // (the seed's own output stays in seedOutput()); their MO becomes 0.
    bool start(const Options& options);
    bool start() { return start(Options{}); }
    // Stops the server (SIGTERM, then kill after 10 s) and waits for it; the database stays until
    // destruction. Returns the server's exit code, -1 when it had to be killed or was not running.
    int stop();
    // Starts the server again on the same database (a new port).
    bool restart();
    bool running() const;

    QString address() const { return QStringLiteral("127.0.0.1"); }
    int port() const { return m_port; }
    QString portText() const { return QString::number(m_port); }
    QString databasePath() const;
    QString directoryPath() const; // the seeded directory database (only with seedPatients)
    QString error() const { return m_error; }
    QByteArray seedOutput() const { return m_seedOutput; } // what the seed command printed
    QString serverLog() const;                             // the access log so far

    // Runs registry-server with args and standard input; its exit code (-1 when it did not run).
    int run(const QStringList& args, const QByteArray& input = {}, QByteArray* out = nullptr,
            QByteArray* err = nullptr) const;
    // "registry-server user" on this database; the password goes through standard input.
    bool addUser(const QString& login, int role, const QString& password, qint64 mo = 0,
                 const QString& dateE = {}) const;
    // Runs the SQL on the database with SQLite directly (test set-up only, e.g. inserting rows).
    bool sql(const QString& statements) const;

    static QString binary();

private:
    bool startServing();

    QTemporaryDir m_dir;
    Options m_options;
    std::unique_ptr<QProcess> m_process;
    int m_port = 0;
    QString m_error;
    QByteArray m_seedOutput;
};

} // namespace velka::test
