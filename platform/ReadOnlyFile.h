// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

struct stat;

namespace platform {

// An open read-only descriptor that closes itself.
class ReadOnlyFile {
public:
    explicit ReadOnlyFile(const std::filesystem::path& path);
    // A file named inside an open folder, without walking the folder's path again.
    ReadOnlyFile(int folderFd, const char* name);
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    // The size of a regular file; -1 for anything else (directories, devices) or on failure.
    int64_t Size() const;
    // The open file's stat; false on failure.
    bool Stat(struct stat& st) const;
    // Reads up to buffer.size() bytes from offset; returns the count read (short only at the end
    // of the file or on an error).
    size_t ReadAt(uint64_t offset, std::span<uint8_t> buffer) const;

private:
    int fd_ = -1;
};

// Why a file the program means to read cannot be, or empty when it is a regular file it may
// open: "no such file", "not a regular file", or the system's text ("Permission denied", "Too
// many levels of symbolic links" for a link loop).
std::string WhyNotReadable(const std::filesystem::path& path);

}  // namespace platform
