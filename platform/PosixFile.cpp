/*
 * Reads files and folders through descriptors that close themselves, and replaces a file in one
 * step, so that a reader finds either the old content or the whole new one. AtomicFile writes into
 * a hidden temporary beside the destination; Commit flushes it, renames it over the destination
 * and then syncs the folder. Write may be called repeatedly before a single Commit, and a failed
 * Write is remembered in failed_ and makes Commit refuse. Without a successful Commit the
 * temporary is removed, by Commit itself or by the destructor.
 */
#include "platform/PosixFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

namespace savefile {

ReadOnlyFile::ReadOnlyFile(const std::filesystem::path& path) {
    // O_NONBLOCK lets the open of a FIFO return at once instead of waiting for a writer. A failed
    // open leaves fd_ negative, for which Size gives -1 and ReadAt 0.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
}

ReadOnlyFile::ReadOnlyFile(int folderFd, const char* name) {
    fd_ = ::openat(folderFd, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
}

FolderReader::FolderReader(const std::filesystem::path& folder) {
    dir_ = ::opendir(folder.c_str());
}

FolderReader::~FolderReader() {
    if (dir_)
        ::closedir(static_cast<DIR*>(dir_));
}

int FolderReader::Fd() const {
    return dir_ ? ::dirfd(static_cast<DIR*>(dir_)) : -1;
}

// The name belongs to the directory stream: copy it before the next call or the reader's
// destruction.
const char* FolderReader::Next() {
    if (!dir_)
        return nullptr;
    while (dirent* entry = ::readdir(static_cast<DIR*>(dir_))) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            return entry->d_name;
    }
    return nullptr;
}

ReadOnlyFile::~ReadOnlyFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

int64_t ReadOnlyFile::Size() const {
    struct stat st;
    if (fd_ < 0 || ::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return st.st_size;
}

size_t ReadOnlyFile::ReadAt(uint64_t offset, std::span<uint8_t> buffer) const {
    size_t done = 0;
    while (fd_ >= 0 && done < buffer.size()) {
        ssize_t n =
            ::pread(fd_, buffer.data() + done, buffer.size() - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    return done;
}

namespace {

bool WriteAll(int fd, std::span<const uint8_t> bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// A short hidden name, so that a long destination name cannot make it too long, and one that no
// scan for "*.sav" matches.
std::filesystem::path TemporaryBeside(const std::filesystem::path& dest) {
    // Keeps names apart when one process makes two within the same clock tick.
    static std::atomic<unsigned> serial{0};
    auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    std::string name = ".torvelin-" + std::to_string(::getpid()) + "-" + std::to_string(ticks % 1000000000) +
                       "-" + std::to_string(serial++) + ".tmp";
    return dest.parent_path() / name;
}

}  // namespace

AtomicFile::AtomicFile(const std::filesystem::path& dest) : dest_(dest), temp_(TemporaryBeside(dest)) {
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

AtomicFile::~AtomicFile() {
    Abandon();
}

bool AtomicFile::Write(std::span<const uint8_t> bytes) {
    if (fd_ < 0 || failed_)
        return false;
    failed_ = !WriteAll(fd_, bytes);
    return !failed_;
}

bool AtomicFile::Commit() {
    if (fd_ < 0 || failed_) {
        Abandon();
        return false;
    }
    // The data reaches the disk before the rename, so a crash cannot leave the destination naming
    // a file whose content was never written.
    bool ok = ::fsync(fd_) == 0;
    // close stands first so that it runs even after a failed fsync.
    ok = (::close(fd_) == 0) && ok;
    fd_ = -1;
    ok = ok && ::rename(temp_.c_str(), dest_.c_str()) == 0;
    if (!ok) {
        ::unlink(temp_.c_str());
        return false;
    }
    // A bare name such as "a.sav" has an empty parent, so the current folder is synced. The sync's
    // result is not part of the answer: the destination is already replaced.
    std::filesystem::path folder = dest_.parent_path();
    SyncFolder(folder.empty() ? std::filesystem::path(".") : folder);
    return true;
}

void AtomicFile::Abandon() {
    if (fd_ < 0)
        return;
    ::close(fd_);
    ::unlink(temp_.c_str());
    fd_ = -1;
}

bool WriteFileAtomically(const std::filesystem::path& dest,
                         std::initializer_list<std::span<const uint8_t>> parts) {
    AtomicFile file(dest);
    for (auto part : parts) {
        if (!file.Write(part))
            return false;
    }
    return file.Commit();
}

bool SyncFolder(const std::filesystem::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

}  // namespace savefile
