#include "OpenFile.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <vector>

extern char** environ;

namespace velka::platform {

namespace {

OpenFileResult Failure(int code, std::string program = {})
{
    return {code, std::error_code(code, std::generic_category()).message(), std::move(program)};
}

// Starts the launcher without a shell, so the file name reaches it as one argument whatever it
// holds. Returns 0 or the error number; the child's pid goes to `pid`.
int Spawn(const std::vector<std::string>& args, const std::string& folder, pid_t& pid)
{
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (!folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    // The opened program outlives the client: its own session, default signal handling, and no
    // signal blocked that the client happens to block.
    sigset_t none;
    sigset_t defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (const int signal : {SIGPIPE, SIGCHLD, SIGHUP, SIGINT, SIGQUIT, SIGTERM})
        sigaddset(&defaults, signal);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);

    const int error = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return error;
}

// The launcher is not waited for here; a detached thread collects its exit so that no zombie
// stays behind.
void ReapLater(pid_t pid)
{
    std::thread([pid] {
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

} // namespace

OpenFileResult OpenFile(const OpenFileRequest& request)
{
    if (request.file.empty())
        return Failure(EINVAL);
    // The desktop launchers know only the default action and take no parameters.
    if ((!request.verb.empty() && request.verb != "open") || !request.parameters.empty())
        return Failure(ENOTSUP);

    // An absolute name: it stays right in the launcher's working folder, and a name that begins
    // with "-" cannot pass for an option.
    std::error_code pathError;
    const std::string file = std::filesystem::absolute(request.file, pathError).lexically_normal().string();
    if (pathError)
        return Failure(pathError.value());
    struct stat info {};
    if (stat(file.c_str(), &info) != 0)
        return Failure(errno);
    if (!request.folder.empty()) {
        if (stat(request.folder.c_str(), &info) != 0)
            return Failure(errno);
        if (!S_ISDIR(info.st_mode))
            return Failure(ENOTDIR);
    }

    std::vector<std::vector<std::string>> launchers;
    if (const char* command = std::getenv("VELKA_OPEN_COMMAND"); command && *command)
        launchers.push_back({command, file});
    else
        launchers = {{"gio", "open", file}, {"xdg-open", file}};

    std::string tried;
    for (const std::vector<std::string>& launcher : launchers) {
        pid_t pid = 0;
        const int error = Spawn(launcher, request.folder, pid);
        if (error == 0) {
            ReapLater(pid);
            return {};
        }
        if (error != ENOENT)
            return Failure(error, launcher.front());
        tried += (tried.empty() ? "" : ", ") + launcher.front();
    }
    return Failure(ENOENT, tried);
}

} // namespace velka::platform
