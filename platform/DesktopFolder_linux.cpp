// Reads the XDG user-dirs file by hand: platform/ stays free of Qt, and the file's format is a
// handful of shell assignments.
#include "DesktopFolder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <string_view>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace velka::platform {

namespace {

std::string HomeFolder()
{
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return {};
}

// One value of user-dirs.dirs: a double-quoted text, either "$HOME/..." or an absolute path,
// with backslash escapes. Returns false when the line does not have that form.
bool ParseValue(std::string_view value, const std::string& home, std::string& out)
{
    if (value.size() < 2 || value.front() != '"')
        return false;
    std::string text;
    bool closed = false;
    for (size_t i = 1; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '\\' && i + 1 < value.size()) {
            text += value[++i];
        } else if (c == '"') {
            closed = true;
            break;
        } else {
            text += c;
        }
    }
    if (!closed)
        return false;
    constexpr std::string_view homeVar = "$HOME";
    if (text.compare(0, homeVar.size(), homeVar) == 0 && (text.size() == homeVar.size() || text[homeVar.size()] == '/'))
        out = home + text.substr(homeVar.size());
    else if (!text.empty() && text.front() == '/')
        out = text;
    else
        return false;
    return true;
}

std::string XdgDesktopFolder(const std::string& home)
{
    std::string configHome;
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/')
        configHome = config;
    else if (!home.empty())
        configHome = home + "/.config";
    else
        return {};
    std::ifstream file(configHome + "/user-dirs.dirs");
    std::string line;
    std::string result;
    constexpr std::string_view key = "XDG_DESKTOP_DIR=";
    while (std::getline(file, line)) {
        std::string_view view(line);
        while (!view.empty() && (view.front() == ' ' || view.front() == '\t'))
            view.remove_prefix(1);
        if (view.substr(0, key.size()) != key)
            continue;
        std::string value;
        if (ParseValue(view.substr(key.size()), home, value))
            result = value; // the last assignment wins, as when the file is sourced
    }
    return result;
}

} // namespace

std::string DesktopFolder()
{
    const std::string home = HomeFolder();
    std::string folder = XdgDesktopFolder(home);
    if (folder.empty()) {
        if (home.empty())
            return {};
        folder = home + "/Desktop";
    }
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    return folder;
}

} // namespace velka::platform
