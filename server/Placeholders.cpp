// Placeholder bodies so that the server links while its parts are being written; each engineer
// removes the stub of the function they implement.
#include "Seed.h"

namespace velka::server {

int SeedCommand(const QStringList&)
{
    return 2;
}

} // namespace velka::server
