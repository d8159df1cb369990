// SPDX-License-Identifier: GPL-3.0-or-later
// Preloaded into a program under test (LD_PRELOAD): every write to a file inside the folder that
// TORVELIN_TEST_FULL_DISK names fails with ENOSPC, as on a full disk, so that the "No space left
// on device" paths run also where no small file system can be mounted (without root).
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool OnTheFullDisk(int fd) {
    const char* folder = std::getenv("TORVELIN_TEST_FULL_DISK");
    if (!folder || !*folder)
        return false;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n <= 0)
        return false;
    target[n] = '\0';
    const size_t length = std::strlen(folder);
    return std::strncmp(target, folder, length) == 0 && target[length] == '/';
}

template <typename Function>
Function Next(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" ssize_t write(int fd, const void* buffer, size_t count) {
    static const auto next = Next<ssize_t (*)(int, const void*, size_t)>("write");
    if (count > 0 && OnTheFullDisk(fd)) {
        errno = ENOSPC;
        return -1;
    }
    return next(fd, buffer, count);
}

extern "C" ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
    static const auto next = Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    if (count > 0 && OnTheFullDisk(fd)) {
        errno = ENOSPC;
        return -1;
    }
    return next(fd, buffer, count, offset);
}
