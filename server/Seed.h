#pragma once

#include <QStringList>

namespace velka::server {

// "registry-server seed": writes a deterministic demo region into the registry database and the
// embedded directory database. Returns the process exit code.
int SeedCommand(const QStringList& args);

} // namespace velka::server
