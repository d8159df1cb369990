// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a folder holds in a few bytes: every entry's name, the size of a regular file and the
// modification time. Two folders whose entries differ in any of these have different
// fingerprints but for chance (about one in 2^64), and the order the entries are read in does not
// matter. It lets a folder's scan tell a watcher what it listed without keeping the listing.
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace platform {

class FolderFingerprint {
public:
    // One entry; st is its stat (symbolic links followed), or null when it could not be read.
    void Add(std::string_view name, const struct stat* st);
    bool operator==(const FolderFingerprint&) const = default;

private:
    uint64_t entries_ = 0;
    uint64_t sum_ = 0;
    uint64_t mixedSum_ = 0;
};

// The folder as it is now, one stat per entry; the fingerprint of an empty folder when it cannot
// be opened.
FolderFingerprint FingerprintOf(const std::filesystem::path& folder);

}  // namespace platform
