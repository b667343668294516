#pragma once

#include "telemetry/CrashFile.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <string_view>

namespace zorvik {

// The JSON report posted to "/crash" for one crash file. Everything in it
// comes from a fixed vocabulary or is a number: the version, system and
// architecture, the two times, the signal and its name, the exception's
// type and the crashing thread's frames as file names (never folders) and
// offsets. Pure functions, any thread.
namespace CrashReport {

// The largest call-stack JSON that is sent; a larger one is only counted.
inline constexpr std::size_t maxCallStackBytes = 131072;

// "SIGSEGV (SEGV_MAPERR)", "SIGABRT (SI_TKILL)", "SIGSEGV (SI_USER)"; the
// signal's name alone for a code the table does not know; "signal <n>"
// for a signal it does not know.
std::string terminationReason(int signal, int code);

// "2026-12-12T09:00:00Z".

// The crashing thread as {"callStacks":[{"threadAttributed":true,
// "frames":[{"binaryName":…,"offsetIntoBinaryTextSegment":…}…]}]}: each
// address resolved through the saved memory map to the file it lies in
// and its offset from where that file was loaded; an address in no named
// mapping keeps only its "address".
std::string callStackJson(const CrashFile::Record& record);

// The report: "v", "app", "os", "arch", "device", "began", "ended",
// "signal", "termination_reason", "objc_exception" for an uncaught C++
// exception, and "call_stack" (the parsed `callStack`, when it is at most
// maxCallStackBytes and parses) or "call_stack_omitted" (its size).
nlohmann::json body(const CrashFile::Record& record, std::string_view callStack);

} // namespace CrashReport

} // namespace zorvik
