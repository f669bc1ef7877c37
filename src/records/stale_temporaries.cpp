/*
 * Clears a folder of temporaries that were left behind: entries are picked by the shape of their
 * names, then by type and age, and unlinked; whatever cannot be examined or removed is passed over
 * and not counted.
 */
#include "records/stale_temporaries.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <memory>

namespace kv {

namespace {

constexpr std::size_t kRandomPart = 6;  // mkstemp's XXXXXX

// "." NAME "." XXXXXX, with any NAME.
bool isAnyTemporary(const std::string& name) {
    // The shortest match has 9 characters: two dots, a name of one and the six at the end, as in
    // ".a.Ab12Cd".
    if (name.size() < kRandomPart + 3 || name[0] != '.') return false;
    if (name[name.size() - kRandomPart - 1] != '.') return false;
    return std::all_of(name.end() - kRandomPart, name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

}  // namespace

bool isTemporaryOf(const std::string& name, const std::string& target) {
    return isAnyTemporary(name) && name.size() == target.size() + kRandomPart + 2 &&
           name.compare(1, target.size(), target) == 0;
}

int removeStaleTemporaries(const std::string& dir, const std::string& target) {
    const std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir(dir.c_str()), ::closedir);
    if (!folder) return 0;
    const std::time_t now = std::time(nullptr);
    int removed = 0;
    while (const dirent* entry = ::readdir(folder.get())) {
        const std::string name = entry->d_name;
        if (target.empty() ? !isAnyTemporary(name) : !isTemporaryOf(name, target)) continue;
        const std::string path = dir + "/" + name;
        struct stat st {};
        // lstat, not stat, so that a symbolic link is judged as itself and left alone.
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (now - st.st_mtime < kStaleAfter.count()) continue;
        if (::unlink(path.c_str()) == 0) ++removed;
    }
    return removed;
}

}  // namespace kv
