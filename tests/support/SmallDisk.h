// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A tiny file system that fills up: a tmpfs of a few KiB mounted on a fresh folder, for the
// "No space left on device" paths. Mounting needs root; without it the test skips.
#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>

class SmallDisk {
public:
    explicit SmallDisk(size_t kib) {
        static std::atomic<unsigned> serial{0};
        path_ = std::filesystem::path(TORVELIN_TEST_TMP) /
                ("small-disk-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
        std::filesystem::create_directories(path_);
        std::string options = "size=" + std::to_string(kib) + "k";
        mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~SmallDisk() {
        if (mounted_)
            ::umount2(path_.c_str(), MNT_DETACH);
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool Mounted() const { return mounted_; }
    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
    bool mounted_ = false;
};
