#pragma once

// Where a process's main window is on an X display, as the X tools see it
// from outside: found by xdotool, measured by xwininfo. A handoff replaces
// the window, so it may go away between the two; each tool runs with a
// time limit, and only what xdotool prints as window ids on its standard
// output is taken as one (its X errors go to standard error).
#include "ProgramRuns.h"

#include <sys/types.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace zorvik::test {

// The programs asked, and how long each may take.
struct WindowTools {
    std::string xdotool = "xdotool"; // looked up in PATH
    std::string xwininfo = "/usr/bin/xwininfo";
    std::chrono::milliseconds limit = std::chrono::seconds(30);
};

// The shown windows of process `pid` on `display`: the lines of xdotool's
// standard output that are window ids (numbers), nothing else.
inline std::vector<std::string> shownWindowsOf(const std::string& display, pid_t pid,
                                               const WindowTools& tools = {}) {
    ProgramRunner::Options options;
    options.limit = tools.limit;
    options.errors = ProgramRunner::Options::Errors::separate;
    const ProgramRunner::Run found = runProgram(
        "/usr/bin/env", {"env", "DISPLAY=" + display, tools.xdotool, "search", "--onlyvisible", "--pid",
                         std::to_string(pid)},
        options);
    std::vector<std::string> ids;
    std::istringstream lines(found.out);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && std::all_of(line.begin(), line.end(), [](unsigned char c) { return std::isdigit(c); }))
            ids.push_back(line);
    return ids;
}

// The client area of process `pid`'s largest shown window on `display`
// (origin and size, as X sees it: "10,20 800x600"), or "" when it has none
// shown, or none that could be measured before it went away.
inline std::string clientAreaOf(const std::string& display, pid_t pid, const WindowTools& tools = {}) {
    static const std::regex field(R"(Absolute upper-left X:\s+(-?\d+)[\s\S]*Absolute upper-left Y:\s+(-?\d+)[\s\S]*)"
                                  R"(Width:\s+(\d+)[\s\S]*Height:\s+(\d+))");
    std::string best;
    long bestArea = 0;
    for (const std::string& id : shownWindowsOf(display, pid, tools)) {
        ProgramRunner::Options options;
        options.limit = tools.limit;
        options.errors = ProgramRunner::Options::Errors::separate;
        const ProgramRunner::Run info =
            runProgram(tools.xwininfo, {"xwininfo", "-display", display, "-id", id}, options);
        std::smatch m;
        if (info.timedOut || !std::regex_search(info.out, m, field))
            continue;
        const long area = std::stol(m[3]) * std::stol(m[4]);
        if (area > bestArea) {
            bestArea = area;
            best = m[1].str() + "," + m[2].str() + " " + m[3].str() + "x" + m[4].str();
        }
    }
    return best;
}

} // namespace zorvik::test
