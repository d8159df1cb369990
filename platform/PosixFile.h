// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small helpers over POSIX files: every operation opens, works and closes within one call.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <span>
#include <string>

namespace savefile {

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

// An open folder whose entries can be read one by one.
class FolderReader {
public:
    explicit FolderReader(const std::filesystem::path& folder);
    ~FolderReader();
    FolderReader(const FolderReader&) = delete;
    FolderReader& operator=(const FolderReader&) = delete;

    bool IsOpen() const { return dir_ != nullptr; }
    // Why the folder could not be opened (errno), 0 when it was.
    int Error() const { return error_; }
    int Fd() const;
    // The next entry's name, in the file system's order ("." and ".." left out); nullptr at the end.
    const char* Next();

private:
    void* dir_ = nullptr;
    int error_ = 0;
};

}  // namespace savefile
