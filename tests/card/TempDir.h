// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A fresh folder under the build's test-tmp for one test, removed at the end.
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>

// Ties the folder's life to the object, so paths taken from it go stale once it is destroyed.
class TempDir {
public:
    // Process id and serial keep parallel runs and objects apart, as in card-4321-0; leftovers
    // under a reused id are cleared first.
    explicit TempDir(const std::string& prefix = "card") {
        static std::atomic<unsigned> serial{0};
        std::filesystem::path base = TORVELIN_TEST_TMP;
        std::filesystem::create_directories(base);
        path_ = base / (prefix + "-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    // With the error_code a failed removal is ignored; a throw here would end the program.
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    // A copy's destructor would remove the folder while the other still uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};
