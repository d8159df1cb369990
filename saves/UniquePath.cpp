// SPDX-License-Identifier: GPL-3.0-or-later
#include "saves/UniquePath.h"

#include <chrono>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Looks at the name itself, not a link's target, so a dangling symlink counts as taken.
bool Exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

std::string Stamp(std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%d%m%y_%H%M%S", &local);
    return text;
}

}  // namespace

fs::path MakeUniquePath(const fs::path& folder, const fs::path& fileName,
                        const std::function<std::time_t()>& now, const std::function<void()>& waitABit) {
    fs::path candidate = folder / fileName;
    if (!Exists(candidate))
        return candidate;
    std::string stem = fileName.string();
    // Only a lower-case ".sav" is cut: "a.sav" becomes "a" plus the stamp, but "a.gci" keeps its
    // ending before the stamp.
    if (stem.size() >= 4 && stem.compare(stem.size() - 4, 4, ".sav") == 0)
        stem.resize(stem.size() - 4);
    std::time_t tried = static_cast<std::time_t>(-1);
    for (;;) {
        std::time_t t = now();
        // The stamp changes once a second, so polls within the same second skip the disk check.
        // Starting at -1 lets the first real time through.
        if (t != tried) {
            tried = t;
            candidate = folder / (stem + Stamp(t) + ".sav");
            if (!Exists(candidate))
                return candidate;
        }
        waitABit();
    }
}

fs::path MakeUniquePath(const fs::path& folder, const fs::path& fileName) {
    // Polling every 20 ms finds the new second soon after it starts.
    return MakeUniquePath(
        folder, fileName, [] { return std::time(nullptr); },
        [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); });
}
