// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ReadOnlyFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

std::string WhyNotReadable(const std::filesystem::path& path) {
    // Without blocking, so that a FIFO named by mistake cannot hang us.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return errno == ENOENT ? "no such file" : std::strerror(errno);
    struct stat st;
    // Opening a directory or a device read-only can succeed, so the type is checked on the
    // descriptor just opened, not on the path, which could name something else by now.
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    return regular ? std::string() : "not a regular file";
}

ReadOnlyFile::ReadOnlyFile(const std::filesystem::path& path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
}

ReadOnlyFile::ReadOnlyFile(int folderFd, const char* name) {
    fd_ = ::openat(folderFd, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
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

// Unlike Size, this accepts a descriptor of any file type.
bool ReadOnlyFile::Stat(struct stat& st) const {
    return fd_ >= 0 && ::fstat(fd_, &st) == 0;
}

// pread may return less than asked, so the loop goes on from where it stopped: with 10 bytes
// wanted at offset 100 and 6 delivered, the next call asks for 4 at 106. A signal's EINTR is
// retried; end of file or another error ends the loop with the count so far.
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

}  // namespace platform
