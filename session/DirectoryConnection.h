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

    // Runs a query sent as written, its "?" values bound in order (a null text binds the empty
    // text). Cells come back as text: numbers in decimal, a date-time as ISO 8601 ("yyyy-MM-dd"
    // at midnight, else "yyyy-MM-ddTHH:mm:ss"), NULL as a null cell. Throws DirectoryError, whose
    // message never holds the connection string; after a failure the next query reconnects.
    ResultTablePtr query(const QString& sql, const QVariantList& values);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The text the embedded SQLite directory is sent in place of a query written for the production
// server: a schema-qualified table after FROM or JOIN ("TEKO.T_PATIENT") and a schema-qualified
// function call ("dbo.fn_GetPatientPhoneNumbers(...)") lose their schema; everything else, blanks,
// literals, quoted names and comments included, stays as written.
QString AdaptDirectorySqlForSqlite(const QString& sql);

} // namespace velka
