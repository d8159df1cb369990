// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which file a name stood for when it was looked at: its device and inode, its size and its
// modification time. Another file renamed over the name has another inode; a file rewritten in
// place has another time (and mostly another size). What the file's owner changes without
// writing it (its mode, its owner) does not count.
#include <cstdint>
#include <filesystem>
#include <optional>

struct stat;

namespace platform {

struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t size = 0;
    int64_t modifiedNs = 0;

    static FileIdentity Of(const struct stat& st);
    bool operator==(const FileIdentity&) const = default;
    // One file, whatever has been written to it since: its device and inode.
    bool SameFileAs(const FileIdentity& other) const {
        return device == other.device && inode == other.inode;
    }
};

// The file at path now, symbolic links followed; none when it cannot be looked at.
std::optional<FileIdentity> IdentityOf(const std::filesystem::path& path);

// Whether two names stand for one file now (one device and inode, symbolic links followed, so a
// hard link or another spelling counts); false when either cannot be looked at.
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace platform
