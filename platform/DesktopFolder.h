#pragma once

#include <string>

namespace velka::platform {

// The current user's desktop folder as the desktop environment reports it, UTF-8, without a
// trailing separator; created when it is missing. Empty when it cannot be determined.
std::string DesktopFolder();

} // namespace velka::platform
