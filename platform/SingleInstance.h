#pragma once

#include <string>

namespace velka::platform {

enum class InstanceGuard {
    Acquired,       // this process now holds the guard until it ends
    AlreadyRunning, // another process holds it
    Unavailable,    // the system refused to make one; the caller goes on without it
};

// Takes the process-wide guard of the given name (UTF-8). Windows: the named mutex of that name,
// never released before the process ends. Linux: an exclusive lock on a file in the user's
// runtime folder, named from a hash of the name; the kernel drops it with the process, so a crash
// never blocks the next start. Calling it again in the process that holds the guard reports
// Acquired.
InstanceGuard AcquireInstanceGuard(const std::string& name);

// For tests only: gives up the guard this process holds (Linux; the mutex stays on Windows).
void ReleaseInstanceGuard();

} // namespace velka::platform
