// SPDX-License-Identifier: GPL-3.0-or-later
// The one writer of whole files: what it refuses, what it keeps, and how it reports failures.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <optional>

#include "platform/AtomicFile.h"
#include "platform/Leftovers.h"
#include "platform/SignalNote.h"
#include "tests/saves/Unprivileged.h"
#include "tests/support/Files.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

const std::vector<uint8_t> kOld = {'o', 'l', 'd'};
const std::vector<uint8_t> kNew = {'n', 'e', 'w', '!'};

bool Write(const fs::path& dest, const std::vector<uint8_t>& bytes, std::string* error = nullptr) {
    return platform::WriteFileAtomically(dest, {std::span<const uint8_t>(bytes)}, error);
}

unsigned ModeOf(const fs::path& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

bool Contains(const std::string& s, const std::string& part) {
    return s.find(part) != std::string::npos;
}

// Nothing but the names the test made: no temporary file is ever left.
void ExpectNoTemporaryFiles(const TempFolder& dir) {
    for (const auto& name : dir.Listing()) EXPECT_FALSE(Contains(name, ".torvelin-")) << name;
}

}  // namespace

// Each destination is refused before anything is written; the message names it and says why.
TEST(AtomicFile, RefusesWhatTheUserCannotWriteAndChangesNothing) {
    struct Case {
        const char* what;
        std::function<fs::path(TempFolder&)> make;
        const char* message;
    };
    const Case cases[] = {
        {"a read-only file",
         [](TempFolder& d) {
             fs::path p = d.Write("image.raw", kOld);
             ::chmod(p.c_str(), 0444);
             return p;
         },
         "Permission denied"},
        {"a dangling symbolic link",
         [](TempFolder& d) {
             fs::create_symlink(d / "gone.raw", d / "link.raw");
             return d / "link.raw";
         },
         "the symbolic link points to a file that does not exist"},
        {"a symbolic-link loop",
         [](TempFolder& d) {
             fs::create_symlink(d / "b.raw", d / "a.raw");
             fs::create_symlink(d / "a.raw", d / "b.raw");
             return d / "a.raw";
         },
         "Too many levels of symbolic links"},
        {"a folder",
         [](TempFolder& d) {
             fs::create_directory(d / "folder.sav");
             return d / "folder.sav";
         },
         "not a regular file"},
        {"a FIFO",
         [](TempFolder& d) {
             ::mkfifo((d / "pipe.raw").c_str(), 0644);
             return d / "pipe.raw";
         },
         "not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder dir;
        fs::path dest = c.make(dir);
        auto before = dir.Listing();
        std::string error;
        EXPECT_FALSE(Write(dest, kNew, &error));
        EXPECT_TRUE(Contains(error, dest.string())) << error;
        EXPECT_TRUE(Contains(error, c.message)) << error;
        EXPECT_EQ(platform::WhyNotWritable(dest), error);
        EXPECT_EQ(dir.Listing(), before);
        std::error_code ec;
        if (fs::is_regular_file(dest, ec)) {
            EXPECT_EQ(ReadFileBytes(dest), kOld);
        }
    }
}

TEST(AtomicFile, AReadOnlyFolderIsNamed) {
    TempFolder dir;
    fs::create_directory(dir / "locked");
    ::chmod((dir / "locked").c_str(), 0755);
    fs::path dest = dir / "locked" / "new.sav";
    ::chmod((dir / "locked").c_str(), 0555);
    EXPECT_TRUE(AsUnprivilegedUser([&] {
        std::string error;
        return !Write(dest, kNew, &error) &&
               Contains(error, (dir / "locked").string() + ": Permission denied") &&
               platform::WhyNotWritable(dest) == error && !fs::exists(dest);
    }));
}

// What the user set up around a file is still there after it is rewritten.
TEST(AtomicFile, KeepsModeLinksAndHardLinks) {
    struct Case {
        const char* what;
        unsigned mode;
        int hardLinks;
        bool throughSymlink;
    };
    const Case cases[] = {
        {"a private file", 0600, 1, false},
        {"a group-readable file", 0640, 1, false},
        {"a world-readable file", 0644, 1, false},
        {"a file reached by a symbolic link", 0600, 1, true},
        {"a file with two hard links", 0640, 2, false},
        {"a file with three hard links, by a symbolic link", 0644, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder dir;
        fs::path file = dir.Write("card.raw", kOld);
        ::chmod(file.c_str(), c.mode);
        for (int i = 1; i < c.hardLinks; ++i) fs::create_hard_link(file, dir / ("other" + std::to_string(i)));
        fs::path dest = file;
        if (c.throughSymlink) {
            fs::create_symlink("card.raw", dir / "link.raw");
            dest = dir / "link.raw";
        }
        std::string error;
        ASSERT_TRUE(Write(dest, kNew, &error)) << error;
        EXPECT_EQ(ReadFileBytes(file), kNew);
        EXPECT_EQ(ModeOf(file), c.mode);
        EXPECT_EQ(fs::hard_link_count(file), uintmax_t(c.hardLinks));
        for (int i = 1; i < c.hardLinks; ++i)
            EXPECT_EQ(ReadFileBytes(dir / ("other" + std::to_string(i))), kNew);
        if (c.throughSymlink) {
            EXPECT_TRUE(fs::is_symlink(dest));
        }
        ExpectNoTemporaryFiles(dir);
    }
}

TEST(AtomicFile, ANewFileGetsTheUmasksModeAndUnwrittenDropsLeaveNothing) {
    TempFolder dir;
    mode_t old = ::umask(027);
    ASSERT_TRUE(Write(dir / "new.sav", kNew));
    ::umask(old);
    EXPECT_EQ(ModeOf(dir / "new.sav"), 0640u);
    {
        platform::AtomicFile dropped(dir / "new.sav");
        ASSERT_TRUE(dropped.IsOpen());
        ASSERT_TRUE(dropped.Write(kOld));
    }
    EXPECT_EQ(ReadFileBytes(dir / "new.sav"), kNew);
    ExpectNoTemporaryFiles(dir);
}

// A full disk fails the write with the system's text and the file's name, and keeps the old file.
TEST(AtomicFile, AFullDiskIsReportedAndKeepsTheOldFile) {
    SmallDisk disk(64);
    if (!disk.Mounted())
        GTEST_SKIP() << "no tmpfs can be mounted here";
    fs::path dest = disk / "card.raw";
    ASSERT_TRUE(Write(dest, kOld));
    std::vector<uint8_t> huge(256 * 1024, 0x5a);
    std::string error;
    EXPECT_FALSE(Write(dest, huge, &error));
    EXPECT_EQ(error, dest.string() + ": No space left on device");
    EXPECT_EQ(ReadFileBytes(dest), kOld);
    EXPECT_EQ(std::distance(fs::directory_iterator(disk.Path()), fs::directory_iterator()), 1);

    // In a batch (an export of many saves), a file that did not fit gives its room back at once:
    // the smaller files after it still fit.
    platform::AtomicFileBatch batch;
    EXPECT_FALSE(batch.Add(disk / "big.sav").Write(huge));
    EXPECT_TRUE(batch.Add(disk / "small.sav").Write(kNew));
    std::vector<bool> outcomes;
    EXPECT_FALSE(batch.Commit([&](const platform::AtomicFile&, bool ok) { outcomes.push_back(ok); }, error));
    EXPECT_EQ(outcomes, (std::vector<bool>{false, true}));
    EXPECT_EQ(ReadFileBytes(disk / "small.sav"), kNew);
    EXPECT_FALSE(fs::exists(disk / "big.sav"));
    EXPECT_EQ(std::distance(fs::directory_iterator(disk.Path()), fs::directory_iterator()),
              2);  // card.raw, small.sav
}

// A new file that another program made while ours was written (a second export into the same
// folder) is kept: ours fails naming it, alone and in a batch, and leaves no temporary file.
TEST(AtomicFile, AFileAnotherProgramMadeMeanwhileIsNotReplaced) {
    TempFolder dir;
    const fs::path lone = dir / "lone.sav";
    platform::AtomicFile file(lone);
    ASSERT_TRUE(file.IsOpen());
    ASSERT_TRUE(file.Write(kNew));
    dir.Write("lone.sav", kOld);
    EXPECT_FALSE(file.Commit());
    EXPECT_EQ(file.Error(),
              lone.string() +
                  ": another program made this file meanwhile; its file is kept, this one was not written");
    EXPECT_EQ(ReadFileBytes(lone), kOld);

    // A caller that found the name free and asked nothing: a file there by the time the write
    // begins is refused at once, alone and in a batch.
    for (const bool inBatch : {false, true}) {
        platform::AtomicFileBatch keeping;
        platform::AtomicFile alone(lone, nullptr, platform::OnExisting::Keep);
        platform::AtomicFile& kept = inBatch ? keeping.Add(lone, platform::OnExisting::Keep) : alone;
        EXPECT_FALSE(kept.IsOpen());
        EXPECT_EQ(kept.Error(), lone.string() +
                                    ": another program made this file meanwhile; its file is "
                                    "kept, this one was not written");
    }
    EXPECT_EQ(ReadFileBytes(lone), kOld);

    platform::AtomicFileBatch batch;
    for (const char* name : {"1.sav", "2.sav"}) ASSERT_TRUE(batch.Add(dir / name).Write(kNew));
    dir.Write("2.sav", kOld);
    std::vector<bool> outcomes;
    std::string error;
    EXPECT_FALSE(batch.Commit([&](const platform::AtomicFile&, bool ok) { outcomes.push_back(ok); }, error));
    EXPECT_EQ(outcomes, (std::vector<bool>{true, false}));
    EXPECT_EQ(ReadFileBytes(dir / "1.sav"), kNew);
    EXPECT_EQ(ReadFileBytes(dir / "2.sav"), kOld);
    ExpectNoTemporaryFiles(dir);
}

// Many files, one flush of their folder at the end.
TEST(AtomicFile, FolderSyncsFlushEachFolderOnce) {
    TempFolder dir;
    fs::create_directory(dir / "a");
    fs::create_directory(dir / "b");
    platform::FolderSyncs syncs;
    for (const char* name : {"a/1.sav", "a/2.sav", "b/3.sav"}) {
        std::string error;
        ASSERT_TRUE(
            platform::WriteFileAtomically(dir / name, {std::span<const uint8_t>(kNew)}, &error, &syncs))
            << error;
        EXPECT_EQ(ReadFileBytes(dir / name), kNew);
    }
    std::string error;
    EXPECT_TRUE(syncs.SyncAll(error)) << error;
    fs::remove_all(dir / "b");
    syncs.Add(dir / "b");
    EXPECT_FALSE(syncs.SyncAll(error));
    EXPECT_EQ(error, (dir / "b").string() + ": No such file or directory");
}

// A batch replaces nothing before its commit, then every file it could write; a refused one is
// reported in its place with its old content kept, and no temporary file is left.
TEST(AtomicFile, ABatchReplacesItsFilesOnlyAtTheCommit) {
    TempFolder dir;
    fs::path kept = dir.Write("1.sav", kOld);
    fs::path locked = dir.Write("2.sav", kOld);
    ::chmod(locked.c_str(), 0444);
    platform::AtomicFileBatch batch;
    for (const char* name : {"1.sav", "2.sav", "3.sav"}) {
        platform::AtomicFile& file = batch.Add(dir / name);
        if (file.IsOpen()) {
            EXPECT_TRUE(file.Write(kNew));
        }
    }
    EXPECT_EQ(batch.Size(), 3u);
    EXPECT_EQ(ReadFileBytes(kept), kOld);
    EXPECT_FALSE(fs::exists(dir / "3.sav"));

    std::vector<std::pair<std::string, bool>> outcomes;
    std::string error;
    EXPECT_FALSE(batch.Commit(
        [&](const platform::AtomicFile& f, bool ok) { outcomes.emplace_back(f.Target().filename(), ok); },
        error));
    using Outcomes = std::vector<std::pair<std::string, bool>>;
    EXPECT_EQ(outcomes, (Outcomes{{"1.sav", true}, {"2.sav", false}, {"3.sav", true}}));
    EXPECT_TRUE(error.empty()) << "the folder was flushed: " << error;
    EXPECT_EQ(ReadFileBytes(kept), kNew);
    EXPECT_EQ(ReadFileBytes(dir / "3.sav"), kNew);
    ::chmod(locked.c_str(), 0644);
    EXPECT_EQ(ReadFileBytes(locked), kOld);
    EXPECT_EQ(batch.Size(), 0u);
    ExpectNoTemporaryFiles(dir);
}

// A signal that ends the program removes the temporary files it had open.
TEST(AtomicFile, TemporaryFilesGoOnTheSignalsTheProgramHandles) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        TempFolder dir;
        fs::create_directory(dir / "scratch");
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            platform::RemoveLeftoversOnSignals();
            platform::AtomicFile file(dir / "card.raw");
            platform::Leftover scratch(dir / "scratch", platform::LeftoverKind::Folder);
            std::ofstream(dir / "scratch" / "converted.sav") << "x";
            file.Write(kNew);
            char c = 1;
            (void)!::write(ready[1], &c, 1);
            for (;;) ::pause();
        }
        char c;
        ASSERT_EQ(::read(ready[0], &c, 1), 1);
        ::close(ready[0]);
        ::close(ready[1]);
        EXPECT_EQ(dir.Listing().size(), 2u);  // the scratch folder and the temporary file
        ::kill(child, signal);
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal);
        EXPECT_TRUE(dir.Listing().empty());
    }
}

// The note held when a signal ends the command (a restore cut short) is printed on stderr; one
// that has gone is not, and the one held before it comes back.
TEST(SignalNote, IsPrintedWhenASignalEndsTheProgramWhileItIsHeld) {
    for (const bool released : {false, true}) {
        SCOPED_TRACE(released);
        int err[2], ready[2];
        ASSERT_EQ(::pipe(err), 0);
        ASSERT_EQ(::pipe(ready), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::dup2(err[1], STDERR_FILENO);
            platform::RemoveLeftoversOnSignals();
            platform::SignalNote outer("card.raw: the restore was cut short; run it again.\n");
            std::optional<platform::SignalNote> inner(std::in_place, "inner\n");
            if (released)
                inner.reset();
            char c = 1;
            (void)!::write(ready[1], &c, 1);
            for (;;) ::pause();
        }
        ::close(err[1]);
        char c;
        ASSERT_EQ(::read(ready[0], &c, 1), 1);
        ::kill(child, SIGTERM);
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
        std::string printed;
        char buffer[256];
        for (ssize_t n; (n = ::read(err[0], buffer, sizeof buffer)) > 0;) printed.append(buffer, size_t(n));
        EXPECT_EQ(printed, released ? "card.raw: the restore was cut short; run it again.\n" : "inner\n");
        for (int fd : {err[0], ready[0], ready[1]}) ::close(fd);
    }
}
