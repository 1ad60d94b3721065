#pragma once

#include "ResultTable.h"

#include <QString>
#include <QVariantList>

#include <memory>
#include <stdexcept>

namespace velka {

// Raised when the directory database cannot be reached or a query fails; the caller lets it reach
// the general error display.
class DirectoryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The directory database of the regional information system. The connection string decides the
// backend: "sqlite:PATH" opens the embedded SQLite file, any other text is an ODBC connection
// string. Creating the object opens nothing; the first query connects.
class DirectoryConnection {
public:
    explicit DirectoryConnection(const QString& connectionString);
    ~DirectoryConnection();

    // Runs a query sent as written, its "?" values bound in order. Throws DirectoryError.
    ResultTablePtr query(const QString& sql, const QVariantList& values);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace velka
