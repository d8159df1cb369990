// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/FileLock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/AtomicFile.h"
#include "platform/FileIdentity.h"

namespace platform {

namespace {

// Byte 0 carries the lock itself, byte 1 the holder's process id; both may lie past the end.
constexpr off_t kLockByte = 0;
constexpr off_t kPidByte = 1;

struct flock Range(short type, off_t start) {
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = 1;
    return lock;
}

// The process id a conflicting holder recorded, or 0 when none is known.
pid_t HolderOf(int fd, short type) {
    struct flock probe = Range(type, kPidByte);
    if (::fcntl(fd, F_GETLK, &probe) != 0 || probe.l_type == F_UNLCK)
        return 0;
    return probe.l_pid;
}

// The descriptor still names what path names now: a writer that replaced the file by renaming
// a new one over it leaves the old one locked behind.
bool StillThePath(int fd, const std::filesystem::path& path) {
    struct stat held;
    const std::optional<FileIdentity> named = IdentityOf(path);
    return ::fstat(fd, &held) == 0 && named && named->SameFileAs(FileIdentity::Of(held));
}

}  // namespace

FileLock::~FileLock() {
    Unlock();
}

void FileLock::Unlock() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    writable_ = false;
}

bool FileLock::Lock(const std::filesystem::path& path, std::chrono::milliseconds wait, std::string& error) {
    Unlock();
    const auto deadline = std::chrono::steady_clock::now() + wait;
    pid_t holder = 0;
    for (;;) {
        // Opened without blocking, so that a FIFO given by mistake cannot hang us.
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) {
            error = std::strerror(errno);
            return false;
        }
        struct stat st;
        if (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))) {
            error = "not a regular file or block device";
            ::close(fd);
            return false;
        }
        // A file the user protected is only read, also by root.
        const bool writable =
            S_ISREG(st.st_mode) ? WhyNotWritable(path).empty() : ::access(path.c_str(), W_OK) == 0;
        if (writable) {
            int rw = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
            ::close(fd);
            fd = rw;
            if (fd < 0) {
                error = std::strerror(errno);
                return false;
            }
        }
        const short type = writable ? F_WRLCK : F_RDLCK;
        struct flock lock = Range(type, kLockByte);
        if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) {
            if (StillThePath(fd, path)) {
                struct flock pid = Range(type, kPidByte);
                ::fcntl(fd, F_SETLK, &pid);
                fd_ = fd;
                writable_ = writable;
                return true;
            }
        } else if (errno == EAGAIN || errno == EACCES) {
            holder = HolderOf(fd, type);
        } else {
            error = std::strerror(errno);
            ::close(fd);
            return false;
        }
        ::close(fd);
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    error = "in use by another program" +
            (holder > 0 ? " (process " + std::to_string(holder) + ")" : std::string());
    return false;
}

}  // namespace platform
