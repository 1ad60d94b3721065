#pragma once

#include <string>
#include <string_view>

namespace velka::server {

// Appends s to out as a JSON string (quotes included). Invalid UTF-8 becomes U+FFFD, so the line
// always parses.
void AppendJsonString(std::string& out, std::string_view s);
// The same without the UTF-8 check, for a caller that checks a whole line at once.
void AppendJsonStringUnchecked(std::string& out, std::string_view s);
// True when the bytes are valid UTF-8.
bool IsValidUtf8(std::string_view s);

} // namespace velka::server
