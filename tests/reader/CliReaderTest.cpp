// SPDX-License-Identifier: GPL-3.0-or-later
// torvelin-cli on the simulated adapter (--reader-image): every change made through the reader
// leaves the medium byte-identical to the same change made on an image file directly.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>

#include "tests/support/Files.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempFolder.h"

namespace {
using Result = ProgramResult;

class CliReader : public ::testing::Test {
protected:
    Result Run(const std::vector<std::string>& args) { return RunProgram(TORVELIN_CLI, args, temp.Path()); }
    std::string P(const std::string& name) const { return (temp / name).string(); }
    // Two ".sav" files made from real saves.
    std::vector<std::string> Saves() {
        std::vector<std::string> out;
        for (const char* gci : {"01-D43E-ZELDA_00.gci", "01-G2ME-MetroidPrime2_00.gci"}) {
            std::string sav = P(std::string(gci) + ".sav");
            // ASSERT_EQ needs a function returning void, so a failed conversion is only recorded
            // here and its path is still returned; the import that uses it then fails.
            EXPECT_EQ(Run({"convert", std::string(TORVELIN_SHARED_DIR) + "/fixtures/real-saves/" + gci, sav,
                           "--yes"})
                          .status,
                      0);
            out.push_back(sav);
        }
        return out;
    }
    TempFolder temp;
};
}  // namespace

TEST_F(CliReader, ChangesThroughTheReaderMatchChangesOnTheImage) {
    // 8192000 bytes are 16000 blocks of 512, the size of the simulated adapter's medium.
    ASSERT_EQ(Run({"format", P("direct.raw"), "--size", "8192000"}).status, 0);
    // Copying gives both sides the same starting bytes, so a later difference must come from one
    // of the steps.
    std::filesystem::copy_file(P("direct.raw"), P("medium.raw"));
    auto saves = Saves();
    // The steps build on each other: each one starts from the card the step before it left. "@" at
    // index 1 stands for the card and is replaced for each of the two runs.
    std::vector<std::vector<std::string>> steps = {{"import", "@", saves[0], saves[1]},
                                                   {"delete", "@", "1"},
                                                   {"import", "@", saves[0]},
                                                   {"format", "@", "--yes"}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step[0]);
        std::vector<std::string> direct = step, viaReader = step;
        direct[1] = P("direct.raw");
        viaReader[1] = "--reader-image";
        // The option takes the card's path as its value, so {"delete", "@", "1"} becomes "delete
        // direct.raw 1" on one side and "delete --reader-image medium.raw 1" on the other.
        viaReader.insert(viaReader.begin() + 2, P("medium.raw"));
        Result a = Run(direct);
        Result b = Run(viaReader);
        ASSERT_EQ(a.status, 0) << a.err;
        ASSERT_EQ(b.status, 0) << b.err;
        // Progress goes to stderr, which leaves stdout to the command's own output, such as the
        // JSON compared below.
        EXPECT_NE(b.err.find("reading the card: 100%"), std::string::npos);
        EXPECT_EQ(ReadFileText(P("medium.raw")), ReadFileText(P("direct.raw")));
        Result listed = Run({"list", P("direct.raw"), "--json"});
        Result listedViaReader = Run({"list", "--reader-image", P("medium.raw"), "--json"});
        EXPECT_EQ(listedViaReader.out, listed.out);
    }
}

TEST_F(CliReader, ReaderCommandReportsTheAdapter) {
    ASSERT_EQ(Run({"format", P("medium.raw"), "--size", "8192000"}).status, 0);
    Result r = Run({"reader", "--reader-image", P("medium.raw"), "--json"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "{\"present\":true,\"usable\":true,\"block_size\":512,\"problem\":\"\"}\n");
    // No such adapter on the machine's own buses.
    Result absent = Run({"reader", "--usb-id", "46f4:0001", "--json"});
    EXPECT_EQ(absent.status, 1);
    // rfind with position 0 matches only at the start, so this is a prefix check that leaves the
    // rest of the object, such as the problem text, open.
    EXPECT_EQ(absent.out.rfind("{\"present\":false,\"usable\":false", 0), 0u) << absent.out;
    // An ID without its second half is a usage error, status 2, unlike the well-formed ID above
    // that finds no adapter and gives 1.
    EXPECT_EQ(Run({"reader", "--usb-id", "46f4"}).status, 2);
}

TEST_F(CliReader, DumpWritesTheCardAndNeverReplacesAFileUnasked) {
    ASSERT_EQ(Run({"format", P("medium.raw"), "--size", "8192000"}).status, 0);
    Result r = Run({"dump", P("dump.raw"), "--reader-image", P("medium.raw")});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string medium = ReadFileText(P("medium.raw")), dump = ReadFileText(P("dump.raw"));
    // The dump is larger than the medium: 8388608 bytes are 16384 blocks of 512, so 384 blocks
    // (196608 bytes) follow the 16000 that were read. The two checks below require the medium's
    // bytes first and nothing but zeros after them.
    ASSERT_EQ(dump.size(), 8388608u);
    EXPECT_EQ(dump.substr(0, medium.size()), medium);
    EXPECT_EQ(dump.find_first_not_of('\0', medium.size()), std::string::npos);
    EXPECT_EQ(Run({"list", P("dump.raw")}).status, 0);

    std::ofstream(P("keep.raw")) << "a backup";
    // Status 3 means the destination exists and --force was not given; the old content must
    // survive that refusal.
    EXPECT_EQ(Run({"dump", P("keep.raw"), "--reader-image", P("medium.raw")}).status, 3);
    EXPECT_EQ(ReadFileText(P("keep.raw")), "a backup");
    EXPECT_EQ(Run({"dump", P("keep.raw"), "--reader-image", P("medium.raw"), "--force"}).status, 0);
    EXPECT_EQ(ReadFileText(P("keep.raw")).size(), 8388608u);

    // An image too small to be the adapter's medium is refused, and nothing is written.
    std::ofstream(P("short.raw")) << std::string(4096, 'x');
    // The size is checked before the output is created, so a refused dump leaves no empty or
    // partial file behind.
    Result bad = Run({"dump", P("never.raw"), "--reader-image", P("short.raw")});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("4096 bytes"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(P("never.raw")));
}

// A whole card of another size standing in for the adapter is that card: listed with its own
// blocks, dumped at its own size, and never given a save past its end.
TEST_F(CliReader, ACardOfAnotherSizeOnTheReaderIsThatCard) {
    const std::string real = std::string(TORVELIN_SHARED_DIR) + "/fixtures/real-saves/";
    // Together the two saves need 15 + 57 = 72 blocks: too many for the 59-block card, which still
    // has room for the first alone, but few enough for the 2043-block one.
    const std::vector<std::string> saves = {real + "01-D43E-ZELDA_00.gci",  // 15 blocks
                                            real + "01-GAFE-DobutsunomoriP_MURA_00.gci"};  // 57
    struct Case {
        const char* blocks;
        // The whole file is five blocks of 8192 bytes larger than the usable count: (59 + 5) *
        // 8192 = 524288 and (2043 + 5) * 8192 = 16777216.
        uint64_t bytes;
        const char* total;
        bool secondFits;
    };
    for (const Case& c : {Case{"59", 524288, "of 59 blocks free", false},
                          Case{"2043", 16777216, "of 2043 blocks free", true}}) {
        SCOPED_TRACE(c.bytes);
        // Both rounds share the fixture's folder, so the card of the round before is removed
        // first.
        std::filesystem::remove(P("card.raw"));
        ASSERT_EQ(Run({"format", P("card.raw"), "--blocks", c.blocks}).status, 0);
        Result r = Run({"import", "--reader-image", P("card.raw"), saves[0], saves[1]});
        EXPECT_EQ(r.status == 0, c.secondFits) << r.out << r.err;
        // This also runs after the import that did not fit: a refused save must still leave a
        // consistent card.
        EXPECT_EQ(Run({"check", P("card.raw")}).status, 0);
        Result listed = Run({"list", "--reader-image", P("card.raw")});
        ASSERT_EQ(listed.status, 0) << listed.err;
        EXPECT_NE(listed.out.find(c.total), std::string::npos) << listed.out;
        EXPECT_EQ(listed.out.find("on the medium"), std::string::npos) << listed.out;
        // Without this the second round's dump would find the first round's file and be refused,
        // as no --force is given.
        std::filesystem::remove(P("dump.raw"));
        ASSERT_EQ(Run({"dump", P("dump.raw"), "--reader-image", P("card.raw")}).status, 0);
        EXPECT_EQ(std::filesystem::file_size(P("dump.raw")), c.bytes);
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing both files, which are up to
        // 16 MiB each.
        EXPECT_TRUE(ReadFileText(P("dump.raw")) == ReadFileText(P("card.raw")));
    }
}
