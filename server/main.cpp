/*
 * Command-line entry point of the registry server. main takes the command word and hands seed its
 * remaining arguments unparsed. For every other command it lists the accepted valued options and
 * switches, parses them into a map, requires --db, and dispatches. create and snapshot run inside
 * withDatabase. user reads the password from standard input and writes the account. serve converts
 * and clamps its limits into ServeOptions and calls Serve. Usage errors exit with 2 and runtime
 * failures with 1.
 */
#include "Seed.h"
#include "Server.h"
#include "Snapshot.h"
#include "Storage.h"
#include "Users.h"

#include <QCoreApplication>
#include <QMap>
#include <QStringList>

#include <cstdio>
#include <iostream>
#include <string>

using namespace velka::server;

namespace {

const char* const kHelp = R"(Usage: registry-server COMMAND [OPTIONS]

The registry server of the VELKA client: one SQLite file (WAL) served over HTTP/1.1.

Commands:
  create   --db FILE
           Creates the database with the registry tables.
  user     --db FILE --login LOGIN --role N [--mo ID] [--display NAME] [--date-e ISO]
           Adds the account or changes the one with that login. The password is read as one
           line from standard input, never from the command line. Roles: 0 none, 1 MO,
           2 administrator, 3 auditor, 4 provisor.
  seed     --db FILE --directory FILE [--patients N] [--seed S] [--passwords FILE]
           Writes a deterministic demo region and its directory database.
  snapshot --db FILE
           Writes statistics rows (RegStat) counted from Reg: the region, each organisation
           and each branch.
  serve    --db FILE [--address 127.0.0.1] [--port 8058] [--threads N] [--time-limit-ms 10000]
           [--max-result-bytes N] [--compress] [--read-timeout-ms 5000]
           Serves until SIGINT or SIGTERM. Prints "listening on ADDRESS:PORT" when ready
           (--port 0 picks a free port) and one access line per request on standard error.
           --time-limit-ms bounds one statement, --max-result-bytes one result table,
           --compress gzips answers for clients that accept it, --read-timeout-ms drops a
           request that stalls.
  help     Shows this text.
)";

int usage(const QString& message)
{
    // Exit code 2 marks wrong usage and keeps it apart from runtime failures, which return 1.
    std::fprintf(stderr, "registry-server: %s\nTry 'registry-server --help'.\n", message.toUtf8().constData());
    return 2;
}

// "--name value" pairs and "--flag" switches; anything else is an error.
bool parseOptions(const QStringList& args, const QStringList& valued, const QStringList& flags,
                  QMap<QString, QString>* out, QString* error)
{
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // A switch is stored as "1", so callers only test whether it is present.
        if (flags.contains(a)) {
            out->insert(a, QStringLiteral("1"));
        } else if (valued.contains(a)) {
            // A valued option in last place has no value to take. The next argument is otherwise
            // taken verbatim, even when it begins with "--".
            if (i + 1 >= args.size()) {
                *error = QStringLiteral("%1 needs a value").arg(a);
                return false;
            }
            // QMap::insert replaces, so a repeated option keeps its last value.
            out->insert(a, args[++i]);
        } else {
            *error = QStringLiteral("unknown option %1").arg(a);
            return false;
        }
    }
    return true;
}

bool toInt(const QMap<QString, QString>& o, const QString& name, qint64 min, qint64* value, QString* error)
{
    // An absent option succeeds and leaves *value at the caller's default.
    if (!o.contains(name))
        return true;
    bool ok = false;
    const qint64 v = o.value(name).toLongLong(&ok);
    // toLongLong fails on non-digits and on values beyond qint64. For example, "--threads 0" with
    // min 1 is rejected here.
    if (!ok || v < min) {
        *error = QStringLiteral("%1 must be a whole number of at least %2").arg(name).arg(min);
        return false;
    }
    *value = v;
    return true;
}

// Runs work between open and close and passes its return on as the exit code. When the open fails,
// work is never called and the exit code is 1.
int withDatabase(const QString& path, bool create, const std::function<int(sqlite3*)>& work)
{
    QString error;
    sqlite3* db = OpenDatabase(path, create, &error);
    if (!db) {
        std::fprintf(stderr, "registry-server: %s\n", error.toUtf8().constData());
        return 1;
    }
    const int rc = work(db);
    CloseDatabase(db);
    return rc;
}

int commandUser(const QMap<QString, QString>& o)
{
    UserAccount account;
    account.login = o.value(QStringLiteral("--login"));
    account.displayName = o.value(QStringLiteral("--display"));
    account.dateE = o.value(QStringLiteral("--date-e"));
    qint64 role = -1, mo = 0;
    QString error;
    if (!o.contains(QStringLiteral("--login")) || !o.contains(QStringLiteral("--role")))
        return usage(QStringLiteral("user needs --login and --role"));
    // Only the lower bound of --role is checked here. "--role 7" passes, and SetUserAccount then
    // rejects it with exit code 1.
    if (!toInt(o, QStringLiteral("--role"), 0, &role, &error) || !toInt(o, QStringLiteral("--mo"), 0, &mo, &error))
        return usage(error);
    account.role = int(role);
    account.mo = mo;
    // The password is read before the database is opened, and exactly one line is taken.
    std::string line;
    if (!std::getline(std::cin, line)) {
        std::fprintf(stderr, "registry-server: no password on standard input\n");
        return 1;
    }
    // A trailing CR from a Windows line ending is removed so it does not become part of the
    // password.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    const QString password = QString::fromStdString(line);
    // The file is opened with create set to false, so it must already exist.
    return withDatabase(o.value(QStringLiteral("--db")), false, [&](sqlite3* db) {
        QString message;
        if (!SetUserAccount(db, account, password, &message)) {
            std::fprintf(stderr, "registry-server: %s\n", message.toUtf8().constData());
            return 1;
        }
        return 0;
    });
}

int commandServe(const QMap<QString, QString>& o)
{
    ServeOptions s;
    s.database = o.value(QStringLiteral("--db"));
    s.address = o.value(QStringLiteral("--address"), s.address);
    s.compress = o.contains(QStringLiteral("--compress"));
    // The locals start at the ServeOptions defaults, so absent options keep them. They are qint64
    // so toInt can fill them.
    qint64 port = s.port, threads = s.threads, limit = s.timeLimitMs, bytes = s.maxResultBytes,
           readTimeout = s.readTimeoutMs;
    QString error;
    if (!toInt(o, QStringLiteral("--port"), 0, &port, &error) ||
        !toInt(o, QStringLiteral("--threads"), 1, &threads, &error) ||
        !toInt(o, QStringLiteral("--time-limit-ms"), 1, &limit, &error) ||
        !toInt(o, QStringLiteral("--max-result-bytes"), 1, &bytes, &error) ||
        !toInt(o, QStringLiteral("--read-timeout-ms"), 1, &readTimeout, &error))
        return usage(error);
    // 0 is accepted; the help text says it picks a free port.
    if (port > 65535)
        return usage(QStringLiteral("--port must be at most 65535"));
    s.port = int(port);
    // Large values are clamped, not rejected. --threads 1000 becomes 256, --time-limit-ms is
    // capped at 86 400 000 (one day) and --read-timeout-ms at 3 600 000 (one hour).
    // --max-result-bytes stays 64-bit.
    s.threads = int(std::min<qint64>(threads, 256));
    s.timeLimitMs = int(std::min<qint64>(limit, 24 * 3600 * 1000));
    s.maxResultBytes = bytes;
    s.readTimeoutMs = int(std::min<qint64>(readTimeout, 3600 * 1000));
    return Serve(s);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // mid(1) drops the program path from the argument list.
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return usage(QStringLiteral("no command"));
    const QString command = args.takeFirst();
    // Help is checked before options are parsed, so anything after it is ignored.
    if (command == QLatin1String("--help") || command == QLatin1String("-h") || command == QLatin1String("help")) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    // The seed command reads its own options: everything after "seed".
    if (command == QLatin1String("seed"))
        return SeedCommand(args);

    // Every command handled here accepts --db. create and snapshot accept nothing else.
    QStringList valued{QStringLiteral("--db")};
    QStringList flags;
    if (command == QLatin1String("user"))
        valued << QStringLiteral("--login") << QStringLiteral("--role") << QStringLiteral("--mo")
               << QStringLiteral("--display") << QStringLiteral("--date-e");
    else if (command == QLatin1String("serve")) {
        valued << QStringLiteral("--address") << QStringLiteral("--port") << QStringLiteral("--threads")
               << QStringLiteral("--time-limit-ms") << QStringLiteral("--max-result-bytes")
               << QStringLiteral("--read-timeout-ms");
        flags << QStringLiteral("--compress");
    } else if (command != QLatin1String("create") && command != QLatin1String("snapshot"))
        return usage(QStringLiteral("unknown command %1").arg(command));

    QMap<QString, QString> o;
    QString error;
    if (!parseOptions(args, valued, flags, &o, &error))
        return usage(error);
    // An empty value such as --db "" counts the same as a missing option.
    if (o.value(QStringLiteral("--db")).isEmpty())
        return usage(QStringLiteral("%1 needs --db FILE").arg(command));
    const QString db = o.value(QStringLiteral("--db"));

    if (command == QLatin1String("create"))
        return withDatabase(db, true, [](sqlite3*) { return 0; });
    if (command == QLatin1String("snapshot"))
        return withDatabase(db, false, [](sqlite3* d) {
            QString message;
            if (!TakeSnapshot(d, &message)) {
                std::fprintf(stderr, "registry-server: %s\n", message.toUtf8().constData());
                return 1;
            }
            return 0;
        });
    if (command == QLatin1String("user"))
        return commandUser(o);
    // Unknown commands were rejected above, so only serve can remain here.
    return commandServe(o);
}
