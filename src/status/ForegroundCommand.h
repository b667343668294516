#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace zorvik::ForegroundCommand {

// What runs in the foreground of the shell's terminal, read from /proc and
// shortened by `shorten`: the command line of the leader of the
// terminal's foreground process group (field 8 of the shell's stat file),
// or, once the leader has ended, of the group's first member still
// running. A subshell in the foreground (a copy of the shell running a
// compound command) is named by the newest program it started there. None
// while the shell's own group holds the terminal (at its prompt, or busy
// with its own subshells for a prompt hook or a startup file), for a
// background job alone, when `shellPid` is not above 0 or the shell is
// gone. A process whose command line reads empty (caught inside its exec)
// goes by its process name; one that has ended (a zombie) runs nothing.
// A shell with no terminal to ask is named by its newest child instead.
// Reads a few small files (the whole table only when a group's leader has
// ended); no outside program runs. The store, the control interface and
// the summariser all read the foreground this way.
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
