#include "KeyboardLayout.h"

#include <cstdio>

namespace velka::platform {

std::string KeyboardLayoutName(unsigned short languageId)
{
    char name[9];
    std::snprintf(name, sizeof name, "0000%04X", static_cast<unsigned>(languageId));
    return name;
}

bool ActivateKeyboardLayout(unsigned short)
{
    // X11 and Wayland desktops own the layout of the whole session; a program does not switch it.
    return false;
}

} // namespace velka::platform
