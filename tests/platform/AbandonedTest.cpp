// SPDX-License-Identifier: GPL-3.0-or-later
// What a killed run left is cleared by the next one: only what is both its writer's gone and old.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/Abandoned.h"
#include "platform/AtomicFile.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// The number of a process that ran and is gone.
pid_t GoneProcess() {
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

void Backdate(const fs::path& path) {
    const auto then = fs::file_time_type::clock::now() - std::chrono::hours(2);
    if (fs::is_directory(path))
        for (const auto& entry : fs::recursive_directory_iterator(path))
            fs::last_write_time(entry.path(), then);
    fs::last_write_time(path, then);
}

struct Writer {
    const char* what;
    pid_t writer;
    bool old;
    bool removed;
};

// Old and new, of gone and live writers; this test's own process counts as live.
std::vector<Writer> Cases() {
    const pid_t gone = GoneProcess();
    return {
        {"gone and old", gone, true, true},
        {"gone but recent", gone, false, false},
        {"live and old", ::getppid(), true, false},
        {"this process, old", ::getpid(), true, false},
    };
}

}  // namespace

// The first write into a folder removes the temporaries killed writes left there, and nothing else.
TEST(Abandoned, FirstWriteIntoAFolderRemovesAbandonedTemporaries) {
    TempFolder dir;
    const auto cases = Cases();
    std::vector<fs::path> made;
    for (size_t i = 0; i < cases.size(); ++i) {
        made.push_back(
            dir.Write(".torvelin-" + std::to_string(cases[i].writer) + "-12345-" + std::to_string(i) + ".tmp",
                      std::vector<uint8_t>(64, 0)));
        if (cases[i].old)
            Backdate(made.back());
    }
    const fs::path notOurs = dir.Write(".torvelin-notes.tmp", {1}), save = dir.Write("old.sav", {1});
    Backdate(notOurs);
    Backdate(save);

    ASSERT_TRUE(platform::WriteFileAtomically(dir / "new.sav", {std::span<const uint8_t>()}));

    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(!fs::exists(made[i]), cases[i].removed) << cases[i].what;
    EXPECT_TRUE(fs::exists(notOurs));
    EXPECT_TRUE(fs::exists(save));
}

// Making a scratch folder removes those of killed runs; a live run's, a recent one, one with a
// recent file in it and one of another name stay.
TEST(Abandoned, NewScratchFolderRemovesAbandonedOnes) {
    TempFolder parent;
    auto cases = Cases();
    const pid_t gone = cases.front().writer;
    std::vector<fs::path> made;
    for (size_t i = 0; i < cases.size(); ++i) {
        made.push_back(parent /
                       ("torvelin-cli-" + std::to_string(cases[i].writer) + "-abc00" + std::to_string(i)));
        fs::create_directory(made.back());
        std::ofstream(made.back() / "big.bin") << "part";
        if (cases[i].old)
            Backdate(made.back());
    }
    const fs::path busy = parent / ("torvelin-cli-" + std::to_string(gone) + "-busy00");
    fs::create_directories(busy / "inner");
    Backdate(busy);
    std::ofstream(busy / "inner" / "big.bin") << "being written";
    const fs::path unnamed = parent / "torvelin-cli-AbCdEf";
    fs::create_directory(unnamed);
    Backdate(unnamed);

    const fs::path fresh = platform::MakeScratchFolder(parent.Path(), "torvelin-cli");

    ASSERT_FALSE(fresh.empty());
    EXPECT_TRUE(fs::is_directory(fresh));
    EXPECT_NE(fresh.filename().string().find(std::to_string(::getpid())), std::string::npos);
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(!fs::exists(made[i]), cases[i].removed) << cases[i].what;
    EXPECT_TRUE(fs::exists(busy / "inner" / "big.bin"));
    EXPECT_TRUE(fs::exists(unnamed));
}
