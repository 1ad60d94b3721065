// Loads one SELECT through RegistryClient into a parsed ResultTable, as the patient list does, and
// reports the time of the best of three loads, the table's bytes and the process's peak memory.
//
//   execute_list --address 127.0.0.1 --port P --login L --sql TEXT   (password on standard input)
#include "RegistryClient.h"

#include <QCoreApplication>
#include <QStringList>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    auto option = [&](const char* name, const QString& fallback = {}) {
        const qsizetype i = args.indexOf(QString::fromLatin1(name));
        return i >= 0 && i + 1 < args.size() ? args[i + 1] : fallback;
    };
    const QString sql = option("--sql");
    const int runs = option("--runs", QStringLiteral("3")).toInt();
    std::string password;
    if (sql.isEmpty() || !std::getline(std::cin, password)) {
        std::fprintf(stderr, "usage: execute_list --port P --login L --sql TEXT < password\n");
        return 2;
    }
    velka::RegistryClient client(velka::RegistryModel::instance(), option("--address", QStringLiteral("127.0.0.1")),
                                 option("--port"));
    if (!client.SetUser(option("--login"), QString::fromStdString(password))) {
        std::fprintf(stderr, "execute_list: sign-in refused\n");
        return 1;
    }
    double best = 1e300;
    size_t tableBytes = 0;
    int rows = 0;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        velka::ResultTablePtr table = client.ExecuteList(sql);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!table) {
            std::fprintf(stderr, "execute_list: no table (status %d)\n", client.lastStatus());
            return 1;
        }
        best = std::min(best, seconds);
        tableBytes = table->memoryBytes();
        rows = table->rowCount();
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("seconds=%.4f rows=%d table_bytes=%zu peak_bytes=%lld\n", best, rows, tableBytes,
                static_cast<long long>(usage.ru_maxrss) * 1024);
    return 0;
}
