#pragma once

#include <QString>

struct sqlite3;

namespace velka::server {

// Opens the registry database for writing in WAL mode; with create, makes the file and the tables
// of the registry model when they are missing. Returns null and sets error on failure.
sqlite3* OpenDatabase(const QString& path, bool create, QString* error);
void CloseDatabase(sqlite3* db);

} // namespace velka::server
