#pragma once

// Measuring helpers the whole-process benches share: the process's resident
// memory, one request on the control socket, and running the bench itself
// as a child in a fresh HOME. Any thread; nothing kept.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

// The process's resident memory, in megabytes (0 when it cannot be read).
inline double residentMb() {
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    unsigned long size = 0, resident = 0;
    if (f) {
        if (std::fscanf(f, "%lu %lu", &size, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / 1e6;
}

// One request line on a fresh connection to the Unix socket at `path`, as
// the control socket's clients make them: everything the server answered
// until it closed, or empty when there was no answer.
inline std::string socketRequest(const std::string& path, const std::string& line) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    std::string reply;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::send(fd, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size())) {
        char buf[65536];
        ssize_t n;
        while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0)
            reply.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return reply;
}

// Runs the bench at `self` again with `args` in a fresh HOME under /tmp
// (named after `tag`), with the user's XDG folders unset and `env` set, and
// gives the first line it printed, or nothing when it failed. The HOME is
// removed afterwards. Only one line is read: a helper the child started (a
// bus daemon) may keep the pipe open after the child exits.
inline std::optional<std::string> childLine(const char* self, const std::string& tag,
                                            const std::vector<std::string>& args,
                                            const std::vector<std::pair<const char*, std::string>>& env = {}) {
    std::string home = "/tmp/zorvik-" + tag + "-XXXXXX";
    if (!mkdtemp(home.data()))
        return std::nullopt;
    int out[2];
    if (pipe(out) != 0)
        return std::nullopt;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        setenv("HOME", home.c_str(), 1);
        for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
            unsetenv(var);
        for (const auto& [name, value] : env)
            setenv(name, value.c_str(), 1);
        std::vector<char*> argv{const_cast<char*>(self)};
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(self, argv.data());
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char buf[256];
    ssize_t n;
    while (text.find('\n') == std::string::npos && (n = read(out[0], buf, sizeof buf)) > 0)
        text.append(buf, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    const std::string cleanup = "rm -rf '" + home + "'";
    [[maybe_unused]] int rc = std::system(cleanup.c_str());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return text;
}

} // namespace bench
