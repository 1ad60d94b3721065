/*
 * Builds the layout name "0000" plus the language id in four hex digits. It then loads that layout
 * and activates it for the whole process rather than for one thread.
 */
#include "KeyboardLayout.h"

#include <windows.h>

#include <cstdio>

namespace velka::platform {

std::string KeyboardLayoutName(unsigned short languageId)
{
    char name[9];
    std::snprintf(name, sizeof name, "0000%04X", static_cast<unsigned>(languageId));
    return name;
}

bool ActivateKeyboardLayout(unsigned short languageId)
{
    wchar_t name[KL_NAMELENGTH];
    std::swprintf(name, KL_NAMELENGTH, L"0000%04X", static_cast<unsigned>(languageId));
    // Fails with null when the layout is not installed, and the function then reports false.
    HKL layout = LoadKeyboardLayoutW(name, KLF_ACTIVATE | KLF_SETFORPROCESS);
    if (!layout)
        return false;
    return ::ActivateKeyboardLayout(layout, KLF_SETFORPROCESS) != nullptr;
}

} // namespace velka::platform
