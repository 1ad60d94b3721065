#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>

namespace velka::server {

struct ServeOptions {
    QString database;
    QString address = QStringLiteral("127.0.0.1");
    int port = 8058; // 0 picks a free port
    int threads = 8;
    int timeLimitMs = 10000;                 // per statement, streaming included
    qint64 maxResultBytes = qint64(1) << 31; // bytes of one streamed result table
    bool compress = false;                   // gzip the answers of clients that accept it
    int readTimeoutMs = 5000;                // a request that stalls longer is dropped
    size_t maxBodyBytes = size_t(1) << 20;   // a larger request body gets 413
};

// Serves the registry until SIGINT or SIGTERM. Prints "listening on ADDRESS:PORT" to standard
// output once it accepts connections and one access line per request to standard error.
// Returns the process exit code.
int Serve(const ServeOptions& options);

} // namespace velka::server
