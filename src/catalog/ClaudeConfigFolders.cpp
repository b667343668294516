/*
 * Keeps one process-wide list of folders behind a mutex. Readers get a copy made under the lock,
 * so a later setUserAdded never changes a list they already hold.
 */
#include "catalog/ClaudeConfigFolders.h"

#include <mutex>

namespace zorvik::ClaudeConfigFolders {

namespace {
struct Shared {
    std::mutex lock;
    std::vector<std::string> folders;
};
Shared& shared() {
    static Shared* s = new Shared(); // used from any thread until exit
    return *s;
}
} // namespace

std::vector<std::string> userAdded() {
    Shared& s = shared();
    std::lock_guard guard(s.lock);
    return s.folders;
}

void setUserAdded(std::vector<std::string> folders) {
    Shared& s = shared();
    std::lock_guard guard(s.lock);
    s.folders = std::move(folders);
}

} // namespace zorvik::ClaudeConfigFolders
