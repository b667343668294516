#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace zorvik::ForegroundCommand {

// How many characters a row gives a command line, and the most any
// command line read here is given.
inline constexpr std::size_t rowLength = 40;
inline constexpr std::size_t wholeLength = 200;

// What runs in the foreground of the shell's terminal, read from /proc,
// written as a shell would write it (`spelled`) and shortened by `shorten`
// to `wholeLength` (callers that show less cut it again): the command line
// of the leader of the terminal's foreground process group (field 8 of the
// shell's stat file), or, once the leader has ended, of the group's first
// member still running. A subshell in the foreground (a copy of the shell
// running a compound command) is named by the newest program it started
// there. An agent anywhere in the foreground group names it instead (the
// first started, when there are several), so `tail -f log | claude` is
// "claude": the session is its agent's. None while the shell's own group
// holds the terminal (at its prompt, or busy with its own subshells for a
// prompt hook or a startup file), for a background job alone, when
// `shellPid` is not above 0 or the shell is gone. A process whose command
// line reads blank (caught inside its exec) goes by its process name; one
// that has ended (a zombie) runs nothing. A shell with no terminal to ask
// is named by its newest child instead. Reads a few small files (the
// whole table only when a group's leader has ended); no outside program
// runs. The store, the control interface and the summariser all read the
// foreground this way.
std::optional<std::string> of(pid_t shellPid);

// The program a command line starts. Agents installed through npm run as
// a script of their interpreter ("node /usr/lib/node_modules/.bin/codex
// --yolo"): such a line reads as the script ("codex --yolo"), so the agent
// is recognised. Any other line is given back as it is.
std::string launchedProgram(std::string_view commandLine);

// A word as a shell would write it: as it is when it holds nothing a shell
// reads specially, else single-quoted, a quote inside written as '\'';
// an empty word is ''.
std::string shellWord(std::string_view word);

// A command line as a shell would write it: the program cut to its file
// name, every word written by shellWord, joined by spaces
// (`python3 -c 'import time; time.sleep(303)'`).
std::string spelled(const std::vector<std::string>& arguments);

// A command line as a row shows it: line feeds become spaces, the words
// between spaces are joined by single spaces, the first word is cut to its
// file name, and more than `longest` characters (grapheme clusters) become
// the first `longest` - 1 and "…". None when nothing but white space is
// left.
std::optional<std::string> shorten(std::string_view commandLine, std::size_t longest = rowLength);

// The first space-separated word, lower-cased, is an agent's program or
// "aider". None is no agent.
bool isAgent(const std::optional<std::string>& commandLine);

} // namespace zorvik::ForegroundCommand
