#pragma once

#include "RegistryModel.h"
#include "ResultTable.h"

#include <QString>
#include <QVariantList>

#include <memory>

namespace velka {

// The one client of the registry server (HTTP/1.1 + JSON, see docs/protocol.md). Every call is
// synchronous and reports failure only as the contract says: false, ID 0, or no table.
class RegistryClient {
public:
    struct Timeouts {
        int sendMs = 30000;
        int receiveMs = 30000;
        int connectMs = 60000;
    };

    // With the client's default time-outs (send 30 s, receive 30 s, connect 60 s).
    RegistryClient(const RegistryModel& model, const QString& address, const QString& port);
    RegistryClient(const RegistryModel& model, const QString& address, const QString& port, Timeouts timeouts);
    ~RegistryClient();
    RegistryClient(const RegistryClient&) = delete;
    RegistryClient& operator=(const RegistryClient&) = delete;

    const RegistryModel& model() const;

    // Clock synchronisation; true when the server answered.
    bool TimeSynchronize();
    // Sign-in (SCRAM-SHA-256); true opens a session that replaces any earlier one.
    bool SetUser(const QString& login, const QString& password);
    // Closes the session, if any.
    void SessionClose();
    bool hasSession() const;

    // Find one: condition with "?" placeholders and their values in order. The record is filled
    // and its ID set; ID stays 0 when nothing matches or the request fails. Returns ID != 0.
    bool Retrieve(const QString& condition, const QVariantList& values, Record& rec);
    // Find one by a complete condition text.
    bool Retrieve(const QString& condition, Record& rec);
    // Adds the record with all its fields; returns the new ID or 0.
    qint64 Add(const Record& rec);
    // Updates the record with ID; returns success.
    bool Update(const Record& rec);
    // Runs one SELECT; nullptr unless the server answered with status 200 and a complete table.
    ResultTablePtr ExecuteList(const QString& sql);

    // HTTP status of the last request, 0 when no answer came; for diagnostics and tests.
    int lastStatus() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace velka
