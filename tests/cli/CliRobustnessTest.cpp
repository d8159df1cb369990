// torvelin-cli on files the user protected, damaged or odd files, full disks and a second writer:
// each refused with a message that names the file and the cause, and nothing that was there lost.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "card/CardImage.h"
#include "platform/Codepage.h"
#include "saves/SaveNode.h"
#include "tests/card/CardTestSupport.h"
#include "tests/card/TempDir.h"
#include "tests/support/Files.h"
#include "tests/support/RunProgram.h"
#include "tests/support/SmallDisk.h"

namespace fs = std::filesystem;

namespace {

bool Contains(const std::string& s, const std::string& part) {
    return s.find(part) != std::string::npos;
}

unsigned ModeOf(const fs::path& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class CliRobustness : public ::testing::Test {
public:
    ProgramResult Run(const std::vector<std::string>& args) {
        return RunProgram(TORVELIN_CLI, args, dir.Path());
    }
    std::string P(const std::string& name) const { return (dir / name).string(); }

    // A ".sav" file of a real save.
    std::string Sav(const GciFile& f, const std::string& name) {
        std::vector<uint8_t> body(f.entry.bytes.begin(), f.entry.bytes.end());
        body.insert(body.end(), f.data.begin(), f.data.end());
        SaveNode node;
        EXPECT_TRUE(node.CreateSaveFile(body.data(), body.size(), dir / name, f.fileName, "from a test"));
        return P(name);
    }

    // A formatted card image holding the first real save.
    std::string CardWithASave(const std::string& name) {
        EXPECT_EQ(Run({"format", P(name)}).status, 0);
        EXPECT_EQ(Run({"import", P(name), Sav(GciFixtures()[0], "first.sav")}).status, 0);
        return P(name);
    }

    TempDir dir{"cli-robust"};
};

}  // namespace

// A file the user cannot write is refused before anything is asked or changed.
TEST_F(CliRobustness, ReadOnlyFilesAreRefusedAndKept) {
    struct Case {
        const char* what;
        std::function<std::vector<std::string>(CliRobustness&)> args;
        std::string protectedFile;
    };
    const Case cases[] = {
        {"import into a read-only image",
         [](CliRobustness& t) {
             return std::vector<std::string>{"import", t.P("card.raw"),
                                             t.Sav(GciFixtures()[1], "second.sav")};
         },
         "card.raw"},
        {"delete from a read-only image",
         [](CliRobustness& t) {
             return std::vector<std::string>{"delete", t.P("card.raw"), "1"};
         },
         "card.raw"},
        {"export --yes over a read-only save",
         [](CliRobustness& t) {
             t.Sav(GciFixtures()[1], "kept.sav");
             return std::vector<std::string>{"export", t.P("card.raw"), "1", t.P("kept.sav"), "--yes"};
         },
         "kept.sav"},
        {"convert --yes over a read-only save",
         [](CliRobustness& t) {
             t.Sav(GciFixtures()[1], "kept.sav");
             std::ofstream(t.P("notes.txt")) << "notes";
             return std::vector<std::string>{"convert", t.P("notes.txt"), t.P("kept.sav"), "--yes"};
         },
         "kept.sav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CardWithASave("card.raw");
        std::vector<std::string> args = c.args(*this);
        fs::path target = dir / c.protectedFile;
        ::chmod(target.c_str(), 0444);
        std::string before = ReadFileText(target);
        ProgramResult r = Run(args);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_TRUE(Contains(r.err, target.string() + ": Permission denied")) << r.err;
        EXPECT_FALSE(Contains(r.err, "overwrite")) << "asked before refusing: " << r.err;
        EXPECT_TRUE(ReadFileText(target) == before);
        EXPECT_EQ(ModeOf(target), 0444u);
        fs::remove(target);
    }
}

// What the user set up around an image stays as it was after a change.
TEST_F(CliRobustness, ChangedImagesKeepModeLinksAndHardLinks) {
    struct Case {
        const char* what;
        unsigned mode;
        bool symlink;
        bool hardLink;
    };
    const Case cases[] = {
        {"a private image", 0600, false, false},
        {"an image reached by a symbolic link", 0640, true, false},
        {"an image with a second hard link", 0644, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path image = CardWithASave("card.raw");
        ::chmod(image.c_str(), c.mode);
        fs::path named = image;
        if (c.symlink) {
            fs::create_symlink("card.raw", dir / "link.raw");
            named = dir / "link.raw";
        }
        if (c.hardLink)
            fs::create_hard_link(image, dir / "backup.raw");
        ProgramResult r = Run({"import", named.string(), Sav(GciFixtures()[1], "second.sav")});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(ModeOf(image), c.mode);
        EXPECT_EQ(fs::is_symlink(named), c.symlink);
        r = Run({"list", image.string(), "--json"});
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '{'), 3 + 1) << r.out;  // card, system file, 2 saves
        if (c.hardLink) {
            EXPECT_EQ(fs::hard_link_count(image), 2u);
            EXPECT_TRUE(ReadFileText(dir / "backup.raw") == ReadFileText(image));
        }
        for (const char* name : {"card.raw", "link.raw", "backup.raw"}) fs::remove(dir / name);
    }
}

// A full disk: the command fails, says so with the system's words and the file, and keeps the old file.
TEST_F(CliRobustness, AFullDiskIsNamedByEveryWriter) {
    SmallDisk disk(8 * 1024 + 64);
    if (!disk.Mounted())
        GTEST_SKIP() << "no tmpfs can be mounted here";
    std::string image = (disk / "card.raw").string();
    ASSERT_EQ(Run({"format", image}).status, 0);
    std::vector<uint8_t> big(600 * 1024, 0x33);
    std::ofstream(P("big.bin"), std::ios::binary)
        .write(reinterpret_cast<const char*>(big.data()), big.size());
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string file;
    };
    const Case cases[] = {
        {"import into an image on a full disk", {"import", image, Sav(GciFixtures()[0], "first.sav")}, image},
        {"convert onto a full disk",
         {"convert", P("big.bin"), (disk / "big.sav").string()},
         (disk / "big.sav").string()},
    };
    std::string before = ReadFileText(image);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramResult r = Run(c.args);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_TRUE(Contains(r.err, c.file + ": No space left on device")) << r.err;
        EXPECT_TRUE(ReadFileText(image) == before);
        EXPECT_FALSE(fs::exists(disk / "big.sav"));
    }

    // A save exported to a disk with room for less than one block.
    SmallDisk tiny(4);
    ASSERT_TRUE(tiny.Mounted());
    std::string card = CardWithASave("source.raw");
    ProgramResult r = Run({"export", card, "1", (tiny / "first.sav").string()});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(Contains(r.err, (tiny / "first.sav").string() + ": No space left on device")) << r.err;
    EXPECT_TRUE(fs::is_empty(tiny.Path()));
}

// A ".sav" cut short or with an impossible block count is refused before any question, and the
// good namesake on the card stays.
TEST_F(CliRobustness, DamagedSaveFilesAreRefusedBeforeAnyQuestion) {
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
        std::string message;
    };
    const GciFile& save = GciFixtures()[0];
    const uint16_t blocks = uint16_t(save.data.size() / 8192);
    ASSERT_GE(blocks, 1);
    const auto setCount = [](std::vector<uint8_t>& bytes, uint16_t count) {
        bytes[128 + CardDirEntry::SECTOR_COUNT] = uint8_t(count);
        bytes[128 + CardDirEntry::SECTOR_COUNT + 1] = uint8_t(count >> 8);
    };
    const Case cases[] = {
        {"cut inside its last block", [](std::vector<uint8_t>& b) { b.resize(b.size() - 100); },
         "it holds " + std::to_string(blocks - 1) + " of the " + std::to_string(blocks) +
             " blocks its header declares"},
        {"cut right after its entry", [](std::vector<uint8_t>& b) { b.resize(192 + 10); },
         "it holds 0 of the " + std::to_string(blocks) + " blocks its header declares"},
        {"declaring more blocks than it holds",
         [&](std::vector<uint8_t>& b) { setCount(b, uint16_t(blocks + 1)); },
         "it holds " + std::to_string(blocks) + " of the " + std::to_string(blocks + 1) +
             " blocks its header declares"},
        {"declaring no block", [&](std::vector<uint8_t>& b) { setCount(b, 0); },
         "its header declares 0 blocks, and a save has from 1 to 2043"},
        {"declaring more blocks than any card holds", [&](std::vector<uint8_t>& b) { setCount(b, 3000); },
         "its header declares 3000 blocks, and a save has from 1 to 2043"},
    };
    std::string card = CardWithASave("card.raw");
    const std::string before = ReadFileText(card);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = ReadFileText(Sav(save, "damaged.sav"));
        std::vector<uint8_t> bytes(text.begin(), text.end());
        c.damage(bytes);
        std::ofstream(P("damaged.sav"), std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        const std::string expected = "the file " + P("damaged.sav") + " is damaged: " + c.message;

        ProgramResult r = Run({"import", card, P("damaged.sav"), "--yes"});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(Contains(r.err, expected)) << r.err << "\nexpected: " << expected;
        EXPECT_FALSE(Contains(r.err, "overwrite")) << r.err;
        EXPECT_TRUE(ReadFileText(card) == before);

        r = Run({"sav-info", P("damaged.sav"), "--json"});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(Contains(r.err, expected)) << r.err << "\nexpected: " << expected;
        EXPECT_TRUE(Contains(r.out, "\"valid\":false,\"damaged\":true")) << r.out;
    }
}
