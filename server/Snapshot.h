#pragma once

#include <QString>

struct sqlite3;

namespace velka::server {

// Writes RegStat rows counted from Reg: one region-wide (empty TFomsCode), one per organisation
// and one per branch, all with the same Date.
bool TakeSnapshot(sqlite3* db, QString* error);

} // namespace velka::server
