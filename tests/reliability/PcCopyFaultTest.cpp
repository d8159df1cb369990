// SPDX-License-Identifier: GPL-3.0-or-later
// A removable drive pulled while a save is copied to or from it: the copy fails with the
// system's text, leaves no half file and keeps whatever the destination held.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/FileCopy.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {
void Write(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}
std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
// Nothing but the listed names in a folder: no temporary file was left behind.
std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}
}  // namespace

TEST(PcCopyFault, DestinationDrivePulled) {
    TempFolder dir("reliability");
    fs::create_directories(dir / "saves");
    fs::create_directories(dir / "drive");
    Write(dir / "saves" / "a.sav", "save bytes");
    fs::remove_all(dir / "drive");  // the drive's mount point is gone
    std::wstring error;
    EXPECT_FALSE(CopyFileDurably(dir / "saves" / "a.sav", dir / "drive" / "a.sav", error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(fs::exists(dir / "drive"));
    EXPECT_EQ(Read(dir / "saves" / "a.sav"), "save bytes");
}

TEST(PcCopyFault, SourceDrivePulledKeepsTheDestination) {
    TempFolder dir("reliability");
    fs::create_directories(dir / "drive");
    fs::create_directories(dir / "saves");
    Write(dir / "saves" / "a.sav", "the old save");
    std::wstring error;
    // The source's drive went between the listing and the copy.
    EXPECT_FALSE(CopyFileDurably(dir / "drive" / "a.sav", dir / "saves" / "a.sav", error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(Read(dir / "saves" / "a.sav"), "the old save");
    EXPECT_EQ(Names(dir / "saves"), std::vector<std::string>{"a.sav"});
}
