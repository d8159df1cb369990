// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A folder of many one-block ".sav" files with random printable names, the same every run, for
// the PC benchmarks. Each is a whole save: its entry declares the one block it holds, so no
// listing takes it for a damaged file.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "card/CardLayout.h"
#include "saves/SaveFileHeader.h"

inline std::string RandomSaveText(std::mt19937& rng, int shortest, int longest) {
    std::uniform_int_distribution<int> letter(0x20, 0x7E), length(shortest, longest);
    std::string text(static_cast<size_t>(length(rng)), ' ');
    for (auto& c : text) c = static_cast<char>(letter(rng));
    return text;
}

// count files save0.sav, save1.sav... with a long name each and, when asked, a save name, as
// most real saves have.
inline void MakeSaveFolder(const std::filesystem::path& folder, int count, bool withSaveNames) {
    constexpr size_t kSaveSize = 192 + 8192;
    std::filesystem::create_directories(folder);
    std::mt19937 rng(7);
    std::vector<char> bytes(kSaveSize, 0x33);
    bytes[kSaveEntryOffset + CardDirEntry::SECTOR_COUNT] = 1;
    bytes[kSaveEntryOffset + CardDirEntry::SECTOR_COUNT + 1] = 0;
    for (int i = 0; i < count; ++i) {
        std::fill(bytes.begin(), bytes.begin() + 128, 0);
        std::copy_n("KORALGC_SAVE", 12, bytes.begin());
        const std::string longName = RandomSaveText(rng, 4, 40);
        std::copy(longName.begin(), longName.end(), bytes.begin() + 16);
        if (withSaveNames) {
            const std::string saveName = RandomSaveText(rng, 0, 32);
            std::copy(saveName.begin(), saveName.end(), bytes.begin() + 72);
        }
        std::ofstream(folder / ("save" + std::to_string(i) + ".sav"), std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(kSaveSize));
    }
}
