/*
 * Asks the shell for the desktop known folder, creating it when missing, and returns it as UTF-8
 * without a trailing separator. Any failure gives an empty string.
 */
#include "DesktopFolder.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

namespace velka::platform {

namespace {

std::string ToUtf8(const wchar_t* text)
{
    // The length counts the terminating null, so a value of 1 or less means an empty path or a
    // failed conversion.
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 1)
        return {};
    std::string result(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), length, nullptr, nullptr);
    // Drops the terminator that the conversion wrote into the string.
    result.resize(static_cast<size_t>(length - 1));
    return result;
}

} // namespace

std::string DesktopFolder()
{
    PWSTR path = nullptr;
    std::string result;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Desktop, KF_FLAG_CREATE, nullptr, &path)))
        result = ToUtf8(path);
    // Freeing a null pointer is allowed, so this runs on the failure path too.
    CoTaskMemFree(path);
    // The limit of 3 keeps a drive root such as "C:\" intact.
    while (result.size() > 3 && (result.back() == '\\' || result.back() == '/'))
        result.pop_back();
    return result;
}

} // namespace velka::platform
