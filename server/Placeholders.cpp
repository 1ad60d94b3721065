// Placeholder bodies so that the server links while its parts are being written; each engineer
// removes the stub of the function they implement.
#include "Seed.h"
#include "Snapshot.h"
#include "Storage.h"
#include "Users.h"

namespace velka::server {

sqlite3* OpenDatabase(const QString&, bool, QString* error)
{
    if (error)
        *error = QStringLiteral("not built yet");
    return nullptr;
}
void CloseDatabase(sqlite3*)
{}
bool SetUserAccount(sqlite3*, const UserAccount&, const QString&, QString*)
{
    return false;
}
bool TakeSnapshot(sqlite3*, QString*)
{
    return false;
}
int SeedCommand(const QStringList&)
{
    return 2;
}

} // namespace velka::server
