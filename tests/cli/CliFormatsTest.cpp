// SPDX-License-Identifier: GPL-3.0-or-later
// torvelin-cli with every save-file format: the real saves imported as ".gci", ".gcs" and ".sav"
// and exported in each format.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "card/CardLayout.h"
#include "card/CardTexts.h"
#include "platform/Codepage.h"
#include "saves/SaveFormat.h"
#include "tests/support/Files.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

struct RealSave {
    fs::path path;
    std::vector<uint8_t> bytes;  // the ".gci" file
    SaveContents save;
};

const std::vector<RealSave>& RealSaves() {
    static const std::vector<RealSave> saves = [] {
        std::vector<RealSave> out;
        std::vector<fs::path> paths;
        for (const auto& e :
             fs::directory_iterator(fs::path(TORVELIN_SHARED_DIR) / "fixtures" / "real-saves"))
            if (e.path().extension() == ".gci")
                paths.push_back(e.path());
        std::sort(paths.begin(), paths.end());
        for (const fs::path& p : paths) out.push_back({p, ReadFileBytes(p), *ReadSaveContents(p)});
        return out;
    }();
    return saves;
}

// The bytes of a file with its entry's first-block word (the card's choice) left out.
std::vector<uint8_t> WithoutFirstBlock(std::vector<uint8_t> bytes, size_t entryOffset) {
    if (bytes.size() >= entryOffset + 64)
        bytes.erase(bytes.begin() + entryOffset + CardDirEntry::FIRST_SECTOR,
                    bytes.begin() + entryOffset + CardDirEntry::FIRST_SECTOR + 2);
    return bytes;
}

size_t EntryOffset(SaveFormat f) {
    return f == SaveFormat::Gci ? 0 : f == SaveFormat::Gcs ? kGcsHeaderSize : kSaveEntryOffset;
}

// A file's save as the comparisons see it: without the card's first block and, for a ".sav",
// without the names in its header (the card's filtered comment lines).
std::vector<uint8_t> Comparable(std::vector<uint8_t> bytes, SaveFormat format) {
    if (format == SaveFormat::Sav && bytes.size() >= kSaveHeaderSize)
        std::fill(bytes.begin() + 16, bytes.begin() + kSaveHeaderSize, 0);
    return WithoutFirstBlock(std::move(bytes), EntryOffset(format));
}

class CliFormatsTest : public ::testing::Test {
protected:
    ProgramResult Run(const std::vector<std::string>& args) {
        return RunProgram(TORVELIN_CLI, args, dir.Path());
    }
    std::string P(const std::string& name) const { return (dir / name).string(); }

    // Formats a card, imports every file of folder (or the given files) and checks it.
    void CardWith(const std::string& card, const std::vector<std::string>& files) {
        ASSERT_EQ(Run({"format", P(card)}).status, 0);
        std::vector<std::string> args = {"import", P(card)};
        args.insert(args.end(), files.begin(), files.end());
        ProgramResult r = Run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        r = Run({"check", P(card)});
        ASSERT_EQ(r.status, 0) << r.err;
    }

    TempFolder dir{"cli-formats"};
};

bool Contains(const std::string& s, const std::string& part) {
    return s.find(part) != std::string::npos;
}

std::string ExportName(const RealSave& r, SaveFormat format) {
    CardDirEntry e;
    e.bytes = r.save.entry;
    if (format == SaveFormat::Gci)
        return DolphinFileName(r.save.entry);
    std::string name = WideToUtf8(ExtractedFileName(e));
    if (format == SaveFormat::Gcs)
        name.replace(name.size() - 4, 4, ".gcs");
    return name;
}

// Every real ".gci" goes onto the card without --convert, is listed, and comes off in each
// format byte for byte; each export goes back onto a fresh card and off again unchanged.
TEST_F(CliFormatsTest, RealSavesInAndOutInEveryFormat) {
    std::vector<std::string> gcis;
    for (const RealSave& r : RealSaves()) gcis.push_back(r.path.string());
    CardWith("card.raw", gcis);
    ProgramResult r = Run({"list", P("card.raw"), "--json"});
    ASSERT_EQ(r.status, 0);
    for (const RealSave& s : RealSaves()) {
        std::string file(
            reinterpret_cast<const char*>(s.save.entry.data() + CardDirEntry::FILE_NAME),
            strnlen(reinterpret_cast<const char*>(s.save.entry.data() + CardDirEntry::FILE_NAME), 32));
        EXPECT_TRUE(Contains(r.out, "\"file_name\":\"" + file + "\"")) << file;
    }

    for (SaveFormat format : {SaveFormat::Gci, SaveFormat::Gcs, SaveFormat::Sav}) {
        const std::string ext = SaveFormatExtension(format) + 1;
        SCOPED_TRACE(ext);
        r = Run({"export", P("card.raw"), "--all", P("out-" + ext), "--format", ext});
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<std::string> exported;
        for (const RealSave& s : RealSaves()) {
            fs::path file = dir / ("out-" + ext) / ExportName(s, format);
            if (!fs::exists(file))
                continue;  // saves without a first comment line are not listed
            exported.push_back(file.string());
            EXPECT_EQ(DetectSaveFormat(file).format, format) << file;
            EXPECT_EQ(Comparable(ReadFileBytes(file), format), Comparable(EncodeSave(format, s.save), format))
                << file;
        }
        EXPECT_GE(exported.size(), 25u);

        // Back onto a card and off it as ".gci": the real save again.
        CardWith("again-" + ext + ".raw", exported);
        r = Run({"export", P("again-" + ext + ".raw"), "--all", P("back-" + ext), "--format", "gci"});
        ASSERT_EQ(r.status, 0) << r.err;
        for (const RealSave& s : RealSaves()) {
            fs::path file = dir / ("back-" + ext) / DolphinFileName(s.save.entry);
            if (!fs::exists(dir / ("out-" + ext) / ExportName(s, format)))
                continue;
            EXPECT_EQ(WithoutFirstBlock(ReadFileBytes(file), 0), WithoutFirstBlock(s.bytes, 0)) << file;
        }
    }

    // One slot in a chosen format; an unknown format is refused.
    r = Run({"export", P("card.raw"), "1", P("one.gcs"), "--format", "gcs"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(DetectSaveFormat(fs::path(P("one.gcs"))).format, SaveFormat::Gcs);
    r = Run({"export", P("card.raw"), "1", P("one.x"), "--format", "zip"});
    EXPECT_EQ(r.status, 2);
    EXPECT_FALSE(fs::exists(P("one.x")));
}

// Japanese saves whose Shift-JIS file names differ only past ASCII: a whole-card backup as ".gci"
// keeps both, named by the names' own bytes as a copy into a folder of ".gci" saves names them,
// and they go back onto a card as they were.
TEST_F(CliFormatsTest, ShiftJisFileNamesKeepTheirBytesInGciNames) {
    const RealSave& japanese = *std::find_if(RealSaves().begin(), RealSaves().end(), [](const RealSave& r) {
        return r.path.filename() == "01-GAEJ-DobutsunomoriE_F_SAVE.gci";
    });
    // "セーブ村" and "セーブ町" in Shift-JIS.
    const std::string names[] = {"\x83\x5a\x81\x5b\x83\x75\x91\xba", "\x83\x5a\x81\x5b\x83\x75\x92\xac"};
    std::vector<std::string> files;
    for (const std::string& name : names) {
        std::vector<uint8_t> bytes = japanese.bytes;
        std::fill(bytes.begin() + CardDirEntry::FILE_NAME, bytes.begin() + CardDirEntry::FILE_NAME + 32, 0);
        std::memcpy(bytes.data() + CardDirEntry::FILE_NAME, name.data(), name.size());
        files.push_back(P(std::to_string(files.size()) + ".gci"));
        std::ofstream(files.back(), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    CardWith("card.raw", files);
    ProgramResult r = Run({"export", P("card.raw"), "--all", P("out"), "--format", "gci"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> exported;
    for (const std::string& file : files) {
        std::vector<uint8_t> bytes = ReadFileBytes(file);
        fs::path out = dir / "out" / DolphinFileName(EntryFromCardOrder(bytes.data()).bytes);
        ASSERT_TRUE(fs::exists(out)) << out;
        EXPECT_EQ(WithoutFirstBlock(ReadFileBytes(out), 0), WithoutFirstBlock(bytes, 0));
        exported.push_back(out.string());
    }
    CardWith("again.raw", exported);
    r = Run({"list", P("again.raw")});
    EXPECT_TRUE(Contains(r.out, "セーブ村")) << r.out;
    EXPECT_TRUE(Contains(r.out, "セーブ町")) << r.out;
}

// The real Japanese saves exported as ".sav": the header holds each comment line's own Shift-JIS
// bytes, as a Change Description writes them; the ANSI comment filter made every byte 0x80-0x9F
// of them "!".
TEST_F(CliFormatsTest, JapaneseSavesSavHeadersHoldTheirShiftJisLines) {
    std::vector<const RealSave*> japanese;
    std::vector<std::string> files;
    for (const RealSave& r : RealSaves())
        if (r.path.filename().string().starts_with("01-GAEJ-")) {
            japanese.push_back(&r);
            files.push_back(r.path.string());
        }
    ASSERT_GE(japanese.size(), 2u);
    CardWith("card.raw", files);
    ProgramResult r = Run({"export", P("card.raw"), "--all", P("out")});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const RealSave* s : japanese) {
        SCOPED_TRACE(s->path.filename().string());
        const auto [line1, line2] = CommentLines(s->save.entry, s->save.data);
        ASSERT_TRUE(std::any_of(line1.begin(), line1.end(), [](char c) {
            return static_cast<uint8_t>(c) >= 0x80 && static_cast<uint8_t>(c) <= 0x9F;
        })) << "a line with the bytes the filter changed";
        const std::vector<uint8_t> sav = ReadFileBytes(dir / "out" / ExportName(*s, SaveFormat::Sav));
        ASSERT_GE(sav.size(), kSaveHeaderSize);
        const char* header = reinterpret_cast<const char*>(sav.data());
        EXPECT_EQ(std::string(header + 16, strnlen(header + 16, kSaveNameField)), line1);
        EXPECT_EQ(std::string(header + 72, strnlen(header + 72, kSaveNameField)), line2);
    }
}

// convert wraps any file, but says so of a save in a format import takes (under any name) and
// names the damage of a damaged one, as import does. Before, each was wrapped without a word.
TEST_F(CliFormatsTest, ConvertSaysWhenItsSourceIsASaveOrADamagedOne) {
    const RealSave& zelda = *std::find_if(RealSaves().begin(), RealSaves().end(), [](const RealSave& r) {
        return r.path.filename() == "01-GZLE-gczelda_00.gci";
    });
    std::vector<uint8_t> cut(zelda.bytes.begin(), zelda.bytes.begin() + 50000);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string said;  // on stderr; empty: nothing
    };
    for (const Case& c :
         {Case{"renamed.sav", zelda.bytes, "is already a save file (\".gci\"), which import takes as it is"},
          Case{"z.gcs", EncodeSave(SaveFormat::Gcs, zelda.save), "is already a save file (\".gcs\")"},
          Case{"cut.gci", cut, "cut.gci is damaged: it holds 6 of the 12 blocks its header declares"},
          Case{"foreign.bin", {1, 2, 3}, ""}}) {
        SCOPED_TRACE(c.name);
        std::ofstream(P(c.name), std::ios::binary)
            .write(reinterpret_cast<const char*>(c.bytes.data()),
                   static_cast<std::streamsize>(c.bytes.size()));
        ProgramResult r = Run({"convert", P(c.name), P(std::string(c.name) + ".out.sav")});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(fs::exists(P(std::string(c.name) + ".out.sav"))) << "still wrapped";
        if (c.said.empty()) {
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_TRUE(Contains(r.err, c.said)) << r.err;
            EXPECT_TRUE(Contains(r.err, "convert wraps it as any file")) << r.err;
        }
    }
}

TEST_F(CliFormatsTest, AGcsWithAWrongBlockCountImportsByItsSize) {
    const RealSave& big =
        *std::max_element(RealSaves().begin(), RealSaves().end(),
                          [](const auto& a, const auto& b) { return a.bytes.size() < b.bytes.size(); });
    std::vector<uint8_t> gcs = EncodeSave(SaveFormat::Gcs, big.save);
    const uint16_t blocks = static_cast<uint16_t>((big.bytes.size() - 64) / 8192);
    PutBE16(gcs.data() + kGcsHeaderSize + CardDirEntry::SECTOR_COUNT, 1);
    {
        std::ofstream out(P("wrong.gcs"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(gcs.data()), static_cast<std::streamsize>(gcs.size()));
    }
    CardWith("card.raw", {P("wrong.gcs")});
    ProgramResult r = Run({"list", P("card.raw"), "--json"});
    ASSERT_EQ(r.status, 0);
    EXPECT_TRUE(Contains(r.out, "\"free_blocks\":" + std::to_string(994 - blocks))) << r.out;
    r = Run({"export", P("card.raw"), "1", P("back.gci"), "--format", "gci"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(WithoutFirstBlock(ReadFileBytes(P("back.gci")), 0), WithoutFirstBlock(big.bytes, 0));
}

// A ".gcs" counts its blocks by its size, and a ".gci" is told by its exact size: one cut short
// went onto the card as a shorter ".gcs" save (with --yes over the whole one) or was offered for
// conversion as no save at all, as was a ".gci" with bytes beyond its blocks. One whose entry a
// card counts as free went on as a save the console would not see. All are refused as damaged
// before any question.
TEST_F(CliFormatsTest, DamagedGcsAndGciAreRefusedBeforeAnyQuestion) {
    const RealSave& big =
        *std::max_element(RealSaves().begin(), RealSaves().end(),
                          [](const auto& a, const auto& b) { return a.bytes.size() < b.bytes.size(); });
    const size_t blocks = big.save.data.size() / 8192;
    ASSERT_GE(blocks, 4u);
    struct Case {
        SaveFormat format;
        size_t size;         // zeros added past the whole file
        std::string damage;  // after "is damaged: "
        bool unusedEntry = false;
    };
    const auto gcsEnd = [](size_t cut) {
        return "it ends " + std::to_string((cut - kGcsDataOffset) % 8192) + " bytes into block " +
               std::to_string((cut - kGcsDataOffset) / 8192 + 1);
    };
    const auto gciHolds = [&](size_t cut) {
        return "it holds " + std::to_string((cut - 64) / 8192) + " of the " + std::to_string(blocks) +
               " blocks its header declares";
    };
    const size_t half = 8192 * (blocks / 2) + 5;
    const size_t gcsSize = kGcsDataOffset + big.save.data.size();
    const auto gcsHeaderCut = [](size_t cut) {
        return "it ends after " + std::to_string(cut) + " bytes, inside the " +
               std::to_string(kGcsDataOffset) + " bytes of its header and entry";
    };
    const std::string unused = "its directory entry marks an unused entry (game code FF FF FF FF)";
    const Case cases[] = {
        // Cut inside the header or the entry: still a ".gcs" by its first bytes, not a file to convert.
        {SaveFormat::Gcs, 6, gcsHeaderCut(6)},
        {SaveFormat::Gcs, 300, gcsHeaderCut(300)},
        {SaveFormat::Gcs, kGcsDataOffset - 1, gcsHeaderCut(kGcsDataOffset - 1)},
        {SaveFormat::Gcs, kGcsDataOffset, "it holds 0 blocks, and a save has from 1 to 2043"},
        {SaveFormat::Gcs, kGcsDataOffset + 100, gcsEnd(kGcsDataOffset + 100)},
        {SaveFormat::Gcs, kGcsDataOffset + half, gcsEnd(kGcsDataOffset + half)},
        {SaveFormat::Gcs, gcsSize - 1, gcsEnd(gcsSize - 1)},
        {SaveFormat::Gci, 64, gciHolds(64)},
        {SaveFormat::Gci, 64 + half, gciHolds(64 + half)},
        {SaveFormat::Gci, 64 + 8192 * (blocks - 1), gciHolds(64 + 8192 * (blocks - 1))},
        {SaveFormat::Gci, big.bytes.size() - 1, gciHolds(big.bytes.size() - 1)},
        {SaveFormat::Gci, big.bytes.size() + 100,
         "it holds 100 bytes beyond the " + std::to_string(blocks) + " blocks its header declares"},
        {SaveFormat::Gci, big.bytes.size() + 8192,
         "it holds 8192 bytes beyond the " + std::to_string(blocks) + " blocks its header declares"},
        {SaveFormat::Gci, big.bytes.size(), unused, true},
        {SaveFormat::Gcs, gcsSize, unused, true},
    };
    CardWith("card.raw", {big.path.string()});
    const std::string before = ReadFileText(P("card.raw"));
    for (const Case& c : cases) {
        const std::string name = std::string("cut") + SaveFormatExtension(c.format);
        SCOPED_TRACE(name + " of " + std::to_string(c.size) + " bytes");
        SaveContents save = big.save;
        if (c.unusedEntry)
            std::fill_n(save.entry.begin() + CardDirEntry::GAME_CODE, 4, 0xFF);
        std::vector<uint8_t> bytes = EncodeSave(c.format, save);
        bytes.resize(c.size, 0);
        std::ofstream(P(name), std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        const std::string expected = "the file " + P(name) + " is damaged: " + c.damage;
        ProgramResult r = Run({"import", P("card.raw"), P(name), "--yes", "--convert"});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(Contains(r.err, expected)) << r.err << "\nexpected: " << expected;
        EXPECT_FALSE(Contains(r.err, "overwrite")) << r.err;
        EXPECT_FALSE(Contains(r.err, "convert")) << r.err;
        EXPECT_TRUE(ReadFileText(P("card.raw")) == before);
        r = Run({"sav-info", P(name)});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(Contains(r.err, expected)) << r.err;
    }
}

}  // namespace

namespace {

// Images of every card size are made by format, take the real saves that fit, and pass check.
TEST_F(CliFormatsTest, ImagesOfEveryCardSize) {
    struct Size {
        const char* option;
        const char* value;
        uint64_t bytes;
        int blocks;
        int freeBlocks;
    };
    const Size sizes[] = {
        {"--blocks", "59", 524288, 64, 59},        {"--size", "1048576", 1048576, 128, 123},
        {"--blocks", "251", 2097152, 256, 251},    {"--blocks", "512", 4194304, 512, 507},
        {"--size", "8388608", 8388608, 1024, 994}, {"--blocks", "2043", 16777216, 2048, 2043},
    };
    for (const Size& s : sizes) {
        SCOPED_TRACE(s.bytes);
        const std::string card = P("card-" + std::to_string(s.bytes) + ".raw");
        ProgramResult r = Run({"format", card, s.option, s.value});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(fs::file_size(card), s.bytes);
        r = Run({"list", card, "--json"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(Contains(r.out, "\"free_blocks\":" + std::to_string(s.freeBlocks) +
                                        ",\"total_blocks\":" + std::to_string(s.blocks)))
            << r.out;
        // As many real saves as fit.
        std::vector<std::string> args = {"import", card};
        int left = s.freeBlocks;
        for (const RealSave& save : RealSaves()) {
            const int blocks = static_cast<int>(save.save.data.size() / 8192);
            if (blocks <= left) {
                args.push_back(save.path.string());
                left -= blocks;
            }
        }
        r = Run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(
            Contains(r.out, std::to_string(left) + " of " + std::to_string(s.blocks - 5) + " blocks free"))
            << r.out;
        r = Run({"check", card});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
    }
    for (const char* bad : {"1000000", "33554432", "262144", "x"}) {
        ProgramResult r = Run({"format", P("bad.raw"), "--size", bad});
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_FALSE(fs::exists(P("bad.raw")));
    }
    EXPECT_EQ(Run({"format", P("bad.raw"), "--blocks", "100"}).status, 2);
}

// Formatting an existing card with a size that is not its own is refused before anything is asked
// or written (it used to format the card at its own size, passing the option over); its own size
// formats it.
TEST_F(CliFormatsTest, AnExistingCardKeepsItsSize) {
    const std::string card = P("small.raw");
    ASSERT_EQ(Run({"format", card, "--blocks", "59"}).status, 0);
    ASSERT_EQ(Run({"import", card, RealSaves().front().path.string()}).status, 0);
    const std::string before = ReadFileText(card);
    struct Case {
        const char* option;
        const char* value;
        const char* asked;
    };
    for (const Case& c : {Case{"--blocks", "2043", "a card of 2043 blocks (16777216 bytes)"},
                          Case{"--size", "8388608", "a card of 1019 blocks (8388608 bytes)"}}) {
        SCOPED_TRACE(c.value);
        ProgramResult r = Run({"format", card, c.option, c.value, "--yes"});
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(Contains(r.err, card + ": a card of 59 blocks (524288 bytes), not " + c.asked + " as " +
                                        c.option + " asks"))
            << r.err;
        EXPECT_TRUE(ReadFileText(card) == before);
    }
    ProgramResult r = Run({"format", card, "--blocks", "59", "--yes"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, "59 of 59 blocks free")) << r.out;
}

}  // namespace
