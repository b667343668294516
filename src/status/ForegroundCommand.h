#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace zorvik::ForegroundCommand {

// The command line of the shell's newest child (the one that started
// last), read from /proc and shortened by `shorten`. A child whose command
// line reads empty (caught inside its exec) goes by its process name. None
// when `shellPid` is not above 0, the shell has no child or the child has
// ended (a zombie). Reads a few small files; no outside program runs. The store, the
// control interface and the summariser all read the foreground this way.
std::optional<std::string> of(pid_t shellPid);

// The program a command line starts. Agents installed through npm run as
// a script of their interpreter ("node /usr/lib/node_modules/.bin/codex
// --yolo"): such a line reads as the script ("codex --yolo"), so the agent
// is recognised. Any other line is given back as it is.
std::string launchedProgram(std::string_view commandLine);

// A command line as a row shows it: line feeds become spaces, the words
// between spaces are joined by single spaces, the first word is cut to its
// file name, and more than 40 characters (grapheme clusters) become the
// first 39 and "…". None when nothing but white space is left.
std::optional<std::string> shorten(std::string_view commandLine);

// The first space-separated word, lower-cased, is an agent's program or
// "aider". None is no agent.
bool isAgent(const std::optional<std::string>& commandLine);

} // namespace zorvik::ForegroundCommand
