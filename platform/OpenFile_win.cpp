/*
 * Opens or runs a file through ShellExecuteExW. The request's texts are converted to UTF-16, and
 * empty ones become null so the shell uses its defaults. COM is initialised around the call, and
 * the shell's own error dialogs are suppressed. Failures come back as a Win32 code with the
 * system's message, and the program field is left empty.
 */
#include "OpenFile.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <string>

// Ties the numeric value written beside fMask below to the flag names at compile time.
static_assert((SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI | SEE_MASK_UNICODE) == 0x4500);

namespace velka::platform {

namespace {

// An empty input returns an empty string, which OrNull then turns into a null pointer.
std::wstring ToWide(const std::string& text)
{
    if (text.empty())
        return {};
    // The explicit size means the conversion handles no terminator; the wstring supplies its own.
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), length);
    return result;
}

// The length is in wide characters and excludes any terminator, so a value of 0 gives an empty
// result.
std::string ToUtf8(const wchar_t* text, int length)
{
    if (length <= 0)
        return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, result.data(), size, nullptr, nullptr);
    return result;
}

std::string SystemMessage(DWORD code)
{
    wchar_t* buffer = nullptr;
    // FormatMessageW allocates the buffer itself. On failure the length is 0, and the message
    // comes out empty.
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    DWORD end = length;
    // Trims the trailing line break and spaces that system messages end with, so a message can be
    // embedded in other text.
    while (end > 0 && (buffer[end - 1] == L'\r' || buffer[end - 1] == L'\n' || buffer[end - 1] == L' '))
        --end;
    std::string message = ToUtf8(buffer, static_cast<int>(end));
    LocalFree(buffer);
    return message;
}

// Some failures leave the thread's error at 0 and report only through hInstApp.
DWORD ErrorFromInstance(HINSTANCE instance)
{
    // When ShellExecuteExW fails, hInstApp carries an SE_ERR value; each is mapped to the nearest
    // Win32 code. Any value not listed here is reported as ERROR_NO_ASSOCIATION.
    switch (reinterpret_cast<INT_PTR>(instance)) {
    case SE_ERR_FNF:
        return ERROR_FILE_NOT_FOUND;
    case SE_ERR_PNF:
        return ERROR_PATH_NOT_FOUND;
    case SE_ERR_ACCESSDENIED:
        return ERROR_ACCESS_DENIED;
    case SE_ERR_OOM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case SE_ERR_SHARE:
        return ERROR_SHARING_VIOLATION;
    case SE_ERR_DDETIMEOUT:
    case SE_ERR_DDEFAIL:
    case SE_ERR_DDEBUSY:
        return ERROR_DDE_FAIL;
    case SE_ERR_DLLNOTFOUND:
        return ERROR_DLL_NOT_FOUND;
    default:
        return ERROR_NO_ASSOCIATION;
    }
}

// The shell reads null as the default verb, no parameters, or the current folder.
const wchar_t* OrNull(const std::wstring& text)
{
    return text.empty() ? nullptr : text.c_str();
}

} // namespace

OpenFileResult OpenFile(const OpenFileRequest& request)
{
    OpenFileResult result;
    if (request.file.empty()) {
        result.code = ERROR_INVALID_PARAMETER;
        result.message = SystemMessage(ERROR_INVALID_PARAMETER);
        return result;
    }
    const std::wstring verb = ToWide(request.verb);
    const std::wstring file = ToWide(request.file);
    const std::wstring parameters = ToWide(request.parameters);
    const std::wstring folder = ToWide(request.folder);

    // Some shell extensions need COM on the calling thread; S_FALSE (already initialised in this
    // mode) also has to be balanced.
    const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    // S_FALSE counts as success, so it is balanced by CoUninitialize as well. A failure such as a
    // different apartment mode on this thread skips the uninitialise.
    const bool initialised = SUCCEEDED(init);

    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI | SEE_MASK_UNICODE; // 0x4500
    info.hwnd = static_cast<HWND>(request.window);
    info.lpVerb = OrNull(verb);
    info.lpFile = file.c_str();
    info.lpParameters = OrNull(parameters);
    info.lpDirectory = OrNull(folder);
    info.nShow = request.showMode;

    const BOOL executed = ShellExecuteExW(&info);
    DWORD error = executed ? ERROR_SUCCESS : GetLastError(); // before anything else can reset it
    // Covers failures that leave the thread error at 0, so the caller never receives code 0 for a
    // failed launch.
    if (!executed && error == ERROR_SUCCESS)
        error = ErrorFromInstance(info.hInstApp);

    if (initialised)
        CoUninitialize();

    // On success, code stays 0 and message stays empty.
    if (!executed) {
        result.code = static_cast<int>(error);
        result.message = SystemMessage(error);
    }
    return result;
}

} // namespace velka::platform
