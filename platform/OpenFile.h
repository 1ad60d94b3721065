#pragma once

#include <string>

namespace velka::platform {

// A request to the desktop to open or run a file with its associated program. Texts are UTF-8.
struct OpenFileRequest {
    void* window = nullptr; // owner window (HWND on Windows); may be null
    std::string verb;       // empty: the file type's default action
    std::string file;       // required
    std::string parameters; // may be empty
    std::string folder;     // working folder; may be empty
    int showMode = 1;       // SW_SHOWNORMAL
};

struct OpenFileResult {
    int code = 0;        // 0: handed over; otherwise the system's error code (errno, GetLastError)
    std::string message; // the system's text for the code
    std::string program; // when the launcher itself could not be started: its name
};

// Hands the file over and returns without waiting for the opened program.
// Windows: ShellExecuteExW with no dialog of the shell's own. Linux: `gio open FILE`, or
// `xdg-open FILE` where gio is missing, started without a shell; the environment variable
// VELKA_OPEN_COMMAND, when set, names a program to run instead (tests point it at a recorder).
OpenFileResult OpenFile(const OpenFileRequest& request);

} // namespace velka::platform
