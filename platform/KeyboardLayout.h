#pragma once

#include <string>

namespace velka::platform {

// The system's name of a language's keyboard layout: "0000" followed by the language id as four
// hexadecimal digits (1049 gives "00000419").
std::string KeyboardLayoutName(unsigned short languageId);

// Loads that layout and makes it the process's active one. False where the system lets no
// program switch the layout (Linux desktops keep it per session) or the layout is not installed.
bool ActivateKeyboardLayout(unsigned short languageId);

} // namespace velka::platform
