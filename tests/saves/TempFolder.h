// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A fresh temporary folder per test, removed with everything in it at the end.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/Files.h"

class TempFolder {
public:
    TempFolder() {
        static std::atomic<unsigned> serial{0};
        std::filesystem::path base = TORVELIN_TEST_TMP;
        std::filesystem::create_directories(base);
        path_ = base / ("saves-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ec;
        // Give back any permission a test took away so that the folder can go.
        for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            ::chmod(it->path().c_str(), it->is_directory(ec) ? 0755 : 0644);
        }
        ::chmod(path_.c_str(), 0755);
        std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

    std::filesystem::path Write(const std::filesystem::path& name, const std::vector<uint8_t>& bytes) const {
        std::filesystem::path p = path_ / name;
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return p;
    }

    // Names of everything in the folder, sorted.
    std::vector<std::string> Listing() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(path_)) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::filesystem::path path_;
};

// A ".sav" file image: header with magic, version and names, then entry and data bytes.
inline std::vector<uint8_t> SaveBytes(std::string_view longName, std::string_view saveName = {},
                                      size_t sectors = 1, uint8_t fill = 0x5A,
                                      std::string_view version = std::string_view("\0\0\0\0", 4)) {
    std::vector<uint8_t> bytes(192 + 8192 * sectors, fill);
    std::fill(bytes.begin(), bytes.begin() + 128, 0);
    std::copy_n("KORALGC_SAVE", 12, bytes.begin());
    std::copy(version.begin(), version.end(), bytes.begin() + 12);
    std::copy(longName.begin(), longName.end(), bytes.begin() + 16);
    std::copy(saveName.begin(), saveName.end(), bytes.begin() + 72);
    for (size_t i = 0; i < 64; ++i) bytes[128 + i] = static_cast<uint8_t>(i);
    // The block count the data holds, as every whole save file declares it.
    bytes[128 + 56] = static_cast<uint8_t>(sectors);
    bytes[128 + 57] = static_cast<uint8_t>(sectors >> 8);
    return bytes;
}
