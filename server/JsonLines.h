#pragma once

#include <string>
#include <string_view>

namespace velka::server {

// Appends s to out as a JSON string (quotes included). Invalid UTF-8 becomes U+FFFD, so the line
// always parses.
void AppendJsonString(std::string& out, std::string_view s);

} // namespace velka::server
