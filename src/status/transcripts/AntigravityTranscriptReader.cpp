#include "status/transcripts/AntigravityTranscriptReader.h"

#include "status/transcripts/AgentPaths.h"
#include "status/transcripts/AntigravityGeneration.h"

#include <sqlite3.h>

#include <system_error>

namespace zorvik {

namespace {

constexpr const char* kNewestGeneration = "SELECT data FROM gen_metadata ORDER BY idx DESC LIMIT 1";
constexpr int kBusyTimeoutMs = 100;

// "file://" and the path percent-encoded, as a file URL spells it.
std::string fileURL(const std::string& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (char c : path) {
        const auto b = static_cast<unsigned char>(c);
        const bool plain = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '/' ||
                           b == '-' || b == '.' || b == '_' || b == '~';
        if (plain) {
            url.push_back(c);
        } else {
            url.push_back('%');
            url.push_back(kHex[b >> 4]);
            url.push_back(kHex[b & 15]);
        }
    }
    return url;
}

struct Connection {
    sqlite3* db = nullptr;
    ~Connection() {
        if (db) sqlite3_close_v2(db);
    }
};

struct Statement {
    sqlite3_stmt* stmt = nullptr;
    ~Statement() {
        if (stmt) sqlite3_finalize(stmt);
    }
};

} // namespace

std::optional<std::string> AntigravityTranscriptReader::query(const std::filesystem::path& database, bool immutable) {
    Connection conn;
    const std::string target = immutable ? fileURL(database.string()) + "?immutable=1" : database.string();
    const int flags = immutable ? (SQLITE_OPEN_READONLY | SQLITE_OPEN_URI) : SQLITE_OPEN_READONLY;
    const int rc = sqlite3_open_v2(target.c_str(), &conn.db, flags, nullptr);
    if (!conn.db || rc != SQLITE_OK) return std::nullopt;
    sqlite3_busy_timeout(conn.db, kBusyTimeoutMs);

    Statement st;
    if (sqlite3_prepare_v2(conn.db, kNewestGeneration, -1, &st.stmt, nullptr) != SQLITE_OK) return std::nullopt;
    if (sqlite3_step(st.stmt) != SQLITE_ROW || sqlite3_column_type(st.stmt, 0) == SQLITE_NULL)
        return std::nullopt;
    const void* blob = sqlite3_column_blob(st.stmt, 0);
    const int bytes = sqlite3_column_bytes(st.stmt, 0);
    if (!blob || bytes <= 0) return std::nullopt;
    return std::string(static_cast<const char*>(blob), static_cast<std::size_t>(bytes));
}

std::optional<std::string> AntigravityTranscriptReader::lastGeneration(std::string_view conversationID,
                                                                       const std::filesystem::path& root) {
    if (!AgentPaths::isAgentID(conversationID) || root.empty()) return std::nullopt;
    const auto database = root / "conversations" / (std::string(conversationID) + ".db");
    std::error_code ec;
    if (!std::filesystem::is_regular_file(database, ec)) return std::nullopt;
    // The running agent may hold the database locked; the immutable route
    // reads it without taking locks.
    if (auto data = query(database, false)) return data;
    return query(database, true);
}

std::optional<TranscriptInfo> AntigravityTranscriptReader::read(const std::string& transcriptPath) {
    return read(transcriptPath, AgentPaths::antigravityRoot());
}

std::optional<TranscriptInfo> AntigravityTranscriptReader::read(const std::string& transcriptPath,
                                                                const std::filesystem::path& root) {
    const auto id = AgentPaths::antigravityConversationID(transcriptPath, root);
    if (!id) return std::nullopt;
    const auto record = lastGeneration(*id, root);
    if (!record) return std::nullopt;
    TranscriptInfo info;
    const auto tokens = AntigravityGeneration::usedTokens(*record);
    if (!tokens) return info;
    const auto window = AntigravityGeneration::window(*record);
    if (!window) return info;
    info.ctxPct = contextPercent(*tokens, *window);
    return info;
}

} // namespace zorvik
