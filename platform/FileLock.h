// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An exclusive lock on a file for a whole read-change-write, so that two programs never change
// one card image at the same time. The lock is an open-file-description lock (it survives the
// process closing other descriptors of the file) with a classic record lock beside it that tells
// a second program the holder's process id.
#include <chrono>
#include <filesystem>
#include <string>

namespace platform {

class FileLock {
public:
    FileLock() = default;
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Opens path (read-write when the user may write it, else read-only with a shared lock) and
    // locks it, waiting up to wait for another holder. False with the reason in error, without
    // the file's name: "in use by another program (process 1234)", "not a regular file or block
    // device", or the system's text.
    bool Lock(const std::filesystem::path& path, std::chrono::milliseconds wait, std::string& error);
    void Unlock();

    bool Locked() const { return fd_ >= 0; }
    // The locked file's descriptor: read and write through it, never by opening the path again.
    int Fd() const { return fd_; }
    bool Writable() const { return writable_; }

    // How long a writer waits for another by default.
    static constexpr std::chrono::milliseconds kWait{2000};

private:
    int fd_ = -1;
    bool writable_ = false;
};

}  // namespace platform
