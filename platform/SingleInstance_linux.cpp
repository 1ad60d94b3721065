/*
 * Keeps one instance per name by taking a non-blocking exclusive flock on a per-user file. The
 * file's name comes from a hash of the guard name. The open descriptor and its name live in
 * file-level state, so asking again for the same name reports Acquired. A different name replaces
 * the held lock, and Release closes it.
 */
#include "SingleInstance.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace velka::platform {

namespace {

// A value of -1 means no guard is held; any other value is the open descriptor whose lock holds
// the guard.
int heldFd = -1;
std::string heldName;

// FNV-1a: a stable, file-name-safe stand-in for a title with spaces and Cyrillic letters.
std::uint64_t hashName(const std::string& name)
{
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : name) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

// The %016llx format always yields 16 hex digits, so even the /tmp form with a user id fits in 64
// bytes.
std::string lockPath(const std::string& name)
{
    char file[64];
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string folder;
    if (runtime && *runtime) {
        folder = runtime;
        std::snprintf(file, sizeof file, "/velka-%016llx.lock", static_cast<unsigned long long>(hashName(name)));
    } else {
        // /tmp is shared by every user: the user id keeps one user's guard from blocking another's.
        folder = "/tmp";
        std::snprintf(file, sizeof file, "/velka-%u-%016llx.lock", static_cast<unsigned>(getuid()),
                      static_cast<unsigned long long>(hashName(name)));
    }
    return folder + file;
}

} // namespace

InstanceGuard AcquireInstanceGuard(const std::string& name)
{
    if (heldFd >= 0 && heldName == name)
        return InstanceGuard::Acquired;
    // O_NOFOLLOW refuses a symbolic link placed at the path, and mode 0600 keeps the file private
    // to the user.
    const int fd = open(lockPath(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return InstanceGuard::Unavailable;
    // LOCK_NB makes the call return at once. EWOULDBLOCK means another process holds the lock, and
    // any other error is reported as Unavailable.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        close(fd);
        return error == EWOULDBLOCK ? InstanceGuard::AlreadyRunning : InstanceGuard::Unavailable;
    }
    // Closing the previous descriptor drops the guard held under the old name.
    if (heldFd >= 0)
        close(heldFd);
    heldFd = fd;
    heldName = name;
    return InstanceGuard::Acquired;
}

void ReleaseInstanceGuard()
{
    if (heldFd >= 0)
        close(heldFd);
    heldFd = -1;
    heldName.clear();
}

} // namespace velka::platform
