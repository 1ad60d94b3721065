#pragma once

#include <QString>
#include <QtGlobal>

namespace velka {

inline constexpr quint16 LangRussian = 1049;
inline constexpr quint16 LangEnglish = 1033;

// Makes the language's keyboard layout the process's active one where the system allows it
// (Windows) and returns the indicator text: "РУ" for Russian, else "EN".
QString SwitchKeyboardLayout(quint16 langId);

// The windows ask for "Myriad Pro" and Tahoma; where they are missing, fonts with Cyrillic
// glyphs that the setup installs stand in for them. Safe to call more than once.
void InstallFontFallbacks();

} // namespace velka
