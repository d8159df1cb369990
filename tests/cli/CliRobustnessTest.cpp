// SPDX-License-Identifier: GPL-3.0-or-later
// torvelin-cli on files the user protected, damaged or odd files, full disks and a second writer:
// each refused with a message that names the file and the cause, and nothing that was there lost.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

#include "card/CardImage.h"
#include "platform/Codepage.h"
#include "platform/FileLock.h"
#include "saves/SaveNode.h"
#include "tests/card/CardTestSupport.h"
#include "tests/support/Files.h"
#include "tests/support/RunProgram.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TempFolder.h"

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
        fs::remove(dir / name);
        EXPECT_EQ(Run({"format", P(name)}).status, 0);
        EXPECT_EQ(Run({"import", P(name), Sav(GciFixtures()[0], "first.sav")}).status, 0);
        return P(name);
    }

    TempFolder dir{"cli-robust"};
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
        // Through an image standing in for the reader, the adapter's write errors said it.
        {"import through a read-only image standing in for the reader",
         [](CliRobustness& t) {
             return std::vector<std::string>{"import", "--reader-image", t.P("card.raw"),
                                             t.Sav(GciFixtures()[1], "second.sav")};
         },
         "card.raw"},
        {"delete through a read-only image standing in for the reader",
         [](CliRobustness& t) {
             return std::vector<std::string>{"delete", "--reader-image", t.P("card.raw"), "1"};
         },
         "card.raw"},
        // These three asked first, and restore and repair kept the card's state in the history,
        // before the image was refused.
        {"format --yes of a read-only image",
         [](CliRobustness& t) {
             return std::vector<std::string>{"format", t.P("card.raw"), "--yes"};
         },
         "card.raw"},
        {"restore --yes onto a read-only image",
         [](CliRobustness& t) {
             fs::copy_file(t.dir / "card.raw", t.dir / "other.raw", fs::copy_options::overwrite_existing);
             return std::vector<std::string>{"restore", t.P("other.raw"), t.P("card.raw"), "--yes",
                                             "--data-dir", t.P("data")};
         },
         "card.raw"},
        {"repair --yes of a read-only image",
         [](CliRobustness& t) {
             std::vector<uint8_t> img = ReadFileBytes(t.dir / "card.raw");
             img[0x1FC] ^= 0x5A;  // the header's checksum
             std::ofstream(t.P("card.raw"), std::ios::binary | std::ios::trunc)
                 .write(reinterpret_cast<const char*>(img.data()), static_cast<std::streamsize>(img.size()));
             return std::vector<std::string>{"repair", t.P("card.raw"), "--yes", "--data-dir", t.P("data")};
         },
         "card.raw"},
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
        EXPECT_FALSE(Contains(r.err, "-> ")) << "asked before refusing: " << r.err;
        EXPECT_TRUE(ReadFileText(target) == before);
        EXPECT_EQ(ModeOf(target), 0444u);
        EXPECT_FALSE(fs::exists(dir / "data" / "history") && !fs::is_empty(dir / "data" / "history"))
            << "a state kept for a change that was refused";
        fs::remove(target);
    }
}

// A folder no file can be made in is named once, with the reason, before any save is written:
// export --all said "Failed to create the file" once for every save, naming none.
TEST_F(CliRobustness, ExportAllIntoAFolderThatCannotBeWrittenSaysSoOnce) {
    const std::string card = CardWithASave("card.raw");
    SmallDisk disk(1024);
    fs::path folder = dir / "locked";
    std::string reason = "Permission denied";
    if (disk.Mounted() &&
        ::mount(nullptr, disk.Path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0) {
        folder = disk.Path();
        reason = "Read-only file system";
    } else if (::geteuid() == 0) {
        GTEST_SKIP() << "root writes any folder, and no read-only disk can be mounted here";
    } else {
        fs::create_directory(folder);
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    }
    for (const char* format : {"sav", "gci"}) {
        SCOPED_TRACE(format);
        ProgramResult r = Run({"export", card, "--all", folder.string(), "--format", format});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_TRUE(Contains(r.err, folder.string() + ": " + reason + "; nothing was exported")) << r.err;
        EXPECT_FALSE(Contains(r.err, "Failed to create the file")) << r.err;
        EXPECT_TRUE(fs::is_empty(folder));
    }
    std::error_code ignored;
    fs::permissions(dir / "locked", fs::perms::owner_all, ignored);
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

// The same writers where no small disk can be mounted (without root): every write into one folder
// fails as on a full disk, through a library preloaded into the command.
TEST_F(CliRobustness, AFullDiskIsNamedAlsoWhereNoDiskCanBeMounted) {
    fs::create_directory(dir / "full");
    const std::string full = fs::canonical(dir / "full").string();
    const std::string image = full + "/card.raw";
    ASSERT_EQ(Run({"format", P("card.raw")}).status, 0);
    fs::copy_file(P("card.raw"), image);
    std::ofstream(P("big.bin"), std::ios::binary) << std::string(600 * 1024, '3');
    const std::string card = CardWithASave("source.raw");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string file;
    };
    const Case cases[] = {
        {"import into an image on a full disk", {"import", image, Sav(GciFixtures()[0], "first.sav")}, image},
        {"convert onto a full disk", {"convert", P("big.bin"), full + "/big.sav"}, full + "/big.sav"},
        {"export onto a full disk", {"export", card, "1", full + "/first.sav"}, full + "/first.sav"},
        {"export as a .gci onto a full disk",
         {"export", card, "1", full + "/first.gci", "--format", "gci"},
         full + "/first.gci"},
        {"art onto a full disk", {"art", card, "1", full}, full + "/banner.png"},
    };
    const char* asan = std::getenv("ASAN_OPTIONS");
    const auto runOnFullDisk = [&](const std::vector<std::string>& command) {
        std::vector<std::string> args = {
            std::string("LD_PRELOAD=") + TORVELIN_NOSPACE, "TORVELIN_TEST_FULL_DISK=" + full,
            // The sanitizers' runtime is not the first library when another one is preloaded.
            std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0",
            TORVELIN_CLI};
        args.insert(args.end(), command.begin(), command.end());
        return RunProgram("env", args, dir.Path());
    };
    const std::string before = ReadFileText(image);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramResult r = runOnFullDisk(c.args);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_TRUE(Contains(r.err, c.file + ": No space left on device")) << r.err;
        EXPECT_TRUE(ReadFileText(image) == before) << "the image is as it was";
        EXPECT_EQ(std::distance(fs::directory_iterator(full), fs::directory_iterator()), 1)
            << "no half file and no temporary file is left";
    }
    // A whole-card export there: the save fails once, is named once and is counted once (it was
    // counted again at the commit: "exported -1, skipped 0, failed 2").
    for (const char* format : {"sav", "gci"}) {
        SCOPED_TRACE(format);
        ProgramResult r = runOnFullDisk({"export", card, "--all", full, "--format", format});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_TRUE(Contains(r.out, "exported 0, skipped 0, failed 1")) << r.out;
        size_t named = 0;
        for (size_t at = r.err.find("No space left on device"); at != std::string::npos;
             at = r.err.find("No space left on device", at + 1))
            ++named;
        EXPECT_EQ(named, 1u) << r.err;
        EXPECT_EQ(std::distance(fs::directory_iterator(full), fs::directory_iterator()), 1) << r.err;
    }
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
        // Taken by its size, it went onto the card as a save one block bigger.
        {"with bytes beyond its blocks", [](std::vector<uint8_t>& b) { b.resize(b.size() + 10); },
         "it holds 10 bytes beyond the " + std::to_string(blocks) + " blocks its header declares"},
        {"with a block beyond its blocks", [](std::vector<uint8_t>& b) { b.resize(b.size() + 8192); },
         "it holds 8192 bytes beyond the " + std::to_string(blocks) + " blocks its header declares"},
        {"with the game code of an unused entry",
         [](std::vector<uint8_t>& b) { std::fill_n(b.begin() + 128 + CardDirEntry::GAME_CODE, 4, 0xFF); },
         "its directory entry marks an unused entry (game code FF FF FF FF)"},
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

        r = Run({"art", P("damaged.sav"), P("art")});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(Contains(r.err, expected)) << r.err << "\nexpected: " << expected;
    }
}

// Formatting a card that holds saves asks first; a format whose writes fail says so.
TEST_F(CliRobustness, FormatAsksBeforeErasingSavesAndReportsFailedWrites) {
    std::string card = CardWithASave("card.raw");
    std::string before = ReadFileText(card);
    ProgramResult r = Run({"format", card});
    EXPECT_EQ(r.status, 3);  // declined, as restore and repair are
    EXPECT_TRUE(Contains(r.err, "erases the 1 save on it. Format it?")) << r.err;
    EXPECT_TRUE(Contains(r.err, "--yes formats it and loses 1 save")) << r.err;
    EXPECT_TRUE(ReadFileText(card) == before);
    r = Run({"format", card, "--yes"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(
        Contains(Run({"list", card, "--json"}).out, "\"free_blocks\":" + std::to_string(1024 - 5 - 25)));
    // An empty card is formatted again without a question.
    r = Run({"format", card});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(Contains(r.err, "Format it?"));

    // A card that no longer opens (both block tables gone) still holds a save a rescue copies
    // off: it was formatted without a word.
    card = CardWithASave("card.raw");
    {
        std::fstream damage(card, std::ios::in | std::ios::out | std::ios::binary);
        damage.seekp(3 * 8192);
        const std::string zeros(2 * 8192, '\0');
        damage.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
    }
    before = ReadFileText(card);
    r = Run({"format", card});
    EXPECT_EQ(r.status, 3);
    EXPECT_TRUE(Contains(r.err, card + " does not open as a card, but a rescue finds 1 save on it (0 intact"))
        << r.err;
    EXPECT_TRUE(Contains(r.err, "--yes formats it and loses 1 save); export " + card + " --all DIR --rescue"))
        << r.err;
    EXPECT_TRUE(ReadFileText(card) == before);
    EXPECT_EQ(Run({"format", card, "--yes"}).status, 0);
    // Nor does a file of noise a card's size count as saves.
    std::string noise(8388608, '\0');
    uint32_t x = 7;
    for (char& c : noise) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
    std::ofstream(P("noise.raw"), std::ios::binary)
        .write(noise.data(), static_cast<std::streamsize>(noise.size()));
    r = Run({"format", P("noise.raw")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(Contains(r.err, "Format it?")) << r.err;

    // Through the adapter, on an image it cannot write.
    card = CardWithASave("medium.raw");
    ASSERT_EQ(Run({"format", P("medium.raw"), "--size", "8192000", "--force", "--yes"}).status, 0);
    ::chmod(P("medium.raw").c_str(), 0444);
    before = ReadFileText(P("medium.raw"));
    r = Run({"format", "--reader-image", P("medium.raw"), "--yes"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_FALSE(Contains(r.out, "formatted")) << r.out;
    EXPECT_TRUE(ReadFileText(P("medium.raw")) == before);
}

// A second writer waits briefly for the first, then stops naming the file and the other program.
TEST_F(CliRobustness, ASecondWriterOfAnImageStopsAndNamesTheOther) {
    std::string card = CardWithASave("card.raw");
    ASSERT_EQ(Run({"format", P("medium.raw"), "--size", "8192000"}).status, 0);
    const std::string sav = Sav(GciFixtures()[1], "second.sav");
    for (const std::string& image : {card, P("medium.raw")}) {
        SCOPED_TRACE(image);
        // Read before the lock is taken: closing another descriptor of the file would drop the
        // record that names this process.
        const std::string before = ReadFileText(image);
        platform::FileLock holder;
        std::string why;
        ASSERT_TRUE(holder.Lock(image, platform::FileLock::kWait, why)) << why;
        const std::string inUse =
            image + ": in use by another program (process " + std::to_string(::getpid()) + ")";
        // Through --reader-image the image does not open as the adapter: status 2.
        const std::pair<std::vector<std::string>, int> runs[] = {
            {{"import", image, sav}, 1},
            {{"delete", image, "1"}, 1},
            {{"import", "--reader-image", image, sav}, 2}};
        for (const auto& [args, status] : runs) {
            ProgramResult r = Run(args);
            EXPECT_EQ(r.status, status) << args[0];
            EXPECT_TRUE(Contains(r.err, inUse)) << r.err;
        }
        holder.Unlock();
        EXPECT_TRUE(ReadFileText(image) == before);
    }
    // Two imports started together: each waits its turn, and both saves are there.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        fs::remove(P("card.raw"));
        ASSERT_EQ(Run({"format", P("card.raw")}).status, 0);
        const std::string a = Sav(GciFixtures()[2], "a.sav"), b = Sav(GciFixtures()[3], "b.sav");
        const std::string cli = ShellQuote(TORVELIN_CLI);
        const std::string both = cli + " import " + ShellQuote(card) + " " + ShellQuote(a) + " & " + cli +
                                 " import " + ShellQuote(card) + " " + ShellQuote(b) + "; wait $!; wait";
        ProgramResult r = RunProgram("/bin/sh", {"-c", both}, dir.Path());
        EXPECT_EQ(r.status, 0) << r.err;
        r = Run({"list", card, "--json"});
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '{'), 1 + 3) << r.out;  // card, system file, 2 saves
        EXPECT_EQ(Run({"check", card}).status, 0);
    }
}

// Two exports of namesakes from two cards to one file at once: the name was free when each looked,
// so neither asked; the file made first stays whole and the other export fails naming it, never
// both "done" with one backup silently replaced.
TEST_F(CliRobustness, TwoExportsToOneNewFileNeverBothSucceed) {
    GciFile other = GciFixtures()[1];
    other.data[100] ^= 0xFF;
    for (const auto& [image, save] : {std::pair{"a.raw", GciFixtures()[1]}, std::pair{"b.raw", other}}) {
        ASSERT_EQ(Run({"format", P(image)}).status, 0);
        ASSERT_EQ(Run({"import", P(image), Sav(save, std::string(image) + ".sav")}).status, 0);
        ASSERT_EQ(Run({"export", P(image), "1", P(std::string(image) + ".gci"), "--format", "gci"}).status,
                  0);
    }
    const std::string fromA = ReadFileText(P("a.raw.gci")), fromB = ReadFileText(P("b.raw.gci"));
    ASSERT_NE(fromA, fromB);
    const std::string cli = ShellQuote(TORVELIN_CLI), out = ShellQuote(P("out.gci"));
    const std::string race = cli + " export " + ShellQuote(P("a.raw")) + " 1 " + out +
                             " --format gci & a=$!; " + cli + " export " + ShellQuote(P("b.raw")) + " 1 " +
                             out + " --format gci; b=$?; wait $a; echo $? $b";
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        fs::remove(P("out.gci"));
        ProgramResult r = RunProgram("/bin/sh", {"-c", race}, dir.Path());
        // The later one met the file while writing (1) or found it made and was asked (3, No).
        const std::string statuses = r.out.substr(r.out.size() >= 4 ? r.out.size() - 4 : 0);
        const bool aWon = statuses == "0 1\n" || statuses == "0 3\n";
        ASSERT_TRUE(aWon || statuses == "1 0\n" || statuses == "3 0\n") << r.out << r.err;
        EXPECT_TRUE(Contains(r.err, ": another program made this file meanwhile; its file is kept") ||
                    Contains(r.err, "out.gci already exists"))
            << r.err;
        EXPECT_EQ(ReadFileText(P("out.gci")), aWon ? fromA : fromB);
    }
}

// A FIFO, a folder, a link loop, an image of the wrong size and files bigger than any card: each
// refused by what it is, at once, before anything is read.
TEST_F(CliRobustness, FilesOfTheWrongKindOrSizeAreRefusedBeforeReading) {
    ::mkfifo(P("pipe").c_str(), 0644);
    fs::create_symlink(P("loop-b"), P("loop-a"));
    fs::create_symlink(P("loop-a"), P("loop-b"));
    std::ofstream(P("short.raw")) << "short";
    for (const char* name : {"huge.raw", "over4g.raw"}) std::ofstream(P(name)).close();
    fs::resize_file(P("huge.raw"), 2ull << 30);
    fs::resize_file(P("over4g.raw"), (4ull << 30) + 8192000);
    // A ".sav" bigger than any card, declaring one block: damaged by its size alone.
    std::string text = ReadFileText(Sav(GciFixtures()[0], "huge.sav"));
    text[128 + CardDirEntry::SECTOR_COUNT] = 1;
    text[128 + CardDirEntry::SECTOR_COUNT + 1] = 0;
    std::ofstream(P("huge.sav"), std::ios::binary | std::ios::trunc) << text;
    fs::resize_file(P("huge.sav"), (4ull << 30) + 192 + 8192);
    ASSERT_EQ(Run({"format", P("card.raw")}).status, 0);
    const std::string card = P("card.raw");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {{"list", P("pipe")}, 2, P("pipe") + ": not a regular file"},
        {{"list", "--reader-image", P("pipe")}, 2, P("pipe") + ": not a regular file or block device"},
        {{"dump", P("out.raw"), "--reader-image", P("pipe")}, 2, "not a regular file or block device"},
        {{"list", P("loop-a")}, 1, P("loop-a") + ": Too many levels of symbolic links"},
        {{"list", P("short.raw")}, 2, P("short.raw") + ": not a card image (5 bytes"},
        {{"list", P("huge.raw")}, 2, "not a card image (2147483648 bytes"},
        {{"list", P("over4g.raw")}, 2, "not a card image (4303159296 bytes"},
        {{"list", "--reader-image", P("huge.raw")}, 2, "the image file holds 2147483648 bytes"},
        {{"list", "--reader-image", P("over4g.raw")}, 2, "the image file holds 4303159296 bytes"},
        {{"import", card, P("huge.sav")},
         1,
         P("huge.sav") + " is damaged: it holds 4294967296 bytes beyond the 1 block its header declares"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        std::vector<std::string> args = {"60", TORVELIN_CLI};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ProgramResult r = RunProgram("timeout", args, dir.Path());
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
    }
}

// A file a command means to read but cannot is named with the reason, never as "no such file"
// when it is there.
TEST_F(CliRobustness, FilesThatCannotBeReadAreNamedWithTheReason) {
    fs::create_symlink(P("loop-b"), P("loop-a"));
    fs::create_symlink(P("loop-a"), P("loop-b"));
    fs::create_directory(P("folder.sav"));
    ::mkfifo(P("pipe.sav").c_str(), 0644);
    std::ofstream(P("locked.sav")) << "locked";
    fs::permissions(P("locked.sav"), fs::perms::none);
    ASSERT_EQ(Run({"format", P("card.raw")}).status, 0);
    // Root reads every file: the permission case runs as a user without privileges.
    std::vector<std::string> asUser;
    if (::geteuid() == 0)
        asUser = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    const std::vector<std::pair<std::string, std::string>> files = {
        {P("loop-a"), "Too many levels of symbolic links"},
        {P("missing.sav"), "no such file"},
        {P("folder.sav"), "not a regular file"},
        {P("pipe.sav"), "not a regular file"},
        {P("locked.sav"), "Permission denied"},
    };
    for (const auto& [file, why] : files) {
        const bool locked = why == "Permission denied";
        for (const std::vector<std::string>& command :
             {std::vector<std::string>{"sav-info", file}, std::vector<std::string>{"convert", file, P("out.sav")},
              std::vector<std::string>{"import", P("card.raw"), file}}) {
            if (locked && command[0] == "import")
                continue;  // the image is root's; sav-info and convert say it
            SCOPED_TRACE(command[0] + " " + file);
            std::vector<std::string> args = {"60"};
            if (locked)
                args.insert(args.end(), asUser.begin(), asUser.end());
            args.push_back(TORVELIN_CLI);
            args.insert(args.end(), command.begin(), command.end());
            ProgramResult r = RunProgram("timeout", args, dir.Path());
            EXPECT_EQ(r.status, 1) << r.err;
            EXPECT_EQ(r.err, file + ": " + why + "\n");
            EXPECT_FALSE(fs::exists(P("out.sav")));
        }
    }
}

// Control characters in names reach the terminal escaped; the JSON stays as it was.
TEST_F(CliRobustness, ControlCharactersInNamesAreEscapedInTextOutput) {
    GciFile save = MadeUpSave("EVIL\x1b]0;owned\x07\x1b[2J", 1, 0x44);
    ASSERT_EQ(Run({"format", P("card.raw")}).status, 0);
    std::string sav = Sav(save, "evil.sav");
    ASSERT_EQ(Run({"import", P("card.raw"), sav}).status, 0);
    fs::create_directories(dir / "data" / "Saves");
    fs::copy_file(sav, dir / "data" / "Saves" / "bell\x07\x1b[1mname\xc2\x9b.sav");
    struct Case {
        std::vector<std::string> args;
        std::string escaped;
    };
    const Case cases[] = {
        {{"list", P("card.raw")}, "EVIL\\x1b]0;owned\\x07\\x1b[2J"},
        {{"pc-list", "--data-dir", P("data")}, "bell\\x07\\x1b[1mname\\x9b.sav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        ProgramResult r = Run(c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(Contains(r.out, c.escaped)) << r.out;
        EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
        EXPECT_EQ(r.out.find('\x07'), std::string::npos);
        std::vector<std::string> json = c.args;
        json.push_back("--json");
        r = Run(json);
        EXPECT_TRUE(Contains(r.out, "\\u001b")) << r.out;
    }
}

// Every message that names a file, an image or a save escapes its control characters, in
// whichever stream it goes to.
TEST_F(CliRobustness, ControlCharactersInNamesAreEscapedInEveryMessage) {
    const std::string card = P("c\x1b[1m.raw");
    ASSERT_EQ(Run({"format", card}).status, 0);
    const std::string evil = Sav(MadeUpSave("EVIL\x1b]0;owned\x07\x1b[2J", 1, 0x44), "evil.sav");
    ASSERT_EQ(Run({"import", card, evil}).status, 0);
    std::ofstream(P("bad\x1b[31mred.sav")) << "not a save";
    struct Case {
        std::vector<std::string> args;
        std::string out, err;  // each part of its stream, escaped
    };
    const Case cases[] = {
        {{"import", card, P("bad\x1b[31mred.sav")}, "c\\x1b[1m.raw: added 0", "bad\\x1b[31mred.sav: skipped"},
        {{"sav-info", P("nope\x1b[2J.sav")}, "", "nope\\x1b[2J.sav: no such file"},
        {{"sav-info", evil}, "EVIL\\x1b]0;owned\\x07\\x1b[2J", ""},
        {{"convert", P("bad\x1b[31mred.sav"), P("cv\x1b[1m.sav")}, "cv\\x1b[1m.sav: written", ""},
        {{"export", card, "1", P("o\x1b[1m.sav")}, "o\\x1b[1m.sav", ""},
        {{"export", card, "--all", P("all\x1b[1m")}, "all\\x1b[1m/", ""},
        {{"art", card, "1", P("art\x1b[1m")}, "c\\x1b[1m.raw slot 1", ""},
        {{"delete", card, "0"}, "", "c\\x1b[1m.raw: slot 0 is the card's system file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        ProgramResult r = Run(c.args);
        EXPECT_TRUE(Contains(r.out, c.out)) << r.out;
        EXPECT_TRUE(Contains(r.err, c.err)) << r.err;
        for (const std::string* text : {&r.out, &r.err}) {
            EXPECT_EQ(text->find('\x1b'), std::string::npos) << *text;
            EXPECT_EQ(text->find('\x07'), std::string::npos) << *text;
        }
    }
}

// A Saves or history folder that is a file is named with the cause, not listed as empty.
TEST_F(CliRobustness, AFolderThatIsAFileIsNamedNotListedEmpty) {
    fs::create_directories(dir / "saves-file");
    std::ofstream(dir / "saves-file" / "Saves") << "hi";
    fs::create_directories(dir / "history-file");
    std::ofstream(dir / "history-file" / "history") << "x";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out, err;
    };
    const std::string saves = P("saves-file/Saves"), history = P("history-file/history");
    const Case cases[] = {
        {{"pc-list", "--data-dir", P("saves-file")}, 0, "", saves + " cannot be read: Not a directory"},
        {{"pc-list", "--data-dir", P("saves-file"), "--json"},
         0,
         "\"read_error\":\"" + saves + ": Not a directory\"",
         saves + " cannot be read: Not a directory"},
        {{"history", "--data-dir", P("history-file")}, 1, "", history + ": Not a directory\n"},
        {{"history", "--data-dir", P("history-file"), "--json"}, 1, "", history + ": Not a directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + (c.args.back() == "--json" ? " --json" : ""));
        ProgramResult r = Run(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_TRUE(Contains(r.out, c.out)) << r.out;
        EXPECT_TRUE(Contains(r.err, c.err)) << r.err;
    }
}

// A save in blocks the adapter's medium does not hold is marked in the listing and never backed
// up as zeros.
TEST_F(CliRobustness, SavesBeyondTheMediumAreMarkedAndNotCopiedOff) {
    const auto& g = GciFixtures();
    std::vector<PlacedFile> high = {{g[9].entry, g[9].data, {998, 999, 1000, 1001, 1002}, 0}};
    std::vector<uint8_t> image = BuildForeignCard(high);
    image.resize(8192000);
    std::ofstream(P("high.raw"), std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    ProgramResult r = Run({"list", P("high.raw")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, "[out of the adapter's reach: blocks past 999]")) << r.out;
    r = Run({"list", P("high.raw"), "--json"});
    EXPECT_TRUE(Contains(r.out, "\"beyond_medium\":true,\"system_file\":false")) << r.out;
    for (const auto& args : {std::vector<std::string>{"export", P("high.raw"), "0", P("high.sav")},
                             std::vector<std::string>{"export", P("high.raw"), "--all", P("out")}}) {
        SCOPED_TRACE(args[2]);
        r = Run(args);
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_TRUE(
            Contains(r.err, "lies partly in blocks 1000-1023, which the card reader's medium does not hold"))
            << r.err;
    }
    EXPECT_FALSE(fs::exists(P("high.sav")));
    EXPECT_TRUE(!fs::exists(P("out")) || fs::is_empty(P("out")));
}

// SIGTERM in the middle of import --convert leaves no temporary folder or file behind.
// Through the reader the saves added before the signal are on the card: the import says so as
// it ends, where it said nothing.
TEST_F(CliRobustness, ASignalDuringAConversionLeavesNoTemporaryFiles) {
    ASSERT_EQ(Run({"format", P("card.raw")}).status, 0);
    const std::string first = Sav(GciFixtures()[0], "first.sav");
    std::ofstream(P("big.bin")).close();
    fs::resize_file(P("big.bin"), 1ull << 30);
    fs::create_directories(dir / "tmp");
    struct Case {
        int signal;
        std::vector<std::string> args;
        std::string said;  // on stderr as it ends
    };
    const Case cases[] = {
        {SIGTERM, {"import", P("card.raw"), P("big.bin"), "--convert"}, ""},
        {SIGINT, {"import", P("card.raw"), P("big.bin"), "--convert"}, ""},
        {SIGTERM,
         {"import", "--reader-image", P("card.raw"), first, P("big.bin"), "--convert"},
         "the import was cut short; the files added before it stay on the card (" + first + ")\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1] + " " + std::to_string(c.signal));
        std::vector<char*> argv = {const_cast<char*>(TORVELIN_CLI)};
        for (const std::string& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::setenv("TMPDIR", (dir / "tmp").c_str(), 1);
            const int err = ::open(P("stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(err, STDERR_FILENO);
            ::execv(TORVELIN_CLI, argv.data());
            ::_exit(127);
        }
        // The conversion has begun once its scratch folder holds a file.
        auto converting = [&] {
            for (const auto& e : fs::directory_iterator(dir / "tmp"))
                if (!fs::is_empty(e.path()))
                    return true;
            return false;
        };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!converting() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        ASSERT_TRUE(converting());
        ::kill(child, c.signal);
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
        EXPECT_TRUE(fs::is_empty(dir / "tmp"));
        const std::string err = ReadFileText(P("stderr.txt"));
        EXPECT_EQ(Contains(err, "cut short"), !c.said.empty()) << err;
        if (!c.said.empty()) {
            EXPECT_TRUE(Contains(err, P("card.raw") + " (as the card reader): " + c.said)) << err;
        }
    }
    const char* name = reinterpret_cast<const char*>(GciFixtures()[0].entry.FileName());
    const std::string saveName(name, strnlen(name, CardDirEntry::FILE_NAME_LENGTH));
    EXPECT_TRUE(Contains(Run({"list", P("card.raw"), "--json"}).out, "\"file_name\":\"" + saveName + "\""));
}
