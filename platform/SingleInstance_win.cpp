#include "SingleInstance.h"

#include <windows.h>

namespace velka::platform {

namespace {

HANDLE heldMutex = nullptr;
std::string heldName;

std::wstring toWide(const std::string& text)
{
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<size_t>(length), L'\0');
    if (length > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), length);
    return result;
}

} // namespace

InstanceGuard AcquireInstanceGuard(const std::string& name)
{
    if (heldMutex && heldName == name)
        return InstanceGuard::Acquired;
    const std::wstring wide = toWide(name);
    if (HANDLE existing = OpenMutexW(MUTEX_ALL_ACCESS, FALSE, wide.c_str())) {
        CloseHandle(existing);
        return InstanceGuard::AlreadyRunning;
    }
    if (GetLastError() == ERROR_ACCESS_DENIED) // it exists, made by another account in this session
        return InstanceGuard::AlreadyRunning;
    HANDLE created = CreateMutexW(nullptr, FALSE, wide.c_str());
    if (!created)
        return GetLastError() == ERROR_ACCESS_DENIED ? InstanceGuard::AlreadyRunning : InstanceGuard::Unavailable;
    if (GetLastError() == ERROR_ALREADY_EXISTS) { // another start won the race between open and create
        CloseHandle(created);
        return InstanceGuard::AlreadyRunning;
    }
    // Held, never closed: the system releases it when the process ends.
    heldMutex = created;
    heldName = name;
    return InstanceGuard::Acquired;
}

void ReleaseInstanceGuard()
{
    // The mutex lives as long as the process, as the guard requires.
}

} // namespace velka::platform
