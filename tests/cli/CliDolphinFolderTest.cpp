// SPDX-License-Identifier: GPL-3.0-or-later
// export into one of Dolphin's card folders, under a fake home: the folder's rules, as a drop onto
// it in the window keeps them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "card/CardLayout.h"
#include "platform/ByteOrder.h"
#include "tests/support/FakeHome.h"
#include "tests/support/Files.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

const fs::path kRealSaves = fs::path(TORVELIN_SHARED_DIR) / "fixtures" / "real-saves";
const char kZelda[] = "01-GZLE-gczelda_00.gci";
const char kMetroid[] = "01-GM8E-MetroidPrime_A_00.gci";

bool Contains(const std::string& s, const std::string& part) {
    return s.find(part) != std::string::npos;
}

void WriteFile(const fs::path& p, const std::vector<uint8_t>& bytes) {
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A ".gci" of a save of no game the card holds, file name name, of blocks blocks.
std::vector<uint8_t> GciOf(const std::string& name, uint16_t blocks) {
    std::vector<uint8_t> bytes(dir_entry_size + size_t{blocks} * sector_size, 0);
    std::memcpy(bytes.data(), "GXXE01", 6);
    std::memcpy(bytes.data() + CardDirEntry::FILE_NAME, name.data(), name.size());
    PutBE16(bytes.data() + CardDirEntry::SECTOR_COUNT, blocks);
    return bytes;
}

// The folder's files by name, with their bytes.
std::map<std::string, std::vector<uint8_t>> FilesOf(const fs::path& folder) {
    std::map<std::string, std::vector<uint8_t>> out;
    for (const auto& e : fs::directory_iterator(folder))
        out[e.path().filename().string()] = ReadFileBytes(e.path());
    return out;
}

class CliDolphinFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(Run({"format", P("card.raw")}).status, 0);
        ASSERT_EQ(
            Run({"import", P("card.raw"), (kRealSaves / kZelda).string(), (kRealSaves / kMetroid).string()})
                .status,
            0);
    }
    ProgramResult Run(const std::vector<std::string>& args) {
        return RunProgram(TORVELIN_CLI, args, dir.Path());
    }
    std::string P(const std::string& name) const { return (dir / name).string(); }

    FakeHome home;
    const fs::path folder = home.Make(".local/share/dolphin-emu/GC/USA/Card A");
    TempFolder dir{"cli-dolphin"};
};

}  // namespace

// The folder holds the card's Zelda save under a name of its own: export finds it by its codes
// and file name, asks the window's question and replaces it in its own file on Yes only; a ".sav"
// asked for is written as the ".gci" the folder takes. Before, a second file of the same save was
// written beside it without a question, exit 0.
TEST_F(CliDolphinFolderTest, ANamesakeIsReplacedInItsOwnFileAfterTheQuestion) {
    std::vector<uint8_t> older = ReadFileBytes(kRealSaves / kZelda);
    older[CardDirEntry::MOD_TIME] ^= 1;
    WriteFile(folder / "zelda-backup.gci", older);

    ProgramResult r = Run({"export", P("card.raw"), "--all", folder.string(), "--format", "gci"});
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_TRUE(Contains(r.err, "The save Zelda: The Wind Waker already exists")) << r.err;
    EXPECT_TRUE(Contains(r.err, ", in zelda-backup.gci\nExported: Zelda: The Wind Waker - 12 blocks"))
        << r.err;
    EXPECT_TRUE(Contains(r.out, "exported 1, skipped 1, failed 0")) << r.out;
    auto files = FilesOf(folder);
    EXPECT_EQ(files.size(), 2u);
    EXPECT_TRUE(files["zelda-backup.gci"] == older) << "No keeps the folder's file";
    EXPECT_TRUE(files.count("01-GM8E-MetroidPrime A.gci"));

    // One slot, even under a name of the user's, goes into the namesake's file.
    r = Run({"export", P("card.raw"), "1", (folder / "mine.gci").string()});
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_FALSE(fs::exists(folder / "mine.gci"));

    r = Run({"export", P("card.raw"), "--all", folder.string(), "--yes"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(r.err, "they are written as \".gci\", not \".sav\"")) << r.err;
    files = FilesOf(folder);
    EXPECT_EQ(files.size(), 2u) << "no \".sav\" beside them";
    ASSERT_EQ(Run({"export", P("card.raw"), "1", P("zelda.gci")}).status, 0);
    EXPECT_TRUE(files["zelda-backup.gci"] == ReadFileBytes(P("zelda.gci")))
        << "the card's save in the namesake's file";
}

// Saves the folder's card cannot take, by files or by blocks, are refused whole with the numbers
// and nothing is written, as the window's drop refuses them. Before, all were written, exit 0,
// and the folder held more than Dolphin loads.
TEST_F(CliDolphinFolderTest, SavesThatDoNotFitTheFoldersCardAreRefusedWhole) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, uint16_t>> held;  // file name, blocks
        const char* numbers;
    };
    std::vector<std::pair<std::string, uint16_t>> many;
    for (int i = 0; i < 126; ++i) many.push_back({"save" + std::to_string(i), 1});
    for (const Case& c : {Case{"files", many, "needs 2 more files, 1 free of 127."},
                          Case{"blocks", {{"big", 2035}}, "needs 13 blocks, 8 free."}}) {
        SCOPED_TRACE(c.what);
        for (const auto& e : fs::directory_iterator(folder)) fs::remove(e.path());
        for (const auto& [name, blocks] : c.held) WriteFile(folder / (name + ".gci"), GciOf(name, blocks));
        const auto before = FilesOf(folder);
        ProgramResult r =
            Run({"export", P("card.raw"), "--all", folder.string(), "--yes", "--format", "gci"});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_TRUE(Contains(r.err, "The saves do not fit in Dolphin USA Card A and nothing was written: " +
                                        std::string(c.numbers)))
            << r.err;
        EXPECT_TRUE(FilesOf(folder) == before);
    }
}
