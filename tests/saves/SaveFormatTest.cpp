// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <tuple>
#include <utility>

#include "card/CardLayout.h"
#include "card/CardTexts.h"
#include "platform/Codepage.h"
#include "saves/FolderNode.h"
#include "saves/GciFolderCopy.h"
#include "saves/SaveDamage.h"
#include "saves/SaveFormat.h"
#include "saves/SaveNode.h"
#include "tests/support/Files.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> RealSaves() {
    std::vector<fs::path> paths;
    for (const auto& e : fs::directory_iterator(fs::path(TORVELIN_SHARED_DIR) / "fixtures" / "real-saves"))
        if (e.path().extension() == ".gci")
            paths.push_back(e.path());
    std::sort(paths.begin(), paths.end());
    return paths;
}

std::vector<uint8_t> Encoded(SaveFormat format, const SaveContents& save) {
    return EncodeSave(format, save);
}

// A ".gci" of the given blocks whose entry has the codes and file name given.
std::vector<uint8_t> GciBytes(uint16_t blocks, const char* gameMaker = "GXXE01", const char* name = "save") {
    std::vector<uint8_t> bytes(64 + 8192u * blocks, 0x33);
    std::fill(bytes.begin(), bytes.begin() + 64, 0);
    std::memcpy(bytes.data(), gameMaker, 6);
    std::memcpy(bytes.data() + 8, name, std::strlen(name));
    PutBE16(bytes.data() + CardDirEntry::SECTOR_COUNT, blocks);
    return bytes;
}

std::vector<uint8_t> GcsFrom(const std::vector<uint8_t>& gci) {
    std::vector<uint8_t> bytes(kGcsHeaderSize, 0);
    std::memcpy(bytes.data(), "GCSAVE", 6);
    bytes.insert(bytes.end(), gci.begin(), gci.end());
    return bytes;
}

std::vector<uint8_t> SavFrom(const std::vector<uint8_t>& gci) {
    std::vector<uint8_t> bytes(kSaveHeaderSize, 0);
    std::memcpy(bytes.data(), kSaveMagic, sizeof kSaveMagic);
    CardDirEntry e = EntryFromCardOrder(gci.data());
    bytes.insert(bytes.end(), e.bytes.begin(), e.bytes.end());
    bytes.insert(bytes.end(), gci.begin() + 64, gci.end());
    return bytes;
}

// Every real save read as ".gci", written in each format and read back: the same entry and data,
// and each format's bytes again when written once more.
TEST(SaveFormat, RealSavesRoundTripThroughEveryFormat) {
    TempFolder dir;
    std::vector<fs::path> saves = RealSaves();
    ASSERT_FALSE(saves.empty());
    for (const fs::path& path : saves) {
        SCOPED_TRACE(path.filename().string());
        std::vector<uint8_t> original = ReadFileBytes(path);
        SaveFileLayout layout = DetectSaveFormat(path);
        ASSERT_EQ(layout.format, SaveFormat::Gci);
        EXPECT_EQ(64 + 8192ull * layout.heldBlocks, original.size());
        EXPECT_TRUE(layout.Complete());
        std::optional<SaveContents> save = ReadSaveContents(path);
        ASSERT_TRUE(save);
        EXPECT_EQ(Encoded(SaveFormat::Gci, *save), original);

        for (SaveFormat format : {SaveFormat::Gci, SaveFormat::Gcs, SaveFormat::Sav}) {
            SCOPED_TRACE(SaveFormatExtension(format));
            fs::path written = dir / (std::string("copy") + SaveFormatExtension(format));
            ASSERT_TRUE(WriteSave(format, *save, written));
            EXPECT_EQ(DetectSaveFormat(written).format, format);
            std::optional<SaveContents> back = ReadSaveContents(written);
            ASSERT_TRUE(back);
            EXPECT_EQ(back->entry, save->entry);
            EXPECT_EQ(back->data, save->data);
            EXPECT_EQ(Encoded(format, *back), ReadFileBytes(written));
            EXPECT_EQ(Encoded(SaveFormat::Gci, *back), original);
        }
        EXPECT_EQ(ReadFileBytes(dir / "copy.gcs"), GcsFrom(original));
        EXPECT_EQ(ReadFileBytes(dir / "copy.sav"), SavFrom(original));
    }
}

TEST(SaveFormat, GcsBlockCountComesFromTheSize) {
    std::vector<uint8_t> gci = ReadFileBytes(RealSaves().front());
    const uint16_t real = GetBE16(gci.data() + CardDirEntry::SECTOR_COUNT);
    TempFolder dir;
    for (uint16_t wrong : {uint16_t(0), uint16_t(real + 3), uint16_t(0xFFFF)}) {
        SCOPED_TRACE(wrong);
        std::vector<uint8_t> gcs = GcsFrom(gci);
        PutBE16(gcs.data() + kGcsHeaderSize + CardDirEntry::SECTOR_COUNT, wrong);
        fs::path path = dir.Write("wrong.gcs", gcs);
        SaveFileLayout layout = DetectSaveFormat(path);
        EXPECT_EQ(layout.format, SaveFormat::Gcs);
        EXPECT_EQ(layout.heldBlocks, real);
        std::optional<SaveContents> save = ReadSaveContents(path);
        ASSERT_TRUE(save);
        CardDirEntry e;
        e.bytes = save->entry;
        EXPECT_EQ(e.SectorCount(), real);
        EXPECT_EQ(Encoded(SaveFormat::Gci, *save), gci);
        SaveNode node(path);
        EXPECT_TRUE(node.IsValidSaveFile());
        EXPECT_EQ(node.GetDataSize(), gci.size());
        std::vector<uint8_t> data(node.GetDataSize());
        ASSERT_TRUE(node.ReadData(data));
        EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.begin() + 64),
                  std::vector<uint8_t>(e.bytes.begin(), e.bytes.end()));
    }
}

struct DetectCase {
    const char* what;
    std::vector<uint8_t> bytes;
    SaveFormat format;
    bool complete;
};

TEST(SaveFormat, RecognisedByContentAlone) {
    std::vector<uint8_t> gci = GciBytes(2);
    std::vector<uint8_t> sav = SavFrom(gci);
    std::vector<uint8_t> savShort = sav;
    savShort.resize(sav.size() - 8192);
    std::vector<uint8_t> savNoBlocks = sav;
    PutLE16(savNoBlocks.data() + 128 + CardDirEntry::SECTOR_COUNT, 0);
    std::vector<uint8_t> savHuge = sav;
    PutLE16(savHuge.data() + 128 + CardDirEntry::SECTOR_COUNT, 2044);
    std::vector<uint8_t> savLong = sav;
    savLong.push_back(0);
    std::vector<uint8_t> savBlockMore = sav;
    savBlockMore.resize(sav.size() + 8192, 0);
    std::vector<uint8_t> gciLong = gci;
    gciLong.push_back(0);
    std::vector<uint8_t> gciZero = GciBytes(1);
    PutBE16(gciZero.data() + CardDirEntry::SECTOR_COUNT, 0);
    gciZero.resize(64);
    std::vector<uint8_t> gcsNoBlock = GcsFrom(gci);
    gcsNoBlock.resize(0x150 + 8191);
    std::vector<uint8_t> gcsTail = GcsFrom(gci);
    gcsTail.resize(gcsTail.size() + 100, 0);
    const DetectCase cases[] = {
        {"gci", gci, SaveFormat::Gci, true},
        {"gci with a byte more", gciLong, SaveFormat::Foreign, false},
        {"gci of no blocks", gciZero, SaveFormat::Foreign, false},
        {"gcs", GcsFrom(gci), SaveFormat::Gcs, true},
        // Its blocks come from its size: a part of a block at the end is a file cut short.
        {"gcs with a tail", gcsTail, SaveFormat::Gcs, false},
        {"gcs short of a block", gcsNoBlock, SaveFormat::Gcs, false},
        // Begun as a ".gcs", cut short before any block: damaged, never a foreign file to convert.
        {"gcs of its header and entry only",
         std::vector<uint8_t>(gcsNoBlock.begin(), gcsNoBlock.begin() + 0x150), SaveFormat::Gcs, false},
        {"gcs cut inside its header", std::vector<uint8_t>(gcsNoBlock.begin(), gcsNoBlock.begin() + 200),
         SaveFormat::Gcs, false},
        {"sav", sav, SaveFormat::Sav, true},
        {"sav missing a block", savShort, SaveFormat::Sav, false},
        {"sav declaring no block", savNoBlocks, SaveFormat::Sav, false},
        {"sav declaring more than any card holds", savHuge, SaveFormat::Sav, false},
        // Its data would go onto the card as a bigger save than its entry declares.
        {"sav with a byte more", savLong, SaveFormat::Sav, false},
        {"sav with a block more", savBlockMore, SaveFormat::Sav, false},
        {"sav of 128 bytes", std::vector<uint8_t>(sav.begin(), sav.begin() + 128), SaveFormat::Foreign,
         false},
        {"empty", {}, SaveFormat::Foreign, false},
        {"text", std::vector<uint8_t>(9000, 'a'), SaveFormat::Foreign, false},
    };
    TempFolder dir;
    for (const DetectCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The extension says nothing: every case is written under the same name.
        fs::path path = dir.Write("file.sav", c.bytes);
        SaveFileLayout layout = DetectSaveFormat(path);
        EXPECT_EQ(layout.format, c.format);
        EXPECT_EQ(layout.Complete(), c.complete);
        EXPECT_EQ(SaveNode(path).IsValidSaveFile(), c.format != SaveFormat::Foreign);
    }
}

// A ".gci" is told by its exact size, so one cut short, or with bytes beyond its blocks, would be
// a foreign file to convert: named ".gci", with an entry whose codes a save has, it is a damaged
// ".gci" instead (Dolphin refuses both as corrupt).
TEST(SaveFormat, AGciOfTheWrongSizeIsDamagedByItsName) {
    std::vector<uint8_t> cut = GciBytes(3);
    cut.resize(64 + 8192 + 100);
    std::vector<uint8_t> noCodes = cut;
    noCodes[0] = 0x01;
    std::vector<uint8_t> tail = GciBytes(3);
    tail.resize(tail.size() + 100, 0);
    std::vector<uint8_t> noCount = GciBytes(3);
    noCount[CardDirEntry::SECTOR_COUNT] = noCount[CardDirEntry::SECTOR_COUNT + 1] = 0;
    const std::string holds1Of3 = "it holds 1 of the 3 blocks its header declares";
    TempFolder dir;
    struct Case {
        const char* name;
        const std::vector<uint8_t>& bytes;
        SaveFormat format;
        std::string damage;  // after "is damaged: "
    };
    for (const Case& c :
         {Case{"cut.gci", cut, SaveFormat::Gci, holds1Of3}, Case{"CUT.GCI", cut, SaveFormat::Gci, holds1Of3},
          Case{"cut.bin", cut, SaveFormat::Foreign, ""},
          Case{"no-codes.gci", noCodes, SaveFormat::Foreign, ""},
          Case{"tail.gci", tail, SaveFormat::Gci,
               "it holds 100 bytes beyond the 3 blocks its header declares"},
          Case{"tail.bin", tail, SaveFormat::Foreign, ""},
          Case{"no-count.gci", noCount, SaveFormat::Gci,
               "its header declares 0 blocks, and a save has from 1 to 2043"}}) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir.Write(c.name, c.bytes);
        const SaveFileLayout layout = DetectSaveFormat(path);
        EXPECT_EQ(layout.format, c.format);
        EXPECT_FALSE(layout.Complete());
        if (c.format == SaveFormat::Gci) {
            EXPECT_EQ(SaveDamageText("F", layout), "the file F is damaged: " + c.damage);
            EXPECT_FALSE(ReadSaveContents(path)) << "no data of a damaged file passes for a save";
        }
    }
}

// A game code of FF FF FF FF marks a free directory entry on a card, whatever follows: such a
// save would be no save there, its blocks lost. One with no file name is a save a card counts,
// and a card may hold one, so it stays whole save material.
TEST(SaveFormat, AnEntryACardCountsFreeIsDamagedInEveryFormat) {
    std::vector<uint8_t> unused = GciBytes(2);
    std::fill_n(unused.begin() + CardDirEntry::GAME_CODE, 4, 0xFF);
    std::vector<uint8_t> unnamed = GciBytes(2, "GXXE01", "");
    TempFolder dir;
    for (const auto& [what, gci, damaged] :
         {std::tuple{"unused", unused, true}, std::tuple{"unnamed", unnamed, false}}) {
        for (const auto& [name, bytes] :
             {std::pair{".gci", gci}, std::pair{".gcs", GcsFrom(gci)}, std::pair{".sav", SavFrom(gci)}}) {
            SCOPED_TRACE(std::string(what) + name);
            const fs::path path = dir.Write(std::string("file") + name, bytes);
            const SaveFileLayout layout = DetectSaveFormat(path);
            EXPECT_EQ(SaveFormatExtension(layout.format), std::string(name));
            EXPECT_EQ(layout.Complete(), !damaged);
            EXPECT_EQ(SaveDamageText("F", layout),
                      damaged ? "the file F is damaged: its directory entry marks an unused entry (game code "
                                "FF FF FF FF): on a card it would be no save, and its blocks lost"
                              : "");
        }
    }
}

// Copied into a folder of ".gci" files a save is written as a ".gci" that declares its blocks:
// one from a damaged file would pass there for a whole save of another size.
TEST(SaveFormat, ADamagedSaveIsNotCopiedIntoAGciFolder) {
    TempFolder dir;
    FolderNode folder;
    folder.path = dir.Path() / "gci";
    fs::create_directory(folder.path);
    const std::vector<uint8_t> sav = SavFrom(GciBytes(2));
    std::vector<uint8_t> longer = sav;
    longer.resize(sav.size() + 10, 0);
    const std::vector<uint8_t> shorter(sav.begin(), sav.end() - 10);
    for (const auto& [bytes, damage] :
         {std::pair{longer, L"it holds 10 bytes beyond the 2 blocks its header declares"},
          std::pair{shorter, L"it holds 1 of the 2 blocks its header declares"}}) {
        SCOPED_TRACE(bytes.size());
        MessageRecorder messages;
        EXPECT_FALSE(ReadSaveForGciFolder(dir.Write("file.sav", bytes)));
        EXPECT_EQ(messages.Texts(),
                  std::vector<std::wstring>{L"the file file.sav is damaged: " + std::wstring(damage)});
        EXPECT_TRUE(fs::is_empty(folder.path));
    }
}

struct NameCase {
    const char* gameMaker;
    const char* fileName;
    const char* expected;
};

TEST(SaveFormat, DolphinFileNames) {
    const NameCase cases[] = {
        {"GAFE01", "DobutsunomoriP_MURA", "01-GAFE-DobutsunomoriP_MURA.gci"},
        {"GALE01", "SuperSmashBros0110290334", "01-GALE-SuperSmashBros0110290334.gci"},
        {"GXXE01", "a/b:c*d?", "01-GXXE-a__2f__b__3a__c__2a__d__3f__.gci"},
        {"GXXE01", "x__y", "01-GXXE-x__5f____5f__y.gci"},
        {"GXXE01", "tab\there|\"<>\\", "01-GXXE-tab__09__here__7c____22____3c____3e____5c__.gci"},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.fileName);
        std::vector<uint8_t> gci = GciBytes(1, c.gameMaker, c.fileName);
        SaveEntry entry = EntryFromCardOrder(gci.data()).bytes;
        EXPECT_EQ(DolphinFileName(entry), c.expected);
    }
    // A file name of 32 bytes with no NUL ends at the field's end.
    std::vector<uint8_t> gci = GciBytes(1, "GXXE01", "0123456789abcdef0123456789abcdef");
    gci[40] = 'Z';
    EXPECT_EQ(DolphinFileName(EntryFromCardOrder(gci.data()).bytes),
              "01-GXXE-0123456789abcdef0123456789abcdef.gci");
}

TEST(SaveFormat, GciAndGcsAreNamedByTheirComments) {
    TempFolder dir;
    for (const fs::path& path : RealSaves()) {
        SCOPED_TRACE(path.filename().string());
        std::optional<SaveContents> save = ReadSaveContents(path);
        ASSERT_TRUE(save);
        auto [first, second] = CommentLines(save->entry, save->data);
        fs::path gcs = dir / "x.gcs";
        ASSERT_TRUE(WriteSave(SaveFormat::Gcs, *save, gcs));
        for (const fs::path& p : {path, gcs}) {
            std::wstring longName = L"unset", saveName = L"unset";
            ASSERT_TRUE(ReadSaveNames(p, longName, saveName));
            // A Japanese save's lines are Shift-JIS, taken as they stand; the others' pass
            // through the card's comment filter, and a line without a NUL loses its 32nd byte,
            // so that the save reads the same on the card.
            if (save->entry[3] == 'J') {
                EXPECT_EQ(longName, BytesToWide(first, Codepage::ShiftJis));
                EXPECT_EQ(saveName, BytesToWide(second, Codepage::ShiftJis));
                continue;
            }
            auto onCard = [](std::string line) {
                line = line.substr(0, 31);
                for (char& c : line) c = static_cast<char>(FilterCommentByte(static_cast<uint8_t>(c)));
                return AnsiToWide(line);
            };
            EXPECT_EQ(longName, onCard(first));
            EXPECT_EQ(saveName, onCard(second));
        }
    }
    // Two real saves where that shows: lines ended by a newline, a first line of 32 bytes.
    const struct {
        const char* file;
        std::wstring longName, saveName;
    } cases[] = {
        {"8P-G9AE-sega_network_information_00.gci", L"SEGA Network Information ", L"Common user ID & net data "},
        {"01-GM8E-MetroidPrime_A_00.gci", std::wstring(L"Metroid Prime") + std::wstring(18, L' '),
         L"08.03.03  09:18"},
    };
    for (const auto& c : cases) {
        std::wstring longName, saveName;
        ASSERT_TRUE(ReadSaveNames(fs::path(TORVELIN_SHARED_DIR) / "fixtures" / "real-saves" / c.file, longName,
                                  saveName));
        EXPECT_EQ(longName, c.longName) << c.file;
        EXPECT_EQ(saveName, c.saveName) << c.file;
    }
}

// A ".sav" header of a Japanese save holds its lines as the card browser's extraction stored
// them (through the ANSI comment filter): the PC side shows the save's own lines instead, unless
// the user typed a description of their own.
TEST(SaveFormat, JapaneseSavShowsItsOwnLines) {
    TempFolder dir;
    fs::path gci =
        fs::path(TORVELIN_SHARED_DIR) / "fixtures" / "real-saves" / "01-GAEJ-DobutsunomoriE_F_SAVE.gci";
    std::optional<SaveContents> save = ReadSaveContents(gci);
    ASSERT_TRUE(save);
    auto [first, second] = CommentLines(save->entry, save->data);
    auto filtered = [](std::string line) {
        line = line.substr(0, 31);
        for (char& c : line) c = static_cast<char>(FilterCommentByte(static_cast<uint8_t>(c)));
        return line;
    };
    struct Case {
        const char* name;
        std::string longName, saveName;
        std::wstring wantLong, wantSave;
    } cases[] = {
        {"as extracted", filtered(first), filtered(second), L"どうぶつの森ｅ＋", L"ファミコンのセーブデータ"},
        {"raw lines", first, second, L"どうぶつの森ｅ＋", L"ファミコンのセーブデータ"},
        {"typed by the user", "My town", filtered(second), L"My town", L"ファミコンのセーブデータ"},
    };
    for (const Case& c : cases) {
        SaveContents copy = *save;
        copy.longName = c.longName;
        copy.saveName = c.saveName;
        fs::path sav = dir / "j.sav";
        ASSERT_TRUE(WriteSave(SaveFormat::Sav, copy, sav));
        std::wstring longName, saveName;
        ASSERT_TRUE(ReadSaveNames(sav, longName, saveName));
        EXPECT_EQ(longName, c.wantLong) << c.name;
        EXPECT_EQ(saveName, c.wantSave) << c.name;
    }
}

}  // namespace
