/*
 * Reads processes from /proc and turns its text into ProcessInfo records, process trees and single
 * facts about one process. parseStat does the decoding for the listings: readProcess feeds it one
 * stat file, and sample, sampleTrees and children build on that. Nothing is locked while reading,
 * so a process can end, or its id pass to another, between two reads; a failed read therefore
 * leaves an entry out, and lookups through the kernel's children lists check the parent again. The
 * only state kept between calls is a few system values looked up once.
 */
#include "platform/ProcessTable.h"

#include <charconv>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace zorvik::ProcessTable {

namespace {

// None only when the file cannot be opened; an empty file gives an empty string, and a read error
// ends the text where it stands. The limit is tested after each piece is added, so the result can
// pass it by up to one buffer: at most 69632 bytes for the default of 65536.
std::optional<std::string> readSmallFile(const std::string& path, size_t limit = 64 * 1024) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string out;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        out.append(buf, size_t(n));
        if (out.size() > limit)
            break;
    }
    ::close(fd);
    return out;
}

// True only when the whole text is one number: "12a" and an empty text fail. `out` may have been
// written even then ("12a" leaves 12 in it), so use it only after true.
template <class T>
bool parseNumber(std::string_view s, T& out) {
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
}

// Splits at runs of spaces and newlines, so no field is empty. The fields are views into `s`,
// whose text must outlive them.
std::vector<std::string_view> fields(std::string_view s) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\n'))
            ++i;
        size_t start = i;
        while (i < s.size() && s[i] != ' ' && s[i] != '\n')
            ++i;
        if (i > start)
            out.push_back(s.substr(start, i - start));
    }
    return out;
}

// Kilobytes in a memory page: 4 for pages of 4096 bytes.
long pageKB() {
    static const long kb = ::sysconf(_SC_PAGESIZE) / 1024;
    return kb;
}

} // namespace

long clockTicksPerSecond() {
    static const long ticks = ::sysconf(_SC_CLK_TCK);
    return ticks;
}

// For "42 (a) b) S 1 …" the name is "a) b" and the fields after it start at "S". None when a
// needed field is missing or is not a number.
std::optional<ProcessInfo> parseStat(std::string_view line) {
    // "pid (comm) state ppid ..." — comm may hold anything, so split at the last ')'.
    const size_t open = line.find('(');
    const size_t close = line.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        return std::nullopt;
    ProcessInfo info;
    std::string_view pidText = line.substr(0, open);
    while (!pidText.empty() && pidText.back() == ' ')
        pidText.remove_suffix(1);
    if (!parseNumber(pidText, info.pid))
        return std::nullopt;
    auto rest = fields(line.substr(close + 1));
    // rest[0] is field 3 (state); field N is rest[N - 3].
    if (rest.size() < 20)
        return std::nullopt;
    uint64_t utime = 0, stime = 0;
    // By the rule above, rest[11] and rest[12] are fields 14 and 15, user and system time, and
    // rest[19] is field 22, the start time, which is why 20 entries are required.
    if (rest[0].size() != 1 || !parseNumber(rest[1], info.ppid) || !parseNumber(rest[2], info.group) ||
        !parseNumber(rest[3], info.session) || !parseNumber(rest[5], info.terminalGroup) ||
        !parseNumber(rest[11], utime) || !parseNumber(rest[12], stime) || !parseNumber(rest[19], info.startTicks))
        return std::nullopt;
    info.state = rest[0][0];
    info.cpuTicks = utime + stime;
    // Field 24: resident pages, the same count statm gives, read here so a
    // sample opens one file per process.
    uint64_t pages = 0;
    // A line without this field still parses and leaves rssKB at 0. With pages of 4 KB, 250 pages
    // give 1000.
    if (rest.size() > 21 && parseNumber(rest[21], pages))
        info.rssKB = double(pages * uint64_t(pageKB()));
    return info;
}

namespace {

// One process's stat file and owner; none once it is gone. `threads`, when
// asked for, gets the number of its threads (field 20).
std::optional<ProcessInfo> readProcess(const std::string& pidText, int* threads = nullptr) {
    const std::string path = "/proc/" + pidText + "/stat";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    char buf[2048]; // a stat line is a few hundred bytes
    const ssize_t n = ::read(fd, buf, sizeof buf);
    struct stat st {};
    // Asked of the open descriptor rather than the path, so the owner belongs to the same process
    // as the line just read.
    const bool owned = ::fstat(fd, &st) == 0;
    ::close(fd);
    if (n <= 0)
        return std::nullopt;
    const std::string_view line(buf, size_t(n));
    auto info = parseStat(line);
    if (info && owned)
        info->uid = st.st_uid;
    // rest[17] is field 20. When it cannot be read the count becomes 0, which sends listedChildren
    // through the whole task folder instead of its one-thread shortcut.
    if (info && threads) {
        const auto rest = fields(line.substr(line.rfind(')') + 1));
        if (rest.size() <= 17 || !parseNumber(rest[17], *threads))
            *threads = 0;
    }
    return info;
}

// Whether the kernel keeps per-thread children lists (a build option).
bool childrenListed() {
    // Tried once, on the calling thread's own list, and remembered for the life of the program.
    static const bool listed =
        ::access(("/proc/self/task/" + std::to_string(::gettid()) + "/children").c_str(), R_OK) == 0;
    return listed;
}

// The children every thread of `pid` forked, as the kernel lists them. A
// process of one thread has only its main task to read.
std::vector<int32_t> listedChildren(int32_t pid, int threads) {
    std::vector<int32_t> out;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    // A thread that ended since the listing has no file any more and adds nothing.
    const auto take = [&](const std::string& task) {
        if (auto list = readSmallFile(tasks + "/" + task + "/children"))
            for (auto f : fields(*list))
                if (int32_t child = 0; parseNumber(f, child))
                    out.push_back(child);
    };
    if (threads == 1) {
        take(std::to_string(pid));
        return out;
    }
    DIR* dir = ::opendir(tasks.c_str());
    if (!dir)
        return out;
    while (dirent* e = ::readdir(dir))
        if (e->d_name[0] != '.')
            take(e->d_name);
    ::closedir(dir);
    return out;
}

} // namespace

std::vector<ProcessInfo> sample() {
    std::vector<ProcessInfo> out;
    DIR* dir = ::opendir("/proc");
    if (!dir)
        return out;
    while (dirent* e = ::readdir(dir)) {
        int32_t pid = 0;
        // Only names made up wholly of a number are processes; "self", "meminfo" and the dot
        // entries fail to parse.
        if (!parseNumber(std::string_view(e->d_name), pid))
            continue;
        if (auto info = readProcess(e->d_name)) // none when gone since the listing
            out.push_back(*info);
    }
    ::closedir(dir);
    return out;
}

std::vector<ProcessInfo> sessionMembers(int32_t session) {
    std::vector<ProcessInfo> members;
    if (session <= 0)
        return members;
    for (ProcessInfo& p : sample())
        if (p.session == session)
            members.push_back(std::move(p));
    return members;
}

namespace {

// A signal mask of the process's status file ("SigIgn", "ShdPnd" …), as
// hexadecimal there.
std::optional<uint64_t> statusMask(int32_t pid, std::string_view name) {
    if (pid <= 0)
        return std::nullopt;
    const auto status = readSmallFile("/proc/" + std::to_string(pid) + "/status");
    if (!status)
        return std::nullopt;
    // The newline and the colon tie the match to a whole label at the start of a line.
    const std::string key = "\n" + std::string(name) + ":";
    const size_t at = status->find(key);
    if (at == std::string::npos)
        return std::nullopt;
    std::string_view hex = std::string_view(*status).substr(at + key.size());
    while (!hex.empty() && (hex.front() == ' ' || hex.front() == '\t'))
        hex.remove_prefix(1);
    hex = hex.substr(0, hex.find('\n'));
    // Read in base 16: "0000000000001000" has only bit 12 set, which stands for signal 13.
    uint64_t mask = 0;
    const auto [end, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), mask, 16);
    if (ec != std::errc() || end != hex.data() + hex.size())
        return std::nullopt;
    return mask;
}

} // namespace

std::optional<uint64_t> ignoredSignals(int32_t pid) { return statusMask(pid, "SigIgn"); }

// Each mask is a separate read of the status file, so a process that ends between the two gives
// none rather than half an answer.
std::optional<uint64_t> pendingSignals(int32_t pid) {
    const auto shared = statusMask(pid, "ShdPnd");
    const auto own = statusMask(pid, "SigPnd");
    if (!shared || !own)
        return std::nullopt;
    return *shared | *own;
}

std::optional<ProcessInfo> process(int32_t pid) {
    if (pid <= 0)
        return std::nullopt;
    return readProcess(std::to_string(pid));
}

std::vector<ProcessInfo> sampleTrees(const std::vector<int32_t>& roots) {
    std::vector<ProcessInfo> out;
    if (!childrenListed()) {
        const auto table = sample();
        // The pointers lead into `table`, which has to stay unchanged while they are used. The
        // tree can name roots that are not in the table; those find no entry and are left out.
        std::map<int32_t, const ProcessInfo*> byPid;
        for (const auto& p : table)
            byPid[p.pid] = &p;
        for (int32_t pid : tree(roots, childrenOf(table)))
            if (auto it = byPid.find(pid); it != byPid.end())
                out.push_back(*it->second);
        return out;
    }
    // Breadth first from the roots; each member is kept only while its
    // parent is the one that listed it, so a child that ended and whose id
    // was taken meanwhile is not counted.
    std::set<int32_t> seen;
    std::vector<std::pair<int32_t, int32_t>> next; // (pid, parent; 0 for a root)
    // Ids of 0 and below are dropped, which keeps 0 free to mean "no parent" in the queue.
    for (int32_t r : roots)
        if (r > 0 && seen.insert(r).second)
            next.emplace_back(r, 0);
    // The queue grows inside the loop, so it is walked by index, and the pair is copied out
    // because adding entries can move the storage.
    for (size_t i = 0; i < next.size(); ++i) {
        const auto [pid, parent] = next[i];
        int threads = 0;
        auto info = readProcess(std::to_string(pid), &threads);
        // If 100 listed 120 but the stat file of 120 now names parent 1, then 120 is skipped and
        // its own children are never queued. A root has no parent to compare.
        if (!info || (parent != 0 && info->ppid != parent))
            continue;
        out.push_back(*info);
        for (int32_t child : listedChildren(pid, threads))
            if (seen.insert(child).second)
                next.emplace_back(child, pid);
    }
    return out;
}

// A parent that is not itself among `processes` still gets an entry, under the id its children
// name.
std::map<int32_t, std::vector<int32_t>> childrenOf(const std::vector<ProcessInfo>& processes) {
    std::map<int32_t, std::vector<int32_t>> children;
    for (const auto& p : processes)
        children[p.ppid].push_back(p.pid);
    return children;
}

std::vector<ProcessInfo> children(int32_t pid) {
    std::vector<ProcessInfo> out;
    if (pid <= 0)
        return out;
    // The kernel lists each thread's children; the main thread's task holds
    // the process's own. Fall back to a scan when that file is missing.
    if (auto list = readSmallFile("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children")) {
        // A list that opens but is empty is a full answer: no children, and no scan of the table.
        for (auto f : fields(*list)) {
            int32_t child = 0;
            if (!parseNumber(f, child))
                continue;
            // A child that ended and whose id was taken meanwhile is not one.
            if (auto info = readProcess(std::to_string(child)); info && info->ppid == pid)
                out.push_back(*info);
        }
        return out;
    }
    // A process that has ended lacks the file as well and also comes here; the scan then finds
    // only processes that still name it as their parent.
    for (auto& p : sample())
        if (p.ppid == pid)
            out.push_back(std::move(p));
    return out;
}

std::optional<int32_t> newestChild(int32_t pid) {
    std::optional<ProcessInfo> newest;
    // Start times are counted in clock ticks, so quick forks can tie, and >= then takes the later
    // one in the list: of starts 500, 720 and 720 the third wins.
    for (const ProcessInfo& p : children(pid))
        if (!newest || p.startTicks >= newest->startTicks)
            newest = p;
    return newest ? std::optional(newest->pid) : std::nullopt;
}

std::optional<std::string> commandLine(int32_t pid) {
    if (pid <= 0)
        return std::nullopt;
    auto raw = readSmallFile("/proc/" + std::to_string(pid) + "/cmdline");
    if (!raw)
        return std::nullopt;
    std::string out;
    // The kernel ends each argument with a zero byte: "ls", 0, "-l", 0 becomes "ls -l" once the
    // trailing space is cut. Spaces inside an argument look the same as separators here;
    // `arguments` keeps them apart.
    for (char c : *raw)
        out += c == '\0' ? ' ' : c;
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

std::optional<std::vector<std::string>> arguments(int32_t pid) {
    if (pid <= 0)
        return std::nullopt;
    auto raw = readSmallFile("/proc/" + std::to_string(pid) + "/cmdline");
    if (!raw)
        return std::nullopt;
    std::vector<std::string> out;
    std::string_view rest(*raw);
    while (!rest.empty()) {
        // Empty arguments in the middle are kept, and the final zero byte adds none after it. Text
        // without a final zero byte, as when the read stopped at its limit, gives its remainder as
        // the last argument.
        const std::size_t end = rest.find('\0');
        out.emplace_back(rest.substr(0, end));
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    return out;
}

std::optional<std::string> runningName(int32_t pid) {
    if (pid <= 0)
        return std::nullopt;
    const auto stat = readSmallFile("/proc/" + std::to_string(pid) + "/stat");
    if (!stat)
        return std::nullopt;
    const size_t open = stat->find('(');
    const size_t close = stat->rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return std::nullopt;
    const auto rest = fields(std::string_view(*stat).substr(close + 1));
    // State Z is a zombie and X a dead process. An empty name, "()", counts as none too.
    if (rest.empty() || rest[0] == "Z" || rest[0] == "X" || close == open + 1)
        return std::nullopt;
    return stat->substr(open + 1, close - open - 1);
}

std::optional<std::string> workingDirectory(int32_t pid) {
    if (pid <= 0)
        return std::nullopt;
    const std::string link = "/proc/" + std::to_string(pid) + "/cwd";
    char buf[4096];
    // readlink adds no terminating zero, so the string below is built from the length it returns.
    ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
    if (n <= 0)
        return std::nullopt;
    // A removed folder reads as "<path> (deleted)"; it is no folder to show
    // or to ask git about.
    struct stat st {};
    // Following the link reaches the folder itself even after its path is gone, and a link count
    // of 0 marks it as removed. Testing the text for " (deleted)" would misjudge a folder really
    // named that way.
    if (::stat(link.c_str(), &st) != 0 || st.st_nlink == 0)
        return std::nullopt;
    return std::string(buf, size_t(n));
}

// An id joins `order` when it is first found, not when it is taken off the stack, so siblings stay
// together: with 1 → {2, 3}, 2 → {4} and 3 → {5}, root 1 gives 1, 2, 3, 5, 4. Roots are listed
// even when `children` does not know them.
std::vector<int32_t> tree(const std::vector<int32_t>& roots, const std::map<int32_t, std::vector<int32_t>>& children) {
    std::vector<int32_t> order;
    std::set<int32_t> seen;
    std::vector<int32_t> stack;
    for (int32_t r : roots)
        if (seen.insert(r).second) {
            order.push_back(r);
            stack.push_back(r);
        }
    while (!stack.empty()) {
        int32_t id = stack.back();
        stack.pop_back();
        auto it = children.find(id);
        if (it == children.end())
            continue;
        for (int32_t c : it->second)
            if (seen.insert(c).second) {
                order.push_back(c);
                stack.push_back(c);
            }
    }
    return order;
}

} // namespace zorvik::ProcessTable
