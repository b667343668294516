/*
 * Turns a parsed crash record into the JSON of a report, with no state kept between calls.
 * callStackJson resolves the frame addresses against the saved memory map and returns the thread
 * as text. The caller passes that text to body, which parses it again and embeds it, or gives only
 * its length. body also asks terminationReason for the wording of the signal and its code.
 */
#include "telemetry/CrashReport.h"

#include "platform/InternetDate.h"

#include <algorithm>
#include <csignal>
#include <ctime>
#include <map>
#include <utility>

namespace zorvik::CrashReport {

namespace {

// One row of the code table. A code alone is not a key, since the same number recurs under
// different signals: 1 is SEGV_MAPERR under SIGSEGV but BUS_ADRALN under SIGBUS.
struct Code {
    int signal; // 0: any signal
    int code;
    const char* name;
};

// The codes a process can be sent by anyone, then each signal's own.
constexpr Code kCodes[] = {
    {0, SI_USER, "SI_USER"},         {0, SI_KERNEL, "SI_KERNEL"},       {0, SI_QUEUE, "SI_QUEUE"},
    {0, SI_TIMER, "SI_TIMER"},       {0, SI_MESGQ, "SI_MESGQ"},         {0, SI_ASYNCIO, "SI_ASYNCIO"},
    {0, SI_SIGIO, "SI_SIGIO"},       {0, SI_TKILL, "SI_TKILL"},         {SIGSEGV, SEGV_MAPERR, "SEGV_MAPERR"},
    {SIGSEGV, SEGV_ACCERR, "SEGV_ACCERR"}, {SIGSEGV, 3, "SEGV_BNDERR"}, {SIGSEGV, 4, "SEGV_PKUERR"},
    {SIGBUS, BUS_ADRALN, "BUS_ADRALN"},    {SIGBUS, BUS_ADRERR, "BUS_ADRERR"}, {SIGBUS, BUS_OBJERR, "BUS_OBJERR"},
    {SIGBUS, 4, "BUS_MCEERR_AR"},    {SIGBUS, 5, "BUS_MCEERR_AO"},      {SIGILL, ILL_ILLOPC, "ILL_ILLOPC"},
    {SIGILL, ILL_ILLOPN, "ILL_ILLOPN"},    {SIGILL, ILL_ILLADR, "ILL_ILLADR"}, {SIGILL, ILL_ILLTRP, "ILL_ILLTRP"},
    {SIGILL, ILL_PRVOPC, "ILL_PRVOPC"},    {SIGILL, ILL_PRVREG, "ILL_PRVREG"}, {SIGILL, ILL_COPROC, "ILL_COPROC"},
    {SIGILL, ILL_BADSTK, "ILL_BADSTK"},    {SIGFPE, FPE_INTDIV, "FPE_INTDIV"}, {SIGFPE, FPE_INTOVF, "FPE_INTOVF"},
    {SIGFPE, FPE_FLTDIV, "FPE_FLTDIV"},    {SIGFPE, FPE_FLTOVF, "FPE_FLTOVF"}, {SIGFPE, FPE_FLTUND, "FPE_FLTUND"},
    {SIGFPE, FPE_FLTRES, "FPE_FLTRES"},    {SIGFPE, FPE_FLTINV, "FPE_FLTINV"}, {SIGFPE, FPE_FLTSUB, "FPE_FLTSUB"},
    {SIGTRAP, TRAP_BRKPT, "TRAP_BRKPT"},   {SIGTRAP, TRAP_TRACE, "TRAP_TRACE"}, {SIGTRAP, 3, "TRAP_BRANCH"},
    {SIGTRAP, 4, "TRAP_HWBKPT"},     {SIGSYS, 1, "SYS_SECCOMP"},
};

constexpr std::pair<int, const char*> kSignals[] = {
    {SIGSEGV, "SIGSEGV"}, {SIGBUS, "SIGBUS"},   {SIGILL, "SIGILL"}, {SIGFPE, "SIGFPE"},
    {SIGABRT, "SIGABRT"}, {SIGTRAP, "SIGTRAP"}, {SIGSYS, "SIGSYS"},
};

// A file name without its folder, in printable ASCII.
std::string binaryName(std::string_view path) {
    // Linux adds this mark to a mapped path once the file is unlinked, as when a program is
    // replaced while it runs; "/opt/a/tool (deleted)" becomes "tool".
    constexpr std::string_view deleted = " (deleted)";
    if (path.ends_with(deleted))
        path.remove_suffix(deleted.size());
    if (const auto slash = path.rfind('/'); slash != std::string_view::npos)
        path.remove_prefix(slash + 1);
    std::string name(path);
    // Works byte by byte, so a two-byte UTF-8 letter gives two question marks. Bytes above 127 are
    // caught whether char is signed (they compare below the space) or unsigned (above the tilde).
    for (char& c : name)
        if (c <= ' ' || c > '~')
            c = '?';
    return name;
}

// The kernel's own regions that have a bracketed name; others (named by a
// program through prctl) are not trusted to be free of text.
bool kernelRegion(std::string_view path) {
    // Whole names are compared, so "[stack:12]" does not pass and its frames keep only their
    // address.
    return path == "[vdso]" || path == "[vsyscall]" || path == "[stack]" || path == "[heap]";
}

} // namespace

std::string terminationReason(int signal, int code) {
    const auto named = std::find_if(std::begin(kSignals), std::end(kSignals),
                                    [signal](const auto& s) { return s.first == signal; });
    if (named == std::end(kSignals))
        return "signal " + std::to_string(signal);
    const std::string name = named->second;
    // SI_KERNEL needs its own test because it is positive although generic. SIGSEGV with code 0
    // takes the SI_USER row; with code 1 the signal-0 rows do not apply and it reaches
    // SEGV_MAPERR.
    for (const Code& c : kCodes) {
        // Kernel-specific codes are positive; the generic ones are not.
        const bool applies = c.signal == 0 ? code <= 0 || code == SI_KERNEL : c.signal == signal && code > 0;
        if (applies && c.code == code)
            return name + " (" + c.name + ")";
    }
    return name;
}

std::string callStackJson(const CrashFile::Record& record) {
    // Where each file was loaded: its mapping at file offset 0.
    std::map<std::string_view, std::uintptr_t> loadedAt;
    for (const auto& m : record.maps) {
        // Undoes the file offset: a segment at 0x7000021000 mapped from offset 0x21000 gives base
        // 0x7000000000. Where a file's segments disagree the lowest base wins, so offsets in one
        // file share one origin.
        const std::uintptr_t base = m.start - m.offset;
        auto [it, added] = loadedAt.emplace(m.path, base);
        if (!added)
            it->second = std::min(it->second, base);
    }
    nlohmann::json frames = nlohmann::json::array();
    for (const std::uintptr_t address : record.frames) {
        const auto m = std::find_if(record.maps.begin(), record.maps.end(), [address](const auto& m) {
            return m.start <= address && address < m.end;
        });
        const bool file = m != record.maps.end() && m->path.starts_with('/');
        // A region accepted here was entered in loadedAt by the loop above, so the lookup by path
        // finds its base and does not insert a zero.
        if (file || (m != record.maps.end() && kernelRegion(m->path)))
            frames.push_back({{"binaryName", binaryName(m->path)},
                              {"offsetIntoBinaryTextSegment", address - loadedAt[m->path]}});
        else
            frames.push_back({{"address", address}});
    }
    nlohmann::json tree = {{"callStacks", {{{"threadAttributed", true}, {"frames", std::move(frames)}}}}};
    return tree.dump();
}

namespace {

std::string utcSecondsText(std::int64_t secondsSince1970) {
    return InternetDate::formatUtcSeconds(std::chrono::sys_seconds(std::chrono::seconds(secondsSince1970)));
}

} // namespace

nlohmann::json body(const CrashFile::Record& record, std::string_view callStack) {
    nlohmann::json report = {
        {"v", 1},
        {"app", record.app},
        {"os", record.os},
        {"arch", record.arch},
        {"device", record.device},
        {"began", utcSecondsText(record.began)},
        {"ended", utcSecondsText(record.ended)},
        {"signal", record.signal},
        {"termination_reason", terminationReason(record.signal, record.code)},
    };
    if (record.exception)
        report["objc_exception"] = {{"name", *record.exception}, {"type", "c++"}, {"class", ""}, {"format", ""}};
    // The size is tested first so that oversized text is not parsed. Oversized and malformed text
    // both end as a discarded value, without an exception: 131073 bytes yield call_stack_omitted
    // 131073, and empty text yields 0.
    nlohmann::json parsed = callStack.size() <= maxCallStackBytes
                                ? nlohmann::json::parse(callStack, nullptr, /*allow_exceptions=*/false)
                                : nlohmann::json(nlohmann::json::value_t::discarded);
    if (parsed.is_discarded())
        report["call_stack_omitted"] = callStack.size();
    else
        report["call_stack"] = std::move(parsed);
    return report;
}

} // namespace zorvik::CrashReport
