// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/FileIdentity.h"

#include <sys/stat.h>

namespace platform {

// Turns a stat result into a comparable identity and uses it to tell whether two paths lead to one
// file. The time is folded into nanoseconds: 2 s and 5 ns become 2000000005.
FileIdentity FileIdentity::Of(const struct stat& st) {
    return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), static_cast<uint64_t>(st.st_size),
            static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

std::optional<FileIdentity> IdentityOf(const std::filesystem::path& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return FileIdentity::Of(st);
}

bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    if (a.empty() || b.empty())
        return false;
    // Size and time stay out of the comparison, so a write between the two lookups does not
    // matter.
    const std::optional<FileIdentity> x = IdentityOf(a), y = IdentityOf(b);
    return x && y && x->SameFileAs(*y);
}

}  // namespace platform
