#pragma once

#include <string_view>

struct sqlite3;

namespace velka::server {

// LIKE that ignores the case of ASCII and Cyrillic letters (Ё/ё included): the registry holds
// names in mixed case while searches send capitals. Registered over SQLite's like() with two and
// three arguments; SQLite's own folds ASCII only.
bool RegisterLike(sqlite3* db);

// The matcher itself: "%" any run, "_" one character, escape (0 = none) makes the next one plain.
bool LikeMatch(std::string_view pattern, std::string_view text, char32_t escape = 0);

} // namespace velka::server
