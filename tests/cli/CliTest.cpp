// SPDX-License-Identifier: GPL-3.0-or-later
// torvelin-cli end to end: the built program on image files in a fresh folder.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <span>

#include "card/CardImage.h"
#include "card/CardTexts.h"
#include "platform/Codepage.h"
#include "saves/SaveNode.h"
#include "tests/card/CardTestSupport.h"
#include "tests/support/Files.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempFolder.h"

namespace {
using Result = ProgramResult;

void WriteFile(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class CliTest : public ::testing::Test {
protected:
    Result Run(const std::vector<std::string>& args) { return RunProgram(TORVELIN_CLI, args, dir.Path()); }
    std::string P(const std::string& name) const { return (dir / name).string(); }

    // A ".sav" file of a real save.
    std::string Sav(const GciFile& f, const std::string& name) {
        std::vector<uint8_t> body(f.entry.bytes.begin(), f.entry.bytes.end());
        body.insert(body.end(), f.data.begin(), f.data.end());
        SaveNode node;
        EXPECT_TRUE(node.CreateSaveFile(body.data(), body.size(), dir / name, f.fileName, "from a test"));
        return P(name);
    }

    // Runs a command that must fail and leave the image as it was.
    Result FailsUnchanged(const std::string& image, const std::vector<std::string>& args, int status = 1) {
        std::string before = ReadFileText(image);
        Result r = Run(args);
        EXPECT_EQ(r.status, status) << r.err;
        EXPECT_FALSE(r.err.empty());
        EXPECT_TRUE(ReadFileText(image) == before) << "the image changed";
        return r;
    }

    // Commands that fail, each with its exit status and a word of why on stderr.
    struct FailureCase {
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    void ExpectFailures(std::span<const FailureCase> cases) {
        for (const FailureCase& c : cases) {
            Result r = Run(c.args);
            EXPECT_EQ(r.status, c.status) << c.args[0] << " " << c.args[1] << ": " << r.err;
            EXPECT_NE(r.err.find(c.message), std::string::npos)
                << c.args[0] << " " << c.args[1] << ": " << r.err;
        }
    }

    TempFolder dir{"cli"};
};

bool Contains(const std::string& s, const std::string& part) {
    return s.find(part) != std::string::npos;
}
}  // namespace

TEST_F(CliTest, FormatMakesImagesOfBothSizes) {
    Result r = Run({"format", P("whole.raw")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(std::filesystem::file_size(P("whole.raw")), 8388608u);
    r = Run({"format", P("medium.raw"), "--size", "8192000", "--encoding", "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(std::filesystem::file_size(P("medium.raw")), 8192000u);
    r = Run({"list", P("medium.raw"), "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(r.out,
                         "\"encoding\":1,\"directory_copy\":2,\"table_copy\":4,\"update_counter\":1,"
                         "\"free_blocks\":994,\"total_blocks\":1024,\"block_size\":8192"))
        << r.out;
    EXPECT_TRUE(Contains(r.out, "\"file_name\":\"TORVELIN.SYS\",\"first_sector\":999,\"blocks\":25"))
        << r.out;
    EXPECT_TRUE(Contains(r.out, "\"system_file\":true"));

    // A file that is not a card image is kept unless --force.
    WriteFile(P("notes.txt"), {'h', 'i'});
    r = FailsUnchanged(P("notes.txt"), {"format", P("notes.txt")}, 2);
    EXPECT_TRUE(Contains(r.err, "not a card image")) << r.err;
    ASSERT_EQ(Run({"format", P("notes.txt"), "--force"}).status, 0);
    EXPECT_EQ(std::filesystem::file_size(P("notes.txt")), 8388608u);
    FailsUnchanged(P("whole.raw"), {"format", P("whole.raw"), "--encoding", "2"}, 2);
}

TEST_F(CliTest, ImportListExportRoundTripOfRealSaves) {
    ASSERT_EQ(Run({"format", P("card.raw"), "--size", "8192000"}).status, 0);
    std::vector<std::string> args = {"import", P("card.raw")};
    const auto& g = GciFixtures();
    for (size_t i = 0; i < g.size(); ++i) args.push_back(Sav(g[i], "in" + std::to_string(i) + ".sav"));
    Result r = Run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    r = Run({"check", P("card.raw")});
    EXPECT_EQ(r.status, 0) << r.err;
    r = Run({"list", P("card.raw"), "--json"});
    ASSERT_EQ(r.status, 0);
    EXPECT_TRUE(Contains(r.out, "\"free_blocks\":" + std::to_string(994 - 285))) << r.out;
    EXPECT_TRUE(Contains(r.out, "\"game_code\":\"GZLE\",\"maker_code\":\"01\",\"file_name\":\"gczelda\""));

    r = Run({"export", P("card.raw"), "--all", P("out")});
    ASSERT_EQ(r.status, 0) << r.err;
    size_t exported = 0;
    for (const auto& f : g) {
        std::filesystem::path file = dir / "out" / WideToUtf8(ExtractedFileName(f.entry));
        if (!std::filesystem::exists(file))
            continue;  // saves without a first comment line are not listed
        ++exported;
        std::string text = ReadFileText(file);
        std::vector<uint8_t> bytes(text.begin(), text.end());
        ASSERT_EQ(bytes.size(), 192 + f.data.size()) << f.fileName;
        EXPECT_EQ(text.substr(0, 12), "KORALGC_SAVE");
        EXPECT_TRUE(std::equal(f.data.begin(), f.data.end(), bytes.begin() + 192)) << f.fileName;
        EXPECT_TRUE(std::equal(f.entry.bytes.begin(), f.entry.bytes.begin() + 54, bytes.begin() + 128))
            << f.fileName;
    }
    EXPECT_GE(exported, 25u);

    // One slot to a named file; a slot that does not exist fails.
    r = Run({"export", P("card.raw"), "3", P("three.sav")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_GT(std::filesystem::file_size(P("three.sav")), 192u);
    r = Run({"export", P("card.raw"), "99", P("none.sav")});
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(std::filesystem::exists(P("none.sav")));
    // An existing file is replaced only with --yes.
    r = Run({"export", P("card.raw"), "3", P("three.sav")});
    EXPECT_EQ(r.status, 3);  // declined: skipped by the answer, as import's namesake is
    EXPECT_TRUE(Contains(r.err, "already exists, do you want to overwrite it?")) << r.err;
    EXPECT_TRUE(Contains(r.err, P("three.sav") + ": not written (--yes replaces it)")) << r.err;
    EXPECT_EQ(Run({"export", P("card.raw"), "3", P("three.sav"), "--yes"}).status, 0);
}

// A whole-card export copies every save, also one whose first comment line is empty (the card
// browser does not list it): it used to be left out while the summary said nothing was skipped.
TEST_F(CliTest, ExportAllLeavesNoSaveBehindAlsoOneWithoutAComment) {
    GciFile blank = GciFixtures()[0];
    blank.entry.SetCommentOffset(0);
    std::fill(blank.data.begin(), blank.data.begin() + 64, 0);
    ASSERT_EQ(Run({"format", P("card.raw")}).status, 0);
    ASSERT_EQ(
        Run({"import", P("card.raw"), Sav(blank, "blank.sav"), Sav(GciFixtures()[1], "other.sav")}).status,
        0);
    for (bool rescue : {false, true}) {
        SCOPED_TRACE(rescue ? "--rescue" : "plain");
        const std::string out = rescue ? "rescued" : "out";
        std::vector<std::string> args = {"export", P("card.raw"), "--all", P(out)};
        if (rescue)
            args.push_back("--rescue");
        Result r = Run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(Contains(r.out, "exported 2, skipped 0, failed 0")) << r.out;
        const std::filesystem::path file = dir / out / WideToUtf8(ExtractedFileName(blank.entry));
        ASSERT_TRUE(std::filesystem::exists(file)) << r.out;
        const std::vector<uint8_t> bytes = ReadFileBytes(file);
        ASSERT_EQ(bytes.size(), 192 + blank.data.size());
        EXPECT_TRUE(std::equal(blank.data.begin(), blank.data.end(), bytes.begin() + 192));
    }
}

TEST_F(CliTest, ForeignFilesAndNamesakesNeedTheirFlags) {
    ASSERT_EQ(Run({"format", P("card.raw")}).status, 0);
    WriteFile(P("data.bin"), std::vector<uint8_t>(5000, 0x42));
    Result r = FailsUnchanged(P("card.raw"), {"import", P("card.raw"), P("data.bin")}, 3);
    EXPECT_TRUE(Contains(r.err, "This file is not in the GameCube save format.")) << r.err;
    r = Run({"import", P("card.raw"), P("data.bin"), "--convert"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = Run({"list", P("card.raw"), "--json"});
    EXPECT_TRUE(Contains(r.out, "\"game_code\":\"D3GC\",\"maker_code\":\"69\",\"file_name\":\"data.bin\""))
        << r.out;
    // Two foreign files of one name: the second is the first's namesake on the card, and no
    // question is asked about the command's own temporary copies.
    std::filesystem::create_directories(P("a"));
    std::filesystem::create_directories(P("b"));
    WriteFile(P("a/other.bin"), std::vector<uint8_t>(3000, 0x11));
    WriteFile(P("b/other.bin"), std::vector<uint8_t>(3000, 0x22));
    r = Run({"import", P("card.raw"), P("a/other.bin"), P("b/other.bin"), "--convert"});
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_FALSE(Contains(r.err, "do you want to overwrite it?")) << r.err;
    EXPECT_TRUE(Contains(r.err, "The save other.bin already exists, would you like to overwrite")) << r.err;

    std::string sav = Sav(GciFixtures()[4], "save.sav");
    ASSERT_EQ(Run({"import", P("card.raw"), sav}).status, 0);
    r = FailsUnchanged(P("card.raw"), {"import", P("card.raw"), sav}, 3);
    EXPECT_TRUE(Contains(r.err, "The save " + GciFixtures()[4].fileName +
                                    " already exists, would you like to overwrite the current entry?"))
        << r.err;
    EXPECT_EQ(Run({"import", P("card.raw"), sav, "--yes"}).status, 0);

    // The question names both saves as the window's does, its title without the comment's padding
    // ("Metroid Prime" and 19 blanks on the card).
    const std::string metroid =
        (std::filesystem::path(TORVELIN_SHARED_DIR) / "fixtures/real-saves/01-GM8E-MetroidPrime_A_00.gci")
            .string();
    ASSERT_EQ(Run({"import", P("card.raw"), metroid}).status, 0);
    r = FailsUnchanged(P("card.raw"), {"import", P("card.raw"), metroid}, 3);
    EXPECT_TRUE(Contains(r.err,
                         "The save Metroid Prime already exists, would you like to overwrite the current "
                         "entry?\n\nThe game's file: MetroidPrime A (GM8E01)\n"
                         "On the card: Metroid Prime - 1 block, saved 2003-08-03 09:18\n"
                         "Imported: Metroid Prime - 1 block, saved 2003-08-03 09:18, from "
                         "01-GM8E-MetroidPrime_A_00.gci\nSame blocks and date.\n"))
        << r.err;
}

// import --data-dir: the copy of the old save that a replace without room for both keeps goes into
// that data folder's Kept/, and the copies left behind there are the ones it tells of. Before,
// "unknown option", and the copies went into the default data folder only.
TEST_F(CliTest, ImportKeepsItsCopiesInTheDataFolderItIsGiven) {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const bool hadXdg = xdg != nullptr;
    const std::string previous = hadXdg ? xdg : "";
    setenv("XDG_DATA_HOME", P("xdg").c_str(), 1);
    std::filesystem::create_directories(P("data"));
    // One save of 30 blocks twice: a card of 59 has no room for both.
    std::vector<uint8_t> gci(64 + 30 * 8192, 0x5A);
    std::memcpy(gci.data(), "GXXE01", 6);
    std::memset(gci.data() + CardDirEntry::FILE_NAME, 0, 32);
    std::memcpy(gci.data() + CardDirEntry::FILE_NAME, "big", 3);
    gci[CardDirEntry::SECTOR_COUNT] = 0;
    gci[CardDirEntry::SECTOR_COUNT + 1] = 30;
    WriteFile(P("a.gci"), gci);
    ASSERT_EQ(Run({"format", P("card.raw"), "--blocks", "59"}).status, 0);
    ASSERT_EQ(Run({"import", P("card.raw"), P("a.gci")}).status, 0);
    Result r = Run({"import", P("card.raw"), P("a.gci"), "--yes", "--data-dir", P("data")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::is_directory(P("data/Kept")));
    EXPECT_FALSE(std::filesystem::exists(P("xdg/torvelin/Kept")));

    // A copy left behind in that Kept/ is told of there, and only there.
    Sav(GciFixtures()[4], "data/Kept/left.sav");
    r = Run({"import", P("card.raw"), P("a.gci"), "--data-dir", P("data")});
    EXPECT_TRUE(Contains(r.err, "a copy is kept in " + P("data/Kept/left.sav"))) << r.err;
    r = Run({"import", P("card.raw"), P("a.gci")});
    EXPECT_FALSE(Contains(r.err, "a copy is kept in")) << r.err;
    // A data folder that is a file is refused as every command refuses it.
    WriteFile(P("note"), {1});
    EXPECT_EQ(Run({"import", P("card.raw"), P("a.gci"), "--data-dir", P("note")}).status, 1);
    if (hadXdg)
        setenv("XDG_DATA_HOME", previous.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}

// A save that does not fit is refused, after the program's own text, with the numbers: what it
// needs and what is free, or the directory's limit. Only the texts were said.
TEST_F(CliTest, ASaveThatDoesNotFitIsRefusedWithTheNumbers) {
    ASSERT_EQ(Run({"format", P("small.raw"), "--blocks", "59"}).status, 0);
    ASSERT_EQ(Run({"import", P("small.raw"), Sav(MadeUpSave("big", 57, 1), "big.sav")}).status, 0);
    Result r =
        FailsUnchanged(P("small.raw"), {"import", P("small.raw"), Sav(MadeUpSave("six", 6, 2), "six.sav")});
    EXPECT_TRUE(Contains(r.err, "six.sav, not enough free space.\nneeds 6 blocks, 2 free\nAn error occured"))
        << r.err;
    r = FailsUnchanged(P("small.raw"),
                       {"import", P("small.raw"), Sav(MadeUpSave("big", 60, 3), "bigger.sav"), "--yes"});
    EXPECT_TRUE(
        Contains(r.err, "not enough free space.\nneeds 60 blocks, 2 free, and 57 of the save it replaces\n"))
        << r.err;

    ASSERT_EQ(Run({"format", P("many.raw"), "--blocks", "251"}).status, 0);
    std::vector<std::string> args = {"import", P("many.raw")};
    for (int i = 0; i <= 127; ++i) {
        const std::string name = "s" + std::to_string(i);
        args.push_back(Sav(MadeUpSave(name, 1, static_cast<uint8_t>(i)), name + ".sav"));
    }
    // The image is left as it was: the count is of the files this import added before it.
    r = FailsUnchanged(P("many.raw"), args);
    EXPECT_TRUE(Contains(r.err,
                         "s127.sav, too many files already exist.\nthe directory holds 127 files, its limit, "
                         "with the 127 files added before it\n"))
        << r.err;
}

TEST_F(CliTest, FailedCommandsLeaveTheImageAlone) {
    ASSERT_EQ(Run({"format", P("card.raw"), "--size", "8192000"}).status, 0);
    // Fill the card but for 10 blocks, then offer one save too many.
    GciFile big = MadeUpSave("BIG", 984, 0x11);
    ASSERT_EQ(Run({"import", P("card.raw"), Sav(big, "big.sav")}).status, 0);
    GciFile more = MadeUpSave("MORE", 11, 0x22);
    GciFile fits = MadeUpSave("FITS", 2, 0x33);
    Result r = FailsUnchanged(P("card.raw"),
                              {"import", P("card.raw"), Sav(fits, "fits.sav"), Sav(more, "more.sav")});
    EXPECT_TRUE(Contains(r.err, "Error - could not add the file more.sav, not enough free space.")) << r.err;
    EXPECT_TRUE(Contains(r.err, "An error occured transferring files, process aborted"));
    EXPECT_TRUE(Contains(r.err, P("card.raw") + ": none of the files was added, the card is as it was"))
        << r.err;

    // Through the reader each save is written as it is added: the one that fitted stays, and the
    // message says so instead of claiming nothing was written.
    r = Run({"import", "--reader-image", P("card.raw"), P("fits.sav"), P("more.sav")});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(Contains(r.err, "the files added before it stay on the card (" + P("fits.sav") + ")"))
        << r.err;
    EXPECT_TRUE(Contains(Run({"list", P("card.raw"), "--json"}).out, "\"file_name\":\"FITS\""));

    FailsUnchanged(P("card.raw"), {"import", P("card.raw"), P("missing.sav")});
    FailsUnchanged(P("card.raw"), {"delete", P("card.raw"), "1", "7"});
    r = FailsUnchanged(P("card.raw"), {"delete", P("card.raw"), "0"});
    EXPECT_TRUE(Contains(r.err, "system file"));
    FailsUnchanged(P("card.raw"), {"delete", P("card.raw"), "x"}, 2);
    FailsUnchanged(P("card.raw"), {"list", P("card.raw"), "--bogus"}, 2);
}

TEST_F(CliTest, DeleteSeveralSlots) {
    ASSERT_EQ(Run({"format", P("card.raw")}).status, 0);
    std::vector<std::string> args = {"import", P("card.raw")};
    for (int i = 0; i < 4; ++i)
        args.push_back(
            Sav(MadeUpSave("S" + std::to_string(i), 1, uint8_t(i)), "s" + std::to_string(i) + ".sav"));
    ASSERT_EQ(Run(args).status, 0);
    Result r = Run({"delete", P("card.raw"), "1", "3", "3"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = Run({"list", P("card.raw"), "--json"});
    EXPECT_FALSE(Contains(r.out, "\"file_name\":\"S0\""));
    EXPECT_TRUE(Contains(r.out, "\"file_name\":\"S1\""));
    EXPECT_FALSE(Contains(r.out, "\"file_name\":\"S2\""));
    EXPECT_TRUE(Contains(r.out, "\"file_name\":\"S3\""));
    EXPECT_EQ(Run({"check", P("card.raw")}).status, 0);
}

TEST_F(CliTest, ImagesOfOtherToolsAndBrokenImages) {
    const auto& g = GciFixtures();
    std::vector<PlacedFile> files = {
        {g[9].entry, g[9].data, {100, 101, 50, 51, 52}, 0},
        {g[14].entry, g[14].data, {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21}, 4}};
    std::vector<uint8_t> img = BuildForeignCard(files);
    WriteFile(P("foreign.raw"), img);
    Result r = Run({"list", P("foreign.raw")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, "starfox.dat")) << r.out;
    EXPECT_TRUE(Contains(r.out, "gczelda"));
    EXPECT_EQ(Run({"check", P("foreign.raw")}).status, 0);

    // Cut to the adapter's medium, and with a file in sectors it does not hold.
    std::vector<PlacedFile> high = {{g[9].entry, g[9].data, {998, 999, 1000, 1001, 1002}, 0}};
    std::vector<uint8_t> highImg = BuildForeignCard(high);
    highImg.resize(8192000);
    WriteFile(P("high.raw"), highImg);
    EXPECT_EQ(Run({"list", P("high.raw")}).status, 0);

    // Two chains through the same sector open, but are not sound.
    std::vector<PlacedFile> shared = {{g[12].entry, g[12].data, {30}, 0}, {g[2].entry, g[2].data, {30}, 1}};
    WriteFile(P("shared.raw"), BuildForeignCard(shared));
    img[sector_size + 10] ^= 1;
    img[2 * sector_size + 10] ^= 1;
    WriteFile(P("broken.raw"), img);
    WriteFile(P("short.raw"), std::vector<uint8_t>(1000));

    const FailureCase cases[] = {
        {{"check", P("high.raw")}, 1, "which the medium does not hold"},
        {{"check", P("shared.raw")}, 1, "share sector 30"},
        {{"list", P("broken.raw")}, 2, "does not open: neither directory copy is sound"},
        {{"check", P("broken.raw")}, 2, "does not open: neither directory copy is sound"},
        {{"list", P("short.raw")}, 2, "not a card image (1000 bytes"},
        {{"list", P("none.raw")}, 2, "no such file"},
    };
    ExpectFailures(cases);
}

TEST_F(CliTest, ConvertAndSavInfo) {
    WriteFile(P("notes.txt"), std::vector<uint8_t>(6080, 'n'));
    Result r = Run({"convert", P("notes.txt"), P("notes.sav")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(std::filesystem::file_size(P("notes.sav")), 16576u);
    r = Run({"convert", P("notes.txt"), P("notes.sav")});
    EXPECT_EQ(r.status, 3);
    EXPECT_TRUE(Contains(r.err, "notes.sav: not written (--yes replaces it)")) << r.err;
    EXPECT_TRUE(Contains(r.err, "already exists, do you want to overwrite it?")) << r.err;
    EXPECT_EQ(Run({"convert", P("notes.txt"), P("notes.sav"), "--yes"}).status, 0);
    EXPECT_EQ(Run({"convert", P("absent.txt"), P("x.sav")}).status, 1);

    r = Run({"sav-info", P("notes.sav"), "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, "\"version_0001\":true,\"long_name\":\"notes.txt\"")) << r.out;
    EXPECT_TRUE(Contains(r.out, "\"game_code\":\"D3GC\",\"maker_code\":\"69\""));
    EXPECT_TRUE(Contains(r.out, "\"blocks\":2"));
    r = Run({"sav-info", P("notes.txt")});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Contains(r.err, "not a \".sav\" file"));
}

TEST_F(CliTest, ArtAndListShowSavesAsTheirOwnersKnowThem) {
    ASSERT_EQ(Run({"format", P("card.raw")}).status, 0);
    std::map<std::string, const GciFile*> byName;
    for (const GciFile& f : GciFixtures()) byName[f.fileName] = &f;
    const GciFile& japanese = *byName.at("01-GAEJ-DobutsunomoriE_F_SAVE.gci");
    const GciFile& luigi = *byName.at("01-GLME-LUIGI_MANSION_SAVEDATA_v3_00.gci");
    std::string jsav = Sav(japanese, "j.sav"), lsav = Sav(luigi, "l.sav");
    ASSERT_EQ(Run({"import", P("card.raw"), jsav, lsav}).status, 0);

    // Slot 1 the Japanese save, slot 2 Luigi (slot 0 is the system file).
    Result r = Run({"list", P("card.raw"), "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(
        Contains(r.out,
                 "\"title\":\"どうぶつの森ｅ＋\",\"comment\":\"ファミコンのセーブデータ\","
                 "\"region\":\"Japan\",\"date\":\"2024-02-16T12:42:42Z\",\"permissions\":[\"public\"],"
                 "\"banner_format\":\"none\",\"icon_frames\":1"))
        << r.out;
    EXPECT_TRUE(Contains(r.out,
                         "\"region\":\"USA\",\"date\":\"2002-10-13T17:26:11Z\",\"permissions\":[\"public\"],"
                         "\"banner_format\":\"CI8\",\"icon_frames\":3"))
        << r.out;
    r = Run({"list", P("card.raw")});
    EXPECT_TRUE(Contains(r.out, "どうぶつの森ｅ＋ / ファミコンのセーブデータ")) << r.out;

    // Luigi: a CI8 banner and eight frames, five of them without pixels, played ping-pong.
    r = Run({"art", P("card.raw"), "2", P("luigi")});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* file : {"banner.png", "icon-0.png", "icon-3.png", "icon-7.png"})
        EXPECT_EQ(ReadFileText(dir / "luigi" / file).substr(0, 4), "\x89PNG") << file;
    EXPECT_FALSE(std::filesystem::exists(dir / "luigi" / "icon-1.png"));
    std::string json = ReadFileText(dir / "luigi" / "art.json");
    EXPECT_TRUE(Contains(json, "\"banner_format\":\"CI8\",\"banner\":\"banner.png\",\"ping_pong\":true"))
        << json;
    EXPECT_TRUE(Contains(json, "{\"format\":\"none\",\"file\":null,\"speed\":3,\"ticks\":12,\"ms\":200.0}"))
        << json;
    EXPECT_TRUE(Contains(json, "\"animation\":[{\"shows\":0,\"ms\":200.0},{\"shows\":3,\"ms\":200.0}"))
        << json;

    // The same from the ".sav" file; the Japanese save has no banner.
    r = Run({"art", jsav, P("japanese")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "japanese" / "banner.png"));
    EXPECT_TRUE(std::filesystem::exists(dir / "japanese" / "icon-0.png"));
    EXPECT_TRUE(Contains(ReadFileText(dir / "japanese" / "art.json"), "\"banner\":null")) << r.out;

    // Art the data does not hold, a file cut short, a missing slot and a file that is no save fail
    // and say why.
    GciFile past = luigi;
    past.data.resize(8192);
    past.entry.SetSectorCount(1);
    past.entry.SetIconOffset(8192 + 64);
    GciFile cut = luigi;
    cut.data.resize(4000);
    const FailureCase cases[] = {
        {{"art", Sav(past, "past.sav"), P("past")}, 1, "past the end of the save's data"},
        {{"art", Sav(cut, "cut.sav"), P("cut")},
         1,
         "is damaged: it holds 0 of the 3 blocks its header declares"},
        {{"art", P("card.raw"), "9", P("none")}, 1, "no slot 9"},
        {{"art", P("card.raw"), P("nothing")}, 1, "not a \".sav\" file"},
    };
    ExpectFailures(cases);
}
