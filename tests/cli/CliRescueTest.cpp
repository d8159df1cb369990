// SPDX-License-Identifier: GPL-3.0-or-later
// rescue, repair and export --rescue on a damaged card image, end to end.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <random>

#include "card/CardRescue.h"
#include "tests/card/CardTestSupport.h"
#include "tests/support/Files.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempFolder.h"

namespace {
class CliRescueTest : public ::testing::Test {
protected:
    ProgramResult Run(const std::vector<std::string>& args) {
        return RunProgram(TORVELIN_CLI, args, dir.Path());
    }
    std::string P(const std::string& name) const { return (dir / name).string(); }
    void WriteCard(const std::vector<uint8_t>& img) const {
        std::ofstream(P("card.raw"), std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(img.data()), static_cast<std::streamsize>(img.size()));
    }

    // Three real saves; the middle one's chain runs into a system block, and block 700 is
    // allocated to nothing.
    std::string DamagedImage() {
        const auto& g = GciFixtures();
        std::vector<uint8_t> img = BuildForeignCard(
            {{g[0].entry, g[0].data, {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}, 0},
             {g[1].entry, g[1].data, {30, 31, 32}, 1},
             {g[9].entry, g[9].data, {40, 41, 42, 43, 44}, 2}});
        for (int32_t t : {BAT_A_SECTOR, BAT_B_SECTOR}) {
            uint8_t* table = &img[static_cast<size_t>(t) * sector_size];
            PutBE16(table + 2 * 31, 2);
            PutBE16(table + 2 * 700, LINK_LAST);
            StoreTableChecksum(table);
        }
        std::ofstream(P("card.raw"), std::ios::binary)
            .write(reinterpret_cast<const char*>(img.data()), static_cast<std::streamsize>(img.size()));
        return P("card.raw");
    }

    void WriteImage(const std::vector<uint8_t>& img) { WriteCard(img); }

    TempFolder dir{"cli-rescue"};
};

bool Contains(const std::string& s, const std::string& part) {
    return s.find(part) != std::string::npos;
}

std::vector<uint16_t> Blocks(uint16_t first, uint16_t n) {
    std::vector<uint16_t> out(n);
    for (uint16_t k = 0; k < n; ++k) out[k] = static_cast<uint16_t>(first + k);
    return out;
}
}  // namespace

// A card that does not open is named in words, and each command that refuses it gives the way
// forward, as format does: they said "IMAGE_ERR_CHAIN: ..." and nothing of rescue, and check
// exited 1, where README gives 2 for an image that does not open.
TEST_F(CliRescueTest, ACardThatDoesNotOpenIsRefusedInWordsWithTheWayForward) {
    const std::string card = DamagedImage();
    std::vector<uint8_t> noise(8388608);
    std::mt19937 random(7);
    for (uint8_t& b : noise) b = static_cast<uint8_t>(random());
    std::ofstream(P("noise.raw"), std::ios::binary)
        .write(reinterpret_cast<const char*>(noise.data()), static_cast<std::streamsize>(noise.size()));
    const std::string save =
        (std::filesystem::path(TORVELIN_SHARED_DIR) / "fixtures/real-saves/01-GZLE-gczelda_00.gci").string();
    for (const auto& [image, why] : {std::pair{card, "the chain of slot 1 is broken"},
                                     std::pair{P("noise.raw"), "neither directory copy is sound"}}) {
        const std::string before = ReadFileText(image);
        for (const std::vector<std::string>& args :
             std::initializer_list<std::vector<std::string>>{{"list", image},
                                                             {"check", image},
                                                             {"export", image, "0", P("out.sav")},
                                                             {"export", image, "--all", P("out")},
                                                             {"import", image, save},
                                                             {"delete", image, "0"}}) {
            SCOPED_TRACE(args[0] + " " + image);
            ProgramResult r = Run(args);
            EXPECT_EQ(r.status, 2) << r.err;
            EXPECT_TRUE(Contains(r.err, image + ": does not open: " + why)) << r.err;
            EXPECT_TRUE(Contains(r.err, "torvelin-cli rescue " + image +
                                            " shows what can be got off it, torvelin-cli export " + image +
                                            " --all DIR --rescue copies it off, torvelin-cli repair " +
                                            image + " mends it\n"))
                << r.err;
            EXPECT_FALSE(Contains(r.err, "IMAGE_ERR")) << r.err;
            EXPECT_TRUE(ReadFileText(image) == before);
        }
    }
}

TEST_F(CliRescueTest, RescueNamesWhatIsWrongAndCheckSeesTheLostBlocks) {
    std::string image = DamagedImage();
    ProgramResult r = Run({"rescue", image, "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(
        r.out, "\"intact\":false,\"system_file\":false,\"problem\":\"its chain runs into system block 2\""))
        << r.out;
    EXPECT_TRUE(Contains(r.out, "\"lost_blocks\":[32,700]")) << r.out;
    r = Run({"list", image});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(Contains(r.err, "broken")) << r.err;
}

// A card that opens but whose header checksum or size field is wrong or whose table miscounts
// its free blocks (Dolphin refuses such a card) is not sound: check names the problem and fails,
// as rescue does; repair mends it.
TEST_F(CliRescueTest, CheckFailsOnAWrongHeaderChecksumSizeFieldOrFreeCount) {
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
        const char* problem;
    };
    const Case cases[] = {
        {"header checksum", [](std::vector<uint8_t>& img) { img[0x1FC] ^= 0x5A; },
         "the header's checksum is wrong"},
        // Sound checksums all the same: check called it sound and repair found nothing to do.
        {"size field",
         [](std::vector<uint8_t>& img) {
             PutBE16(&img[HEADER_SIZE_MBIT], 4);
             StoreHeaderChecksum(img.data());
         },
         "the header gives the card's size as 4 Mbit, but the card is one of 64 Mbit (8388608 bytes); repair "
         "rewrites it"},
        {"free count",
         [](std::vector<uint8_t>& img) {
             for (int32_t t : {BAT_A_SECTOR, BAT_B_SECTOR}) {
                 uint8_t* table = &img[static_cast<size_t>(t) * sector_size];
                 PutBE16(table + BAT_FREE, static_cast<uint16_t>(GetBE16(table + BAT_FREE) + 5));
                 StoreTableChecksum(table);
             }
         },
         "the table counts 1009 free blocks, but 1004 are free"},
    };
    const auto& g = GciFixtures();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> img = BuildForeignCard(
            {{g[0].entry, g[0].data, {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}, 0}});
        c.damage(img);
        WriteCard(img);
        ProgramResult r = Run({"check", P("card.raw")});
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_TRUE(Contains(r.err, P("card.raw") + ": " + c.problem)) << r.err;
        // Rescue sees the card as check does: it called a wrong size field's card sound.
        r = Run({"rescue", P("card.raw")});
        EXPECT_TRUE(Contains(r.out, P("card.raw") + ": damaged\n")) << r.out;
        EXPECT_TRUE(Contains(Run({"rescue", P("card.raw"), "--json"}).out, "{\"sound\":false,")) << r.out;
        const std::string before = ReadFileText(P("card.raw"));
        r = Run({"repair", P("card.raw"), "--yes", "--data-dir", P("data")});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(Contains(r.out, ": repaired, ")) << r.out;
        r = Run({"check", P("card.raw")});
        EXPECT_EQ(r.status, 0) << r.err;
        // The state before is kept, to undo the repair with.
        r = Run({"history", "--data-dir", P("data"), "--json"});
        EXPECT_TRUE(Contains(r.out, "\"readable\":true")) << r.out;
        std::filesystem::remove(P("undone.raw"));
        std::filesystem::copy_file(P("card.raw"), P("undone.raw"));
        const size_t at = r.out.find("\"name\":\"") + 8;
        const std::string name = r.out.substr(at, r.out.find('"', at) - at);
        ASSERT_EQ(Run({"restore", name, P("undone.raw"), "--yes", "--data-dir", P("data")}).status, 0);
        EXPECT_TRUE(ReadFileText(P("undone.raw")) == before);
        std::filesystem::remove_all(P("data"));
    }
}

// A damaged copy of the directory or the table: the card opens from the other copy, as it should,
// but check says which copy is damaged and fails, and list warns on stderr and shows the counter
// of the copies it reads, not the damaged one's (they said nothing, and list showed its garbage).
TEST_F(CliRescueTest, ADamagedCopyOfTheDirectoryOrTableIsReported) {
    const auto& g = GciFixtures();
    const PlacedFile first{g[0].entry, g[0].data, {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}, 0};
    const PlacedFile second{g[1].entry, g[1].data, {30, 31, 32}, 1};
    const std::vector<uint8_t> older = BuildForeignCard({first});
    struct Case {
        int32_t sector;
        const char* problem;
        size_t saves;  // as list shows them
    };
    const Case cases[] = {
        // The newer directory: the save added last is gone with it.
        {DIR_B_SECTOR, "directory copy B is damaged", 1},
        {DIR_A_SECTOR, "directory copy A is damaged", 2},
        {BAT_B_SECTOR, "table copy B is damaged", 2},
        {BAT_A_SECTOR, "table copy A is damaged", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.problem);
        // Directory copy A (counter 4) is from before the second save was added; B holds it.
        std::vector<uint8_t> img = BuildForeignCard({first, second});
        const auto at = [](int32_t sector) { return static_cast<size_t>(sector) * sector_size; };
        std::copy_n(&older[at(DIR_A_SECTOR)], sector_size, &img[at(DIR_A_SECTOR)]);
        std::fill_n(&img[at(c.sector)], sector_size, uint8_t{0x5A});  // counter 0x5A5A
        WriteCard(img);

        ProgramResult r = Run({"check", P("card.raw")});
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_TRUE(Contains(r.err, P("card.raw") + ": " + c.problem)) << r.err;
        r = Run({"list", P("card.raw")});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(Contains(r.err, P("card.raw") + ": warning: " + c.problem)) << r.err;
        EXPECT_TRUE(Contains(r.out, ", counter 5\n")) << r.out;
        r = Run({"list", P("card.raw"), "--json"});
        EXPECT_TRUE(Contains(r.out, "\"update_counter\":5,")) << r.out;
        size_t listed = 0;
        for (size_t i = r.out.find("\"slot\":"); i != std::string::npos; i = r.out.find("\"slot\":", i + 1))
            ++listed;
        EXPECT_EQ(listed, c.saves) << r.out;
        // A change rewrites the damaged copy, and what only it held is then gone: said first.
        r = Run({"delete", P("card.raw"), "0"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(Contains(r.err, P("card.raw") + ": warning: " + c.problem)) << r.err;
    }
}

// Names read from a damaged card are any bytes: rescue's table and repair's question show their
// control characters escaped, as list does, where they went to the terminal raw.
TEST_F(CliRescueTest, NamesFromADamagedCardAreEscapedForTheTerminal) {
    std::vector<uint8_t> img = BuildForeignCard({});
    const char pattern[] = "\x1b[2J\x07";
    for (int32_t d : {DIR_A_SECTOR, DIR_B_SECTOR})
        for (size_t i = 0; i < sector_size; ++i)
            img[static_cast<size_t>(d) * sector_size + i] = static_cast<uint8_t>(pattern[i % 5]);
    std::ofstream(P("card.raw"), std::ios::binary)
        .write(reinterpret_cast<const char*>(img.data()), static_cast<std::streamsize>(img.size()));
    // The findings go to stdout, repair's question to stderr.
    const std::vector<std::string> commands[] = {{"rescue", P("card.raw")},
                                                 {"repair", P("card.raw"), "--data-dir", P("data")}};
    for (const auto& args : commands) {
        SCOPED_TRACE(args[0]);
        ProgramResult r = Run(args);
        EXPECT_TRUE(Contains(r.out, "\\x1b[2J\\x07")) << r.out;
        for (const std::string* text : {&r.out, &r.err}) {
            EXPECT_EQ(text->find('\x1b'), std::string::npos) << *text;
            EXPECT_EQ(text->find('\x07'), std::string::npos) << *text;
        }
        if (args[0] == "repair") {
            EXPECT_TRUE(Contains(r.err, "damaged saves are dropped from the card: J\\x07\\x1b[2J")) << r.err;
        }
    }
}

TEST_F(CliRescueTest, RepairWritesNothingUntilTheQuestionIsAnsweredYes) {
    std::string image = DamagedImage();
    std::string before = ReadFileText(image);
    ProgramResult r = Run({"repair", image, "--data-dir", P("data")});
    EXPECT_EQ(r.status, 3);
    EXPECT_TRUE(Contains(r.err, "Repair the card? 2 intact saves are kept; 1 damaged save is dropped"))
        << r.err;
    EXPECT_TRUE(ReadFileText(image) == before);

    EXPECT_FALSE(std::filesystem::exists(P("data/history")));

    r = Run({"repair", image, "--yes", "--data-dir", P("data")});
    ASSERT_EQ(r.status, 0) << r.err;
    r = Run({"check", image});
    EXPECT_EQ(r.status, 0) << r.err;
    r = Run({"list", image, "--json"});
    EXPECT_TRUE(Contains(r.out, "\"free_blocks\":999")) << r.out;
}

TEST_F(CliRescueTest, RepairKeepsTheDamagedStateInTheHistoryFirst) {
    std::string image = DamagedImage();
    std::string before = ReadFileText(image);
    ProgramResult r = Run({"repair", image, "--yes", "--data-dir", P("data")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, "the state before is kept as ")) << r.out;
    std::vector<std::filesystem::path> kept;
    for (const auto& e : std::filesystem::directory_iterator(P("data/history"))) kept.push_back(e.path());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(ReadFileText(kept.front().string()) == before);

    // The kept state undoes the repair.
    r = Run({"restore", kept.front().stem().string(), image, "--yes", "--data-dir", P("data")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(ReadFileText(image) == before);
}

TEST_F(CliRescueTest, RestoreRefusesAnImageOfAnotherCardSizeBeforeAnythingIsAskedOrWritten) {
    struct Case {
        int32_t source, target;  // blocks
    };
    for (const Case& c : {Case{2043, 1019}, Case{1019, 251}, Case{59, 2043}}) {
        SCOPED_TRACE(std::to_string(c.source) + " onto " + std::to_string(c.target));
        const std::string source = P("source-" + std::to_string(c.source) + ".raw");
        const std::string target = P("target-" + std::to_string(c.target) + ".raw");
        ASSERT_EQ(Run({"format", source, "--blocks", std::to_string(c.source), "--yes"}).status, 0);
        ASSERT_EQ(Run({"format", target, "--blocks", std::to_string(c.target), "--yes"}).status, 0);
        const std::string before = ReadFileText(target);
        // Rescue reads either card at its own size.
        for (const std::string& image : {source, target}) {
            ProgramResult rescue = Run({"rescue", image});
            EXPECT_EQ(rescue.status, 0) << rescue.err;
        }
        ProgramResult r = Run({"restore", source, target, "--data-dir", P("data")});
        EXPECT_EQ(r.status, 1);
        auto bytes = [](int32_t blocks) { return std::to_string(static_cast<int64_t>(blocks + 5) * sector_size); };
        EXPECT_TRUE(Contains(r.err, source + ": the image of a card of " + std::to_string(c.source) + " blocks (" +
                                        bytes(c.source) + " bytes), but the card is one of " +
                                        std::to_string(c.target) + " blocks (" + bytes(c.target) + " bytes)"))
            << r.err;
        EXPECT_FALSE(Contains(r.err, "cut short")) << r.err;
        EXPECT_FALSE(Contains(r.err, "Replace everything")) << "refused before the question";
        EXPECT_TRUE(ReadFileText(target) == before);
        EXPECT_FALSE(std::filesystem::exists(P("data/history"))) << "nothing kept, nothing to undo";
    }
    // An image of the card's own size goes on, whatever that size.
    ASSERT_EQ(Run({"format", P("small.raw"), "--blocks", "251", "--yes"}).status, 0);
    ProgramResult r = Run({"restore", P("target-251.raw"), P("small.raw"), "--yes", "--data-dir", P("data")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(ReadFileText(P("small.raw")) == ReadFileText(P("target-251.raw")));
}

// A card formatted by another tool may hold a save in blocks 1000-1023; the adapter's medium ends
// before them, so written over it that save would come back cut short while the restore said done.
TEST_F(CliRescueTest, RestoreRefusesSavesPastTheMediumBeforeAnythingIsAskedOrWritten) {
    const auto& g = GciFixtures();
    auto imageWith = [&](const std::string& name, std::vector<uint16_t> sectors) {
        std::vector<uint8_t> img = BuildForeignCard({{g[9].entry, g[9].data, std::move(sectors), 0}});
        std::ofstream(P(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(img.data()), static_cast<std::streamsize>(img.size()));
        return P(name);
    };
    const std::string high = imageWith("high.raw", {998, 999, 1000, 1001, 1002});
    const std::string low = imageWith("low.raw", {40, 41, 42, 43, 44});
    // A card read off the adapter's medium: its first 1000 sectors.
    const std::string medium = P("medium.raw");
    ASSERT_EQ(Run({"format", P("full.raw"), "--yes"}).status, 0);
    std::string formatted = ReadFileText(P("full.raw"));
    std::ofstream(medium, std::ios::binary).write(formatted.data(), 8192000);
    const std::string before = ReadFileText(medium);

    ProgramResult r = Run({"restore", high, medium, "--yes", "--data-dir", P("data")});
    EXPECT_EQ(r.status, 1);
    const uint8_t* name = g[9].entry.FileName();
    const std::string saveName(reinterpret_cast<const char*>(name),
                               strnlen(reinterpret_cast<const char*>(name), CardDirEntry::FILE_NAME_LENGTH));
    EXPECT_TRUE(
        Contains(r.err, high +
                            ": holds saves in blocks 1000-1023, which the card reader's medium does not "
                            "hold (" +
                            saveName + "): they would come back cut short on " + medium +
                            "; not restored, nothing was changed"))
        << r.err;
    EXPECT_TRUE(ReadFileText(medium) == before);
    EXPECT_FALSE(std::filesystem::exists(P("data/history"))) << "nothing kept, nothing to undo";

    // The same save within the medium goes on.
    r = Run({"restore", low, medium, "--yes", "--data-dir", P("data")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(ReadFileText(medium) == ReadFileText(low).substr(0, 8192000));
}

// A source no card opens from (random bytes, zeros, the state kept before a repair of such a card)
// is written back as it was only once the question, which says so, is answered Yes: refusing it
// made a repair impossible to undo. A source with damaged saves is named as such in the question.
TEST_F(CliRescueTest, RestoreOfAnImageNoCardOpensFromAsksFirstAndWritesItAsItWas) {
    ASSERT_EQ(Run({"format", P("target.raw")}).status, 0);
    const std::string before = ReadFileText(P("target.raw"));
    std::vector<uint8_t> noise(8388608);
    uint32_t x = 12345;
    for (uint8_t& b : noise) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
    const std::pair<const char*, std::vector<uint8_t>> sources[] = {
        {"noise.raw", noise}, {"zeros.raw", std::vector<uint8_t>(8388608)}};
    for (const auto& [name, bytes] : sources) {
        SCOPED_TRACE(name);
        std::ofstream(P(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        ProgramResult r = Run({"restore", P(name), P("target.raw"), "--data-dir", P("data")});
        EXPECT_EQ(r.status, 3);
        EXPECT_TRUE(Contains(r.err, " with " + P(name) +
                                        " (does not open: both directory copies are damaged; both table "
                                        "copies are damaged)? It is written back as it was, and the card "
                                        "opens again once it is repaired.\n-> No\n"))
            << r.err;
        EXPECT_TRUE(ReadFileText(P("target.raw")) == before);
        EXPECT_FALSE(std::filesystem::exists(P("data/history")));
    }
    ProgramResult r = Run({"restore", P("zeros.raw"), P("target.raw"), "--yes", "--data-dir", P("data")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, ": restored from " + P("zeros.raw") + ", read back and compared")) << r.out;
    EXPECT_TRUE(ReadFileText(P("target.raw")) == std::string(8388608, '\0'));

    ASSERT_EQ(Run({"format", P("target.raw"), "--yes"}).status, 0);
    const std::string formatted = ReadFileText(P("target.raw"));
    const std::string damaged = DamagedImage();
    r = Run({"restore", damaged, P("target.raw"), "--data-dir", P("data")});
    EXPECT_EQ(r.status, 3);
    EXPECT_TRUE(Contains(r.err, "with " + damaged + " (3 saves (1 damaged), ")) << r.err;
    EXPECT_TRUE(ReadFileText(P("target.raw")) == formatted);
}

TEST_F(CliRescueTest, ExportRescueCopiesADamagedSaveOnlyWhenAskedTo) {
    std::string image = DamagedImage();
    ProgramResult r = Run({"export", image, "--rescue", "--all", P("out")});
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_TRUE(Contains(r.out, "exported 2, skipped 1")) << r.out;
    r = Run({"export", image, "--rescue", "1", P("damaged.sav"), "--yes"});
    ASSERT_EQ(r.status, 4) << r.err;
    // The header of the ".sav" file, the entry, and the two blocks the chain still reaches.
    EXPECT_EQ(std::filesystem::file_size(P("damaged.sav")), 128u + 64u + 2u * sector_size);
}

// A save whose chain breaks is copied as far as it reaches: the run says how many are copies in
// part and does not end as a plain success, alone or in a folder.
TEST_F(CliRescueTest, ExportRescueCountsASaveCopiedInPartApart) {
    std::string image = DamagedImage();
    ProgramResult r = Run({"export", image, "--rescue", "--all", P("out"), "--yes"});
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_TRUE(Contains(r.out, "(damaged, 2 of 3 blocks)")) << r.out;
    EXPECT_TRUE(Contains(r.out, image + ": exported 3, of them 1 only in part, skipped 0, failed 0"))
        << r.out;
    r = Run({"export", image, "--rescue", "0", P("whole.sav")});
    EXPECT_EQ(r.status, 0) << r.err;
}

// On a sound card the rescue path writes what the plain export writes, in every format, names
// and bytes: Japanese saves' ".sav" headers hold the card's Shift-JIS bytes, not UTF-8.
TEST_F(CliRescueTest, ExportRescueOfASoundCardWritesThePlainExportsFiles) {
    const std::filesystem::path saves =
        std::filesystem::path(TORVELIN_SHARED_DIR) / "fixtures" / "real-saves";
    std::vector<std::string> import = {"import", P("card.raw")};
    for (const GciFile& g : GciFixtures())
        if (g.entry.bytes[3] == 'J')
            import.push_back((saves / g.fileName).string());
    ASSERT_GE(import.size(), 3u);
    ASSERT_EQ(Run({"format", P("card.raw")}).status, 0);
    ASSERT_EQ(Run(import).status, 0);
    auto files = [](const std::string& folder) {
        std::map<std::string, std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(folder))
            out[e.path().filename().string()] = ReadFileText(e.path());
        return out;
    };
    for (const char* format : {"sav", "gci", "gcs"}) {
        SCOPED_TRACE(format);
        const std::string plain = P(std::string("plain-") + format),
                          rescued = P(std::string("rescued-") + format);
        ProgramResult r = Run({"export", P("card.raw"), "--all", plain, "--format", format});
        ASSERT_EQ(r.status, 0) << r.err;
        r = Run({"export", P("card.raw"), "--all", rescued, "--format", format, "--rescue"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(files(plain) == files(rescued));
        // Slot 0 is the program's system file.
        for (size_t slot = 1; slot <= import.size() - 2; ++slot) {
            const std::string s = std::to_string(slot);
            ASSERT_EQ(Run({"export", P("card.raw"), s, plain + "/" + s, "--format", format}).status, 0);
            ASSERT_EQ(
                Run({"export", P("card.raw"), s, rescued + "/" + s, "--format", format, "--rescue"}).status,
                0);
            EXPECT_TRUE(ReadFileText(plain + "/" + s) == ReadFileText(rescued + "/" + s)) << "slot " << s;
        }
    }
}

// Two saves whose chains meet, or whose chain is whole but for its end: what export --rescue
// copies and its status, what rescue and repair say, what repair keeps, and list and delete on a
// card where two entries share a chain. Before, a chain running into the other save's blocks was
// copied with them as a whole save, exit 0; a save whose chain only loops back at its end, or
// whose count alone is out of range, was dropped by repair; delete gave no cause.
TEST_F(CliRescueTest, ChainsThatMeetAnotherSaveOrAreWholeButForTheirEnd) {
    const auto& g = GciFixtures();
    const std::string other = "\"" + EntryNameText(g[1].entry) + "\"";
    struct Step {
        std::vector<std::string> args;  // "card.raw" and "out..." are in the test's folder
        int status;
        std::string out, err;  // parts of each
    };
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
        std::vector<Step> steps;
    };
    auto link = [](int32_t sector, uint16_t next) {
        return [=](std::vector<uint8_t>& img) {
            for (int32_t t : {BAT_A_SECTOR, BAT_B_SECTOR}) {
                uint8_t* table = &img[static_cast<size_t>(t) * sector_size];
                PutBE16(table + 2 * sector, next);
                StoreTableChecksum(table);
            }
        };
    };
    const Case cases[] = {
        {"a chain running on into the other save's blocks",
         link(17, 30),
         {{{"export", "card.raw", "--all", "out", "--format", "gci", "--rescue", "--yes"},
           4,
           "(damaged, 13 of 15 blocks)",
           "its chain runs into block 30, one of " + other + "'s blocks). Copy the 13 of its 15 blocks"},
          {{"rescue", "card.raw"},
           0,
           "damaged: its chain runs into block 30, one of " + other + "'s blocks",
           ""}}},
        {"an entry whose first block is in the other save",
         [](std::vector<uint8_t>& img) {
             ChangeEntryInBothDirectories(img, 1, [](CardDirEntry& e) { e.SetFirstSector(8); });
         },
         {{{"export", "card.raw", "1", "out.gci", "--format", "gci", "--rescue", "--yes"},
           1,
           "",
           "slot 1: nothing of the save is left to copy (its first block (8) is one of \"" +
               EntryNameText(g[0].entry) + "\"'s blocks)"}}},
        {"a chain whose end loops back to its start",
         link(19, 5),
         {{{"rescue", "card.raw"},
           0,
           "damaged, recoverable: its chain goes on past its 15 blocks; repair keeps it with its chain ended "
           "at block 19",
           ""},
          {{"repair", "card.raw", "--yes", "--data-dir", "data"},
           0,
           "repaired, 2 saves",
           "1 damaged save is mended and kept: " + EntryNameText(g[0].entry) +
               " (its chain ended at block 19)"},
          {{"check", "card.raw"}, 0, "", ""}}},
        {"an entry counting 65535 blocks over a whole chain",
         [](std::vector<uint8_t>& img) {
             ChangeEntryInBothDirectories(img, 0, [](CardDirEntry& e) { e.SetSectorCount(0xFFFF); });
         },
         {{{"repair", "card.raw", "--yes", "--data-dir", "data"},
           0,
           "its block count set to 15",
           "1 damaged save is mended and kept"},
          {{"check", "card.raw"}, 0, "", ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> img = BuildForeignCard(
            {{g[0].entry, g[0].data, Blocks(5, 15), 0}, {g[1].entry, g[1].data, {30, 31, 32}, 1}});
        c.damage(img);
        WriteImage(img);
        for (const Step& step : c.steps) {
            std::vector<std::string> args;
            for (const std::string& a : step.args)
                args.push_back(a == "card.raw" || a.rfind("out", 0) == 0 || a == "data" ? P(a) : a);
            ProgramResult r = Run(args);
            EXPECT_EQ(r.status, step.status) << step.args[0] << "\n" << r.out << r.err;
            EXPECT_TRUE(Contains(r.out, step.out)) << r.out;
            EXPECT_TRUE(Contains(r.err, step.err)) << r.err;
        }
        std::filesystem::remove_all(P("out"));
        std::filesystem::remove_all(P("data"));
    }
    // Mended, the save is the one that was put on the card, byte for byte.
    std::vector<uint8_t> img = BuildForeignCard({{g[0].entry, g[0].data, Blocks(5, 15), 0}});
    link(19, 5)(img);
    WriteImage(img);
    ASSERT_EQ(Run({"repair", P("card.raw"), "--yes", "--data-dir", P("data")}).status, 0);
    ASSERT_EQ(Run({"export", P("card.raw"), "0", P("out.gci"), "--format", "gci"}).status, 0);
    std::vector<uint8_t> exported = ReadFileBytes(P("out.gci"));
    ASSERT_EQ(exported.size(), dir_entry_size + 15u * sector_size);
    EXPECT_TRUE(std::equal(exported.begin() + dir_entry_size, exported.end(), g[0].data.begin()));
}

// Two entries that share one chain: the card opens, but list warns of them as check names them,
// and delete says why it will not free a chain the other save still uses.
TEST_F(CliRescueTest, ListAndDeleteNameTwoSavesSharingAChain) {
    const auto& g = GciFixtures();
    WriteImage(BuildForeignCard(
        {{g[0].entry, g[0].data, Blocks(5, 15), 0}, {g[1].entry, g[0].data, Blocks(5, 15), 1}}));
    const std::vector<uint8_t> before = ReadFileBytes(P("card.raw"));
    ProgramResult r = Run({"list", P("card.raw")});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(Contains(r.err, P("card.raw") + ": warning: slot 1 and slot 0 share block 5")) << r.err;
    r = Run({"delete", P("card.raw"), "1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Contains(r.err, "slot 1 could not be deleted: it shares block 5 with slot 0")) << r.err;
    EXPECT_EQ(ReadFileBytes(P("card.raw")), before);
}

// One bad byte in a copy of the directory or table of a card the program wrote. In the newer copy
// it hides what the card was last written for: the older copy the card then opens with lacks the
// save added last (its entry, or its chain). Rescue takes it from the damaged copy, export
// --rescue copies it, repair writes it back, and import and delete ask before their change
// rewrites that copy and loses it. In the older copy it hides nothing: all works as before.
TEST_F(CliRescueTest, ASaveOnlyTheNewerDamagedCopyHoldsIsRescuedAndNotLostUnasked) {
    const std::filesystem::path saves =
        std::filesystem::path(TORVELIN_SHARED_DIR) / "fixtures" / "real-saves";
    const std::string zelda = (saves / "01-GZLE-gczelda_00.gci").string(),
                      gauntlet = (saves / "5D-GUNE-Gauntlet_-_Dark_Legacy_00.gci").string(),
                      metroid = (saves / "01-GM8E-MetroidPrime_A_00.gci").string();
    ASSERT_EQ(Run({"format", P("sound.raw")}).status, 0);
    ASSERT_EQ(Run({"import", P("sound.raw"), zelda, gauntlet}).status, 0);
    ASSERT_EQ(Run({"export", P("sound.raw"), "--all", P("plain")}).status, 0);
    const std::string sound = ReadFileText(P("sound.raw"));
    auto files = [](const std::string& folder) {
        std::map<std::string, std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(folder))
            out[e.path().filename().string()] = ReadFileText(e.path());
        return out;
    };
    // Slot 1's file name in a directory copy; the low byte of block 7's link (slot 1's chain) in
    // a table copy. The checksum is left as it was.
    auto counter = [&](int32_t sector) {
        const auto* at =
            reinterpret_cast<const uint8_t*>(sound.data()) + static_cast<size_t>(sector) * sector_size;
        return GetBE16(at + (sector <= DIR_B_SECTOR ? DIR_COUNTER : BAT_COUNTER));
    };
    auto copy = [&](int32_t a, bool newer) { return (counter(a) > counter(a + 1)) == newer ? a : a + 1; };
    struct Case {
        const char* what;
        int32_t sector;
        size_t offset;
        const char* onlyIn;  // empty: nothing is only in the damaged copy
        const char* listError;
        const char* status;  // the hidden save's
    };
    // An entry only the damaged copy holds may carry the damage: it is not called intact.
    const Case cases[] = {
        {"newer directory", copy(DIR_A_SECTOR, true), 64 + CardDirEntry::FILE_NAME + 2, "directory copy B",
         "",
         "only in the damaged directory copy B: its chain is whole, but its entry is that copy's and may "
         "carry the damage"},
        {"newer table", copy(BAT_A_SECTOR, true), 2 * 7 + 1, "table copy B",
         ": does not open: the chain of slot 2 is broken; table copy B is damaged",
         "intact (only in the damaged table copy B)"},
        {"older directory", copy(DIR_A_SECTOR, false), 64 + CardDirEntry::FILE_NAME + 2, "", "", ""},
        {"older table", copy(BAT_A_SECTOR, false), 2 * 7 + 1, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string damaged = sound;
        damaged[static_cast<size_t>(c.sector) * sector_size + c.offset] ^= 0x21;
        std::ofstream(P("card.raw"), std::ios::binary | std::ios::trunc) << damaged;
        const bool hidden = *c.onlyIn != 0;

        ProgramResult r = Run({"rescue", P("card.raw")});
        EXPECT_TRUE(Contains(r.out, hidden
                                        ? "1 intact save, 1 only in a damaged copy, 0 damaged; no lost blocks"
                                        : "2 intact saves, 0 damaged; no lost blocks"))
            << r.out;
        EXPECT_EQ(Contains(r.out, "only in the damaged"), hidden) << r.out;
        if (hidden) {
            EXPECT_TRUE(Contains(r.out, c.status)) << r.out;
        }
        r = Run({"list", P("card.raw")});
        if (*c.listError) {
            EXPECT_EQ(r.status, 2);
            EXPECT_TRUE(Contains(r.err, P("card.raw") + c.listError)) << r.err;
        } else {
            EXPECT_EQ(r.status, 0) << r.err;
        }
        // A card that opens: the change is asked for, and a No changes nothing.
        if (!*c.listError) {
            // The advice names the card as the command did, so that it runs as written.
            const std::string throughReader = "--reader-image " + P("card.raw");
            for (const auto& [change, named] : std::vector<std::pair<std::vector<std::string>, std::string>>{
                     {{"import", P("card.raw"), metroid}, P("card.raw")},
                     {{"delete", P("card.raw"), "1"}, P("card.raw")},
                     {{"delete", "--reader-image", P("card.raw"), "1"}, throughReader}}) {
                SCOPED_TRACE(change[0] + " " + named);
                r = Run(change);
                EXPECT_EQ(r.status, hidden ? 3 : 0) << r.err;
                EXPECT_EQ(Contains(r.err,
                                   "\"Gauntlet - Dark Legacy\". This change rewrites that copy, and they "
                                   "would be lost for good. Copy them off first with \"torvelin-cli export " +
                                       named + " --all DIR --rescue\""),
                          hidden)
                    << r.err;
                EXPECT_EQ(ReadFileText(P("card.raw")) == damaged, hidden);
                std::ofstream(P("card.raw"), std::ios::binary | std::ios::trunc) << damaged;
            }
        }
        std::filesystem::remove_all(P("rescued"));
        r = Run({"export", P("card.raw"), "--all", P("rescued"), "--rescue"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(files(P("rescued")) == files(P("plain")));
        r = Run({"repair", P("card.raw"), "--yes", "--data-dir", P("data")});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Run({"check", P("card.raw")}).status, 0);
        std::filesystem::remove_all(P("repaired"));
        ASSERT_EQ(Run({"export", P("card.raw"), "--all", P("repaired")}).status, 0);
        EXPECT_TRUE(files(P("repaired")) == files(P("plain")));
    }
}

// A save replaced last, then one bad byte in its name in the newer directory copy: the older
// copy's entry at that place has the same codes but a chain the replace freed. The save is
// rescued from the damaged copy under the name that copy gives it, which may be the damage:
// rescue and repair say which name the other copy gives the file, rather than hand it back
// silently under a name its game will not look for.
TEST_F(CliRescueTest, ASaveRescuedFromTheDamagedCopySaysItsNameMayBeTheDamage) {
    const std::filesystem::path saves =
        std::filesystem::path(TORVELIN_SHARED_DIR) / "fixtures" / "real-saves";
    const std::string zelda = (saves / "01-GZLE-gczelda_00.gci").string(),
                      gauntlet = (saves / "5D-GUNE-Gauntlet_-_Dark_Legacy_00.gci").string();
    std::string newer = ReadFileText(zelda);
    newer[64 + 5000] ^= 0x01;
    std::ofstream(P("zelda2.gci"), std::ios::binary) << newer;
    ASSERT_EQ(Run({"format", P("card.raw")}).status, 0);
    ASSERT_EQ(Run({"import", P("card.raw"), zelda, gauntlet}).status, 0);
    ASSERT_EQ(Run({"import", P("card.raw"), P("zelda2.gci"), "--yes"}).status, 0);
    std::string card = ReadFileText(P("card.raw"));
    auto counter = [&](int32_t sector) {
        return GetBE16(reinterpret_cast<const uint8_t*>(card.data()) +
                       static_cast<size_t>(sector) * sector_size + DIR_COUNTER);
    };
    const int32_t newerCopy = counter(DIR_A_SECTOR) > counter(DIR_B_SECTOR) ? DIR_A_SECTOR : DIR_B_SECTOR;
    card[static_cast<size_t>(newerCopy) * sector_size + 64 + CardDirEntry::FILE_NAME + 2] ^=
        0x20;  // "gcZelda"
    std::ofstream(P("card.raw"), std::ios::binary | std::ios::trunc) << card;

    ProgramResult r = Run({"rescue", P("card.raw")});
    EXPECT_TRUE(Contains(r.out,
                         "its name may be the damage: the other copy names the file at its place "
                         "\"gczelda\""))
        << r.out;
    r = Run({"rescue", P("card.raw"), "--json"});
    EXPECT_TRUE(Contains(r.out, "\"name_in_sound_copy\":\"gczelda\"")) << r.out;
    r = Run({"repair", P("card.raw"), "--data-dir", P("data")});
    EXPECT_EQ(r.status, 3);
    EXPECT_TRUE(Contains(r.out + r.err,
                         "gcZelda (from the damaged directory copy " + std::string(1, CopyLetter(newerCopy)) +
                             "; its entry may carry the damage; perhaps gczelda with a damaged name)"))
        << r.out << r.err;
}

namespace {
const std::filesystem::path kRealSaves =
    std::filesystem::path(TORVELIN_SHARED_DIR) / "fixtures" / "real-saves";

std::string RealSave(const std::string& name) {
    return (kRealSaves / name).string();
}

// Changes the image file's bytes in place.
void EditFile(const std::string& path, const std::function<void(std::string&)>& change) {
    std::string bytes = ReadFileText(path);
    change(bytes);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The newer of the image's two directory copies.
int32_t NewerDirectory(const std::string& bytes) {
    auto counter = [&](int32_t sector) {
        return GetBE16(reinterpret_cast<const uint8_t*>(bytes.data()) +
                       static_cast<size_t>(sector) * sector_size + DIR_COUNTER);
    };
    return counter(DIR_A_SECTOR) > counter(DIR_B_SECTOR) ? DIR_A_SECTOR : DIR_B_SECTOR;
}
}  // namespace

// Four real saves, the last of them (starfox, slot 4, blocks 32-36) only in the newer directory
// copy, which then takes one bad byte in that save's entry: its checksum fails and the card opens
// from the older copy. Codes no game writes are not taken for a save (its blocks are a lost chain,
// copied off as such); codes that look right are, but the save is never called intact, and repair
// says it writes it back as the damaged copy holds it.
TEST_F(CliRescueTest, AnEntryOnlyTheDamagedCopyHoldsIsTakenOnlyWithAGamesCodesAndNeverCalledIntact) {
    ASSERT_EQ(Run({"format", P("good.raw")}).status, 0);
    ASSERT_EQ(
        Run({"import", P("good.raw"), RealSave("01-GZLE-gczelda_00.gci"),
             RealSave("8P-GFZE-f_zero.dat_00.gci"), RealSave("01-GALE-SuperSmashBros0110290334_00.gci")})
            .status,
        0);
    ASSERT_EQ(Run({"import", P("good.raw"), RealSave("01-GF7E-starfox.dat_00.gci")}).status, 0);
    const std::string good = ReadFileText(P("good.raw"));
    const size_t entry = static_cast<size_t>(NewerDirectory(good)) * sector_size + 4 * dir_entry_size;
    struct Case {
        const char* what;
        size_t offset;
        char value;
        const char* rescued;  // the file export --rescue writes, empty when the entry is not taken
    };
    const Case cases[] = {
        {"a maker code byte", 5, 'k', ""},
        {"the first game code byte", 0, 'g', ""},
        {"the first game code byte, another capital", 0, 'F', "starfox.datFF7E01.sav"},
        {"a name byte", CardDirEntry::FILE_NAME + 1, 'T', "sTarfox.datGF7E01.sav"},
    };
    const std::string starfox = ReadFileText(RealSave("01-GF7E-starfox.dat_00.gci")).substr(dir_entry_size);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(P("out"));
        std::filesystem::remove_all(P("data"));
        std::string damaged = good;
        damaged[entry + c.offset] = c.value;
        std::ofstream(P("card.raw"), std::ios::binary | std::ios::trunc) << damaged;
        const bool taken = *c.rescued != 0;

        ProgramResult r = Run({"rescue", P("card.raw")});
        EXPECT_EQ(Contains(r.out, "intact (only in"), false) << r.out;
        EXPECT_EQ(Contains(r.out, "its entry is that copy's and may carry the damage"), taken) << r.out;
        EXPECT_EQ(Contains(r.out, "is not taken for a save's: its codes are no game's"), !taken) << r.out;
        EXPECT_TRUE(
            Contains(r.out, taken ? "3 intact saves, 1 only in a damaged copy, 0 damaged; no lost blocks"
                                  : "3 intact saves, 0 damaged; 5 blocks in 1 chain the table still holds"))
            << r.out;
        r = Run({"export", P("card.raw"), "--all", P("out"), "--rescue"});
        EXPECT_EQ(r.status, 0) << r.err;
        if (taken) {
            EXPECT_TRUE(std::filesystem::exists(P("out") + "/" + c.rescued)) << r.out;
        } else {
            EXPECT_EQ(ReadFileText(P("out/lost-chain-32.bin")), starfox) << r.out;
            EXPECT_TRUE(Contains(r.out, "lost chain from block 32 -> ")) << r.out;
        }
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(P("out")), {}), 4) << r.out;
        r = Run({"repair", P("card.raw"), "--yes", "--data-dir", P("data")});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(
            Contains(r.err, "3 intact saves are kept; 1 save is written back as the damaged copy holds it: "),
            taken)
            << r.err;
        EXPECT_EQ(Contains(r.err, "(from the damaged directory copy"), taken) << r.err;
        r = Run({"list", P("card.raw"), "--json"});
        EXPECT_EQ(Contains(r.out, "\"blocks\":5"), taken) << r.out;
    }
}

// A save whose chain breaks off is copied as far as it reaches, under a name and a ".sav"
// description that say so: never as the whole save a later backup could be taken for. Its data
// bytes are the card's.
TEST_F(CliRescueTest, ASaveCopiedInPartIsNamedSo) {
    ASSERT_EQ(Run({"format", P("card.raw")}).status, 0);
    ASSERT_EQ(Run({"import", P("card.raw"), RealSave("01-GZLE-gczelda_00.gci")}).status, 0);
    // Block 8's link back to block 6 in both table copies: 4 of the save's 12 blocks are left.
    EditFile(P("card.raw"), [](std::string& bytes) {
        for (int32_t t : {BAT_A_SECTOR, BAT_B_SECTOR}) {
            auto* table = reinterpret_cast<uint8_t*>(&bytes[static_cast<size_t>(t) * sector_size]);
            PutBE16(table + 2 * 8, 6);
            StoreTableChecksum(table);
        }
    });
    const std::string data =
        ReadFileText(RealSave("01-GZLE-gczelda_00.gci")).substr(dir_entry_size, 4 * sector_size);
    struct Case {
        const char* format;
        const char* name;
        size_t dataAt;  // where the save's blocks start in the file
    };
    for (const Case& c : {Case{"sav", "gczeldaGZLE01 (4 of 12 blocks).sav", 128 + 64},
                          Case{"gci", "01-GZLE-gczelda (4 of 12 blocks).gci", 64}}) {
        SCOPED_TRACE(c.format);
        std::filesystem::remove_all(P("out"));
        ProgramResult r =
            Run({"export", P("card.raw"), "--all", P("out"), "--rescue", "--yes", "--format", c.format});
        EXPECT_EQ(r.status, 4) << r.err;
        const std::string file = P("out") + "/" + c.name;
        ASSERT_TRUE(std::filesystem::exists(file)) << r.out;
        EXPECT_EQ(ReadFileText(file).substr(c.dataAt), data);
        // Only the copy in part and the tail its broken link cut off.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(P("out")), {}), 2) << r.out;
        EXPECT_TRUE(std::filesystem::exists(P("out/lost-chain-9.bin"))) << r.out;
    }
    std::filesystem::remove_all(P("out"));
    ASSERT_EQ(Run({"export", P("card.raw"), "--all", P("out"), "--rescue", "--yes"}).status, 4);
    ProgramResult r = Run({"sav-info", P("out/gczeldaGZLE01 (4 of 12 blocks).sav")});
    EXPECT_TRUE(Contains(r.out, "Zelda: The Wind Waker (4 of 12 blocks)")) << r.out;
}

// Both directory copies wiped: no damaged saves and no name clashes, but the chains the table
// still holds, named as such in rescue and repair and copied off as raw blocks.
TEST_F(CliRescueTest, AWipedDirectoryLeavesItsChainsToCopyOff) {
    ASSERT_EQ(Run({"format", P("card.raw")}).status, 0);
    ASSERT_EQ(Run({"import", P("card.raw"), RealSave("01-GZLE-gczelda_00.gci"),
                   RealSave("8P-GFZE-f_zero.dat_00.gci")})
                  .status,
              0);
    EditFile(P("card.raw"), [](std::string& bytes) {
        std::fill_n(bytes.begin() + DIR_A_SECTOR * sector_size, 2 * sector_size, '\0');
    });
    ProgramResult r = Run({"rescue", P("card.raw")});
    EXPECT_TRUE(Contains(r.out,
                         "0 intact saves, 0 damaged; 41 blocks in 3 chains the table still holds, of saves "
                         "whose entries are lost"))
        << r.out;
    EXPECT_FALSE(Contains(r.out, "system block 0")) << r.out;
    r = Run({"export", P("card.raw"), "--all", P("out"), "--rescue"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(Contains(r.err, "skipped")) << r.err;
    EXPECT_TRUE(Contains(r.out, "copied off 3 chains")) << r.out;
    EXPECT_EQ(ReadFileText(P("out/lost-chain-5.bin")),
              ReadFileText(RealSave("01-GZLE-gczelda_00.gci")).substr(64));
    EXPECT_EQ(ReadFileText(P("out/lost-chain-17.bin")),
              ReadFileText(RealSave("8P-GFZE-f_zero.dat_00.gci")).substr(64));
    // The system file's own chain is its again: freed, blocks 1000-1023 would take saves the
    // adapter's medium cannot hold.
    r = Run({"repair", P("card.raw"), "--data-dir", P("data")});
    EXPECT_TRUE(Contains(r.err,
                         "Repair the card? 0 intact saves are kept; the card's system file is written back "
                         "(blocks 999-1023); 16 blocks in 2 chains the table still holds, of saves whose "
                         "entries are lost (or a save's tail a broken link cut off), are freed"))
        << r.err;
    EXPECT_FALSE(Contains(r.err, "dropped")) << r.err;
    ASSERT_EQ(Run({"repair", P("card.raw"), "--yes", "--data-dir", P("data")}).status, 0);
    r = Run({"list", P("card.raw")});
    EXPECT_TRUE(Contains(r.out, "994 of 1019 blocks free")) << r.out;
    EXPECT_TRUE(Contains(r.out, "TORVELIN.SYS")) << r.out;
    EXPECT_EQ(Run({"check", P("card.raw")}).status, 0);

    // On a card that opens, check names such blocks alike: here a chain whose entry a cut took.
    ASSERT_EQ(Run({"format", P("card.raw"), "--yes"}).status, 0);
    EditFile(P("card.raw"), [](std::string& bytes) {
        for (int32_t t : {BAT_A_SECTOR, BAT_B_SECTOR}) {
            auto* table = reinterpret_cast<uint8_t*>(&bytes[static_cast<size_t>(t) * sector_size]);
            PutBE16(table + 2 * 100, 101);
            PutBE16(table + 2 * 101, LINK_LAST);
            PutBE16(table + BAT_FREE, static_cast<uint16_t>(GetBE16(table + BAT_FREE) - 2));
            StoreTableChecksum(table);
        }
    });
    r = Run({"check", P("card.raw")});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Contains(r.err,
                         "2 blocks in 1 chain the table still holds, of saves whose entries are lost (or a "
                         "save's tail a broken link cut off) (100-101); export --rescue copies them off, "
                         "repair frees them"))
        << r.err;
}

// An image cut short: rescue and export --rescue read what it holds, name the blocks it lacks
// and copy off every save whose blocks are all there (one in part); nothing else takes it.
TEST_F(CliRescueTest, AnImageCutShortIsRescuedAsFarAsItGoes) {
    ASSERT_EQ(Run({"format", P("good.raw")}).status, 0);
    ASSERT_EQ(Run({"import", P("good.raw"), RealSave("01-GZLE-gczelda_00.gci"),
                   RealSave("8P-GFZE-f_zero.dat_00.gci"), RealSave("01-GALE-SuperSmashBros0110290334_00.gci"),
                   RealSave("01-GF7E-starfox.dat_00.gci")})
                  .status,
              0);
    const std::string good = ReadFileText(P("good.raw"));
    struct Case {
        const char* what;
        size_t bytes;
        bool headerSound;
        const char* lacks;
        int exportStatus;
        size_t files;
    };
    const Case cases[] = {
        {"cut after 5000000 bytes", 5000000, true, "it lacks blocks 610-1023 of the card's 1024", 0, 4},
        {"cut inside the last save", 300000, true, "it lacks blocks 36-1023 of the card's 1024", 4, 4},
        // Cut at a smaller card's size: its header still says which card it was cut from.
        {"cut at 1 MiB", 1048576, true, "it lacks blocks 128-1023 of the card's 1024", 0, 4},
        // No sound header: the smallest card the file fits, a 4 Mbit one of 64 blocks.
        {"cut, its header spoilt", 300000, false, "it lacks blocks 36-63 of the card's 64", 4, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string cut = good.substr(0, c.bytes);
        if (!c.headerSound)
            cut[0] ^= 0x01;
        std::ofstream(P("cut.raw"), std::ios::binary | std::ios::trunc) << cut;
        ProgramResult r = Run({"rescue", P("cut.raw")});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(Contains(r.out, "problem: the image is cut short: " + std::string(c.lacks))) << r.out;
        std::filesystem::remove_all(P("out"));
        r = Run({"export", P("cut.raw"), "--all", P("out"), "--rescue", "--yes"});
        EXPECT_EQ(r.status, c.exportStatus) << r.err;
        EXPECT_EQ(static_cast<size_t>(std::distance(std::filesystem::directory_iterator(P("out")), {})),
                  c.files)
            << r.out;
        EXPECT_EQ(ReadFileText(P("out/gczeldaGZLE01.sav")).substr(128 + 64),
                  ReadFileText(RealSave("01-GZLE-gczelda_00.gci")).substr(64));
        // A file of a smaller card's size is that card to them, as before.
        for (const char* other : {"check", "list", "repair"}) {
            if (c.bytes == 1048576)
                break;
            r = Run({other, P("cut.raw")});
            EXPECT_EQ(r.status, 2) << other;
            EXPECT_TRUE(Contains(r.err, "not a card image")) << r.err;
            // Refused, they point to the two commands that read what is left of it.
            EXPECT_TRUE(Contains(r.err, "if it is a card image cut short: torvelin-cli rescue " +
                                            P("cut.raw") + " lists what is left of it"))
                << r.err;
        }
        EXPECT_TRUE(ReadFileText(P("cut.raw")) == cut);
    }
}

// Saves are counted alike in rescue and repair, the card's system file apart, in good grammar.
TEST_F(CliRescueTest, RescueAndRepairCountSavesAlike) {
    struct Case {
        const char* what;
        std::vector<std::string> saves;
        std::vector<int32_t> broken;  // blocks whose link is turned to system block 2
        const char* rescue;
        const char* repair;
    };
    const Case cases[] = {
        {"one of each",
         {"01-GZLE-gczelda_00.gci", "8P-GFZE-f_zero.dat_00.gci"},
         {5},
         "1 intact save, 1 damaged; 11 blocks in 1 chain",
         "Repair the card? 1 intact save is kept; 1 damaged save is dropped from the card: gczelda; 11 "
         "blocks"},
        {"two of each",
         {"01-GZLE-gczelda_00.gci", "8P-GFZE-f_zero.dat_00.gci", "01-GALE-SuperSmashBros0110290334_00.gci",
          "01-GF7E-starfox.dat_00.gci"},
         {5, 21},
         "2 intact saves, 2 damaged; 21 blocks in 2 chains",
         "Repair the card? 2 intact saves are kept; 2 damaged saves are dropped from the card: gczelda, "
         "SuperSmashBros0110290334; 21 blocks"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(Run({"format", P("card.raw"), "--force", "--yes"}).status, 0);
        std::vector<std::string> import = {"import", P("card.raw")};
        for (const std::string& save : c.saves) import.push_back(RealSave(save));
        ASSERT_EQ(Run(import).status, 0);
        EditFile(P("card.raw"), [&c](std::string& bytes) {
            for (int32_t t : {BAT_A_SECTOR, BAT_B_SECTOR}) {
                auto* table = reinterpret_cast<uint8_t*>(&bytes[static_cast<size_t>(t) * sector_size]);
                for (int32_t b : c.broken) PutBE16(table + 2 * b, 2);
                StoreTableChecksum(table);
            }
        });
        ProgramResult r = Run({"rescue", P("card.raw")});
        EXPECT_TRUE(Contains(r.out, c.rescue)) << r.out;
        r = Run({"repair", P("card.raw"), "--data-dir", P("data")});
        EXPECT_TRUE(Contains(r.err, c.repair)) << r.err;
    }
}
