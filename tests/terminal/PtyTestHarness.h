#pragma once

#include "EventLoop.h"
#include "PtyTestSupport.h"
#include "terminal/PtyProcess.h"
#include "terminal/PtyFork.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace zorvik::test {

// Stands in for the terminal view: records every chunk and exit report.
struct RecordingDelegate : PtyProcessDelegate {
    std::string output;
    std::size_t chunks = 0;
    int exits = 0;
    std::function<void(std::string_view)> onRead; // runs after recording

    PtyWindowSize ptyWindowSize() override { return {24, 80, 640, 384}; }
    void ptyDidRead(std::string_view data) override {
        output.append(data);
        ++chunks;
        if (onRead)
            onRead(data);
    }
    void ptyDidExit() override { ++exits; }
};

// Forks `argv` on a new pseudo-terminal and connects `process` to it.
inline pid_t startChild(PtyProcess& process, std::vector<std::string> argv) {
    PtyForkRequest request;
    request.executable = argv.front();
    request.arguments = std::move(argv);
    request.environment = {"PATH=/usr/bin:/bin", "LANG=C.UTF-8"};
    request.windowSize = {24, 80, 640, 384};
    PtyForkResult child = forkPty(request);
    EXPECT_TRUE(child.ok()) << child.errorMessage();
    if (!child.ok())
        return -1;
    process.connect(child.master, child.pid);
    return child.pid;
}

inline pid_t startShell(PtyProcess& process, const std::string& script) {
    return startChild(process, {"/bin/sh", "-c", script});
}

// A temporary file path unique to this test process.
inline std::string tempPath(const std::string& name) {
    return "/tmp/zorvik-pty-" + std::to_string(getpid()) + "-" + name;
}

inline std::string readFile(const std::string& path) {
    std::string out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            out.append(buffer, n);
        std::fclose(f);
    }
    return out;
}

} // namespace zorvik::test
