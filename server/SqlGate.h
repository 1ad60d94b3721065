#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace velka::server {

// Which registry tables a request may read, as a bit per table of RegistryModel (in its order).
using TableMask = uint32_t;
inline constexpr TableMask kAllTables = 0xFFFFFFFFu;
TableMask TableBit(const char* tableName); // 0 for a name that is not a registry table

// A value bound to a statement: from an inline literal ":(...):" or from a "?" of a find.
struct BoundValue {
    enum Kind { Null, Integer, Real, Text } kind = Null;
    qint64 integer = 0;
    double real = 0;
    std::string text;
};

struct GateError {
    int status = 0; // HTTP status: 400 bad text, 403 refused, 503 time limit
    QString message;
};

// Replaces every inline parameter ":(literal):" outside quotes and comments with a named
// parameter and collects the literals: a string literal in single quotes (quotes doubled
// inside) or a decimal integer, at most kMaxInlineParameters of them.
inline constexpr int kMaxInlineParameters = 256;
bool ConvertInlineParameters(std::string_view sql, std::string& out, std::vector<BoundValue>& values, QString* error);

// One read-only connection for the untrusted SQL of a worker thread: opened read-only with
// query_only and the defensive flag, low limits, the case-folding LIKE, an allow-list authorizer
// and a deadline in the progress handler.
class ReadConnection {
public:
    static std::unique_ptr<ReadConnection> open(const QString& path, QString* error);
    ~ReadConnection();
    ReadConnection(const ReadConnection&) = delete;
    ReadConnection& operator=(const ReadConnection&) = delete;

    sqlite3* db() const { return m_db; }

    struct Context {
        TableMask tables = 0;
        std::chrono::steady_clock::time_point deadline{};
        bool timedOut = false;
        bool denied = false; // the authorizer refused something while preparing
    };
    Context& context() { return m_context; }

private:
    ReadConnection() = default;
    sqlite3* m_db = nullptr;
    Context m_context;
};

// A statement that passed the gate. Finalised on destruction; its connection's context keeps the
// rights and deadline of the request while it steps.
class GatedQuery {
public:
    ~GatedQuery();
    GatedQuery(const GatedQuery&) = delete;
    GatedQuery& operator=(const GatedQuery&) = delete;

    sqlite3_stmt* stmt() const { return m_stmt; }
    // SQLITE_ROW, SQLITE_DONE, or an error with error() filled in.
    int step(GateError* error);

private:
    friend std::unique_ptr<GatedQuery> PrepareGated(ReadConnection&, std::string_view, const QJsonArray&, TableMask,
                                                    std::chrono::milliseconds, GateError*);
    GatedQuery() = default;
    ReadConnection* m_connection = nullptr;
    sqlite3_stmt* m_stmt = nullptr;
};

// The gate: inline parameters bound, one statement only, authorizer, read-only check. params are
// the values of the "?" placeholders in order (empty for execute).
std::unique_ptr<GatedQuery> PrepareGated(ReadConnection& connection, std::string_view sql, const QJsonArray& params,
                                         TableMask tables, std::chrono::milliseconds timeLimit, GateError* error);

} // namespace velka::server
