// "registry-server seed": a deterministic demo region in the registry database and the embedded
// directory database, with the accounts that the client and its tests sign in with.
#include "Seed.h"
#include "SeedData.h"
#include "Snapshot.h"
#include "Storage.h"
#include "Users.h"

#include "Segments.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTextStream>

#include <cstdio>
#include <future>

namespace velka::server {

namespace {

using namespace seed;

const char* const kUsage =
    "usage: registry-server seed --db FILE --directory FILE [--patients N] [--seed S] [--passwords FILE]\n"
    "\n"
    "Writes a synthetic demo region: organisations, branches, districts and N patients (default 10000)\n"
    "into the registry database FILE (created when missing; it must hold no region yet), the embedded\n"
    "directory database for the same people (a new file), the accounts, a sign-in log and one\n"
    "statistics snapshot. The same S (default 1) gives the same region on the same day.\n"
    "\n"
    "The account passwords are generated, or read from --passwords FILE (lines key=value, the\n"
    "format this command prints). They are printed once on standard output as key=value lines,\n"
    "with dir_connection=sqlite:PATH for the client's protected store.\n";

// Defaults apply when an option is absent; parseOptions keeps patients within 0..100000000.
struct Options {
    QString db;
    QString directory;
    QString passwords;
    long long patients = 10000;
    uint64_t seed = 1;
};

// Exit codes: 2 for a usage error, 1 for a failure at run time, 0 for success or --help.
int usageError(const QString& message)
{
    std::fprintf(stderr, "registry-server seed: %s\n\n%s", qUtf8Printable(message), kUsage);
    return 2;
}

int failure(const QString& message)
{
    std::fprintf(stderr, "registry-server seed: %s\n", qUtf8Printable(message));
    return 1;
}

// No password is set here; SeedCommand fills each empty one from --passwords or generatePassword.
std::vector<Account> defaultAccounts()
{
    using D = DirectoryEntry;
    return {
        {"admin", "АДМИН", "Администратор регистра", urAdmin, false, false, false, D::None, {}},
        {"auditor", "АУДИТОР", "Аудитор регистра", urAuditor, false, false, false, D::Active, {}},
        {"dzo", "ДЗО", "Департамент здравоохранения", urAuditor, false, false, true, D::None, {}},
        {"kod", "КОД", "Контрольно-организационный отдел", urAuditor, false, false, true, D::None, {}},
        // For tests of the sign-in rules: an auditor whose account has an end date, an account of
        // an organisation, an auditor whose directory account is switched off, and one that the
        // directory does not know.
        {"closed", "ЗАКРЫТЫЙ", "Закрытая учетная запись", urAuditor, true, false, false, D::Active, {}},
        {"mo", "ВРАЧ", "Врач поликлиники", urMO, false, true, false, D::Active, {}},
        {"inactive", "СТАЖЕР", "Стажер отдела статистики", urAuditor, false, false, false, D::Inactive, {}},
        {"nodir", "ГОСТЬ", "Гость", urAuditor, false, false, false, D::None, {}},
    };
}

// The sign-in window forces upper case in both fields, so a generated password holds only what
// a user can type there: capitals and digits (24 letters and 8 digits give 100 bits in 20 places).
QString generatePassword()
{
    // sizeof minus one drops the terminating zero, so bounded draws uniformly from the 32
    // characters.
    static const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    QString out;
    for (int i = 0; i < 20; ++i)
        out += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(int(sizeof(alphabet) - 1))]);
    return out;
}

// Reads key=value lines into the accounts; unknown keys are refused so that a typing error does
// not silently give a generated password.
bool readPasswords(const QString& path, std::vector<Account>& accounts, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    QTextStream in(&file);
    int lineNo = 0;
    while (!in.atEnd()) {
        const QString line = in.readLine();
        ++lineNo;
        // Blank lines and lines starting with # (after trimming) are skipped.
        if (line.trimmed().isEmpty() || line.trimmed().startsWith(u'#'))
            continue;
        const qsizetype eq = line.indexOf(u'=');
        // indexOf gives -1 without "=" and 0 for a line such as "=X"; both are refused, so a key
        // is never empty.
        if (eq <= 0) {
            *error = QStringLiteral("%1 line %2: expected key=value").arg(path).arg(lineNo);
            return false;
        }
        const QString key = line.left(eq).trimmed();
        // The value is not trimmed, so spaces around a password are kept; a login is trimmed
        // below.
        const QString value = line.mid(eq + 1);
        if (key == u"dir_connection")
            continue; // the path of this run's directory decides it
        bool known = false;
        // A _login key of an account with loginFixed set matches nothing here and ends as an
        // unknown key.
        for (Account& a : accounts) {
            if (key == a.key + QStringLiteral("_password")) {
                if (value.isEmpty()) {
                    *error = QStringLiteral("%1 line %2: empty password").arg(path).arg(lineNo);
                    return false;
                }
                a.password = value;
                known = true;
            } else if (key == a.key + QStringLiteral("_login") && !a.loginFixed) {
                if (value.trimmed().isEmpty()) {
                    *error = QStringLiteral("%1 line %2: empty login").arg(path).arg(lineNo);
                    return false;
                }
                a.login = value.trimmed();
                known = true;
            }
        }
        if (!known) {
            *error = QStringLiteral("%1 line %2: unknown key %3").arg(path).arg(lineNo).arg(key);
            return false;
        }
    }
    return true;
}

int parseOptions(const QStringList& args, Options& o)
{
    QStringList rest = args;
    // The subcommand word is optional, so the options can come with or without it.
    if (!rest.isEmpty() && rest.first() == u"seed")
        rest.removeFirst();
    for (qsizetype i = 0; i < rest.size(); ++i) {
        const QString& a = rest[i];
        if (a == u"--help" || a == u"-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        // Consumes the next argument as the value by advancing i, so the outer loop skips it.
        auto value = [&](QString& out) {
            if (i + 1 >= rest.size())
                return false;
            out = rest[++i];
            return true;
        };
        QString v;
        if (a == u"--db" || a == u"--directory" || a == u"--passwords" || a == u"--patients" || a == u"--seed") {
            if (!value(v))
                return usageError(QStringLiteral("%1 needs a value").arg(a));
        } else {
            return usageError(QStringLiteral("unknown argument %1").arg(a));
        }
        bool ok = true;
        // A repeated option overwrites the earlier value.
        if (a == u"--db")
            o.db = v;
        else if (a == u"--directory")
            o.directory = v;
        else if (a == u"--passwords")
            o.passwords = v;
        else if (a == u"--patients")
            o.patients = v.toLongLong(&ok);
        else
            o.seed = v.toULongLong(&ok);
        // Checked after every option: "--seed abc" clears ok, and "--patients -5" parses but fails
        // the range.
        if (!ok || o.patients < 0 || o.patients > 100000000)
            return usageError(QStringLiteral("%1: not a valid number: %2").arg(a, v));
    }
    if (o.db.isEmpty() || o.directory.isEmpty())
        return usageError(QStringLiteral("--db and --directory are required"));
    // -1 tells SeedCommand to go on; any value of 0 or more is returned as the exit code.
    return -1;
}

long long countRows(sqlite3* db, const char* table)
{
    // Returns -1 when the table cannot be prepared or stepped, which run counts as not empty and
    // refuses.
    const std::string sql = std::string("SELECT count(*) FROM \"") + table + "\"";
    Statement count(db, sql);
    return count.ok() && count.step() ? count.columnInteger(0) : -1;
}

void removeDatabaseFiles(const QString& path)
{
    // SQLite may leave journal, WAL and shared-memory files beside the database; all are removed
    // with it.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(path + QLatin1String(suffix));
}

class Seeder {
public:
    Seeder(const Options& o, std::vector<Account> accounts) : m_options(o), m_accounts(std::move(accounts)) {}
    // Handles are closed before the files are removed; files are deleted only when run did not
    // finish and this run created them, so a registry that existed before is kept.
    ~Seeder()
    {
        if (m_directory)
            sqlite3_close(m_directory);
        if (m_registry)
            CloseDatabase(m_registry);
        if (!m_done) {
            if (m_createdRegistry)
                removeDatabaseFiles(m_options.db);
            if (m_createdDirectory)
                removeDatabaseFiles(m_options.directory);
        }
    }

    bool run(QString* error)
    {
        const QFileInfo dbInfo(m_options.db), dirInfo(m_options.directory);
        // Absolute paths catch the same file named two ways, such as "a.db" and "./a.db".
        if (dbInfo.absoluteFilePath() == dirInfo.absoluteFilePath()) {
            *error = QStringLiteral("the registry and the directory must be different files");
            return false;
        }
        if (dirInfo.exists()) {
            *error =
                QStringLiteral("the directory database %1 exists already; remove it first").arg(m_options.directory);
            return false;
        }
        // Taken before OpenDatabase, which creates the file, so the destructor knows whether the
        // file is this run's.
        m_createdRegistry = !dbInfo.exists();
        m_registry = OpenDatabase(m_options.db, true, error);
        if (!m_registry)
            return false;
        // Either table holding rows, or failing to count, means the registry already holds a
        // region.
        if (countRows(m_registry, "Reg") != 0 || countRows(m_registry, "MO") != 0) {
            *error = QStringLiteral("the registry database %1 holds a region already").arg(m_options.db);
            return false;
        }
        // Set before the open so that a file left by a failed open is still removed.
        m_createdDirectory = true;
        if (sqlite3_open_v2(m_options.directory.toUtf8().constData(), &m_directory,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
            *error = QStringLiteral("cannot create the directory database %1: %2")
                         .arg(m_options.directory, m_directory ? lastError(m_directory) : QString());
            return false;
        }

        // A large page cache: the inserts otherwise reread their own pages from the file.
        execute(m_registry, "PRAGMA cache_size = -131072", nullptr);
        // A negative cache_size counts KiB, so each connection may cache about 128 MiB.
        execute(m_directory, "PRAGMA cache_size = -131072", nullptr);

        // The world depends on today's date, which is why the same seed repeats only on the same
        // day.
        const World world = World::build(QDate::currentDate());
        // Organisations come first: writeAccounts looks up the first MO for the organisation's
        // account.
        if (!writeOrganisations(m_registry, world, error) || !writeAccounts(error))
            return false;

        // The two files are independent: the directory is written on a second thread while this
        // one writes the registry's patients; both replay the same people from the seed.
        QString directoryError;
        // The lambda captures by reference; get() below runs before any return, so world, the
        // accounts and directoryError outlive the thread.
        auto directory = std::async(std::launch::async, [&] {
            return writeDirectory(m_directory, world, m_options.seed, m_options.patients, m_accounts, &directoryError);
        });
        QString registryError;
        const bool registryOk = writePatients(m_registry, world, m_options.seed, m_options.patients, &registryError) &&
                                writeUserLog(m_registry, world, m_userIds, &registryError);
        const bool directoryOk = directory.get();
        // When both sides fail, only the registry error is reported.
        if (!registryOk || !directoryOk) {
            *error = !registryOk ? QStringLiteral("registry: %1").arg(registryError)
                                 : QStringLiteral("directory: %1").arg(directoryError);
            return false;
        }
        // The snapshot comes last, after every table it summarises is written.
        if (!TakeSnapshot(m_registry, error))
            return false;
        // From here on the destructor keeps the files.
        m_done = true;
        return true;
    }

    // Logins are printed only for accounts without loginFixed, and the directory path is made
    // absolute so the line works from any working directory.
    void printSecrets() const
    {
        QString out;
        for (const Account& a : m_accounts) {
            if (!a.loginFixed)
                out += a.key + QStringLiteral("_login=") + a.login + u'\n';
            out += a.key + QStringLiteral("_password=") + a.password + u'\n';
        }
        out += QStringLiteral("dir_connection=sqlite:") + QFileInfo(m_options.directory).absoluteFilePath() + u'\n';
        const QByteArray bytes = out.toUtf8();
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        std::fflush(stdout);
    }

private:
    bool writeAccounts(QString* error)
    {
        // Prepared once and reset after each lookup, so one statement serves every account.
        Statement findUser(m_registry, "SELECT ID FROM \"User\" WHERE LogonName = ?");
        Statement firstMo(m_registry, "SELECT min(ID) FROM \"MO\"");
        if (!findUser.ok() || !firstMo.ok() || !firstMo.step()) {
            *error = lastError(m_registry);
            return false;
        }
        // min(ID) picks the first organisation; every organisation account is tied to it, the
        // others get 0.
        const qint64 moId = firstMo.columnInteger(0);
        const QDate today = QDate::currentDate();
        for (const Account& a : m_accounts) {
            UserAccount u;
            u.login = a.login;
            u.displayName = a.displayName;
            u.role = a.role;
            u.mo = a.moAccount ? moId : 0;
            u.dateB = QStringLiteral("2017-01-01");
            // Closed with an end date still ahead: an end date closes an account whatever it is.
            if (a.closed)
                u.dateE = today.addYears(1).toString(Qt::ISODate);
            // The id is not returned here, so the stored row is read back by login to get it.
            if (!SetUserAccount(m_registry, u, a.password, error))
                return false;
            const std::string login = a.login.toStdString();
            findUser.text(1, login);
            const bool found = findUser.step();
            const long long id = found ? findUser.columnInteger(0) : 0;
            findUser.reset();
            if (!found) {
                *error = QStringLiteral("account %1 was not stored").arg(a.login);
                return false;
            }
            // Only auditor and MO ids go to writeUserLog; the administrator gets no sign-in log
            // entries.
            if (a.role == urAuditor || a.role == urMO)
                m_userIds.push_back(id);
        }
        return true;
    }

    // Held by reference: the Options must outlive the Seeder, as the local in SeedCommand does.
    const Options& m_options;
    std::vector<Account> m_accounts;
    std::vector<long long> m_userIds;
    sqlite3* m_registry = nullptr;
    sqlite3* m_directory = nullptr;
    bool m_createdRegistry = false;
    bool m_createdDirectory = false;
    bool m_done = false;
};

} // namespace

// Steps run in a fixed order: parse options, load defaults, apply --passwords, refuse duplicate
// logins, generate missing passwords, seed, and only then print the secrets. Duplicates are
// checked after the file is read because it can change logins.
int SeedCommand(const QStringList& args)
{
    Options options;
    if (const int rc = parseOptions(args, options); rc >= 0)
        return rc;

    std::vector<Account> accounts = defaultAccounts();
    QString error;
    if (!options.passwords.isEmpty() && !readPasswords(options.passwords, accounts, &error))
        return failure(error);
    // Every pair is compared once; for eight accounts that is 28 comparisons.
    for (size_t a = 0; a < accounts.size(); ++a)
        for (size_t b = a + 1; b < accounts.size(); ++b)
            if (accounts[a].login == accounts[b].login)
                return failure(QStringLiteral("two accounts with the login %1").arg(accounts[a].login));
    // Generation comes after the file is read, so a password the file gives is never replaced.
    for (Account& a : accounts)
        if (a.password.isEmpty())
            a.password = generatePassword();

    Seeder seeder(options, accounts);
    if (!seeder.run(&error))
        return failure(error);
    // Secrets are printed only after a successful run, so a failed seed reveals no passwords.
    seeder.printSecrets();
    return 0;
}

} // namespace velka::server
