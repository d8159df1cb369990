// SPDX-License-Identifier: GPL-3.0-or-later
// The card history: one state per change, the limits, and a full disk that fails nothing.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>

#include "card/CardRescue.h"
#include "history/CardHistory.h"
#include "history/HistoryKeeper.h"
#include "tests/card/CardTestSupport.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TempFolder.h"

namespace {
// A card image whose serial and contents a test chooses.
std::vector<uint8_t> Card(uint8_t serial, uint8_t contents) {
    std::vector<uint8_t> img(image_size, contents);
    std::memset(img.data(), serial, 12);
    return img;
}

class CardHistoryTest : public ::testing::Test {
protected:
    CardHistory Make(HistoryLimits limits = {}) {
        CardHistory h(CardHistory::FolderIn(dir.Path()), limits);
        h.SetClock([this] { return clock += 1000; });
        return h;
    }
    TempFolder dir{"history"};
    int64_t clock = 1'766'000'000'000;
};
}  // namespace

TEST_F(CardHistoryTest, ReadsOfTheSameCardKeepOneState) {
    CardHistory h = Make();
    std::string name;
    EXPECT_EQ(h.Keep(Card(1, 0x11), nullptr, &name), CardHistory::KeepResult::Kept);
    // Another card with the same bytes but for its serial is a state of its own.
    EXPECT_EQ(h.Keep(Card(2, 0x11)), CardHistory::KeepResult::Kept);
    std::vector<KeptState> states = h.List();
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states.back().name, name);
    EXPECT_EQ(states.back().serial, "010101010101010101010101");
    EXPECT_EQ(states.back().size, static_cast<uintmax_t>(image_size));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(CardHistory::Load(states.back(), bytes));
    EXPECT_TRUE(bytes == Card(1, 0x11));
    EXPECT_TRUE(h.Remove(name));
    EXPECT_FALSE(h.Find(name));
    EXPECT_FALSE(h.Remove(name));
}

// A state is kept once, whichever of the card's states holds its bytes already; the caller is
// told which one does.
TEST_F(CardHistoryTest, AStateTheHistoryHoldsIsNotKeptAgain) {
    CardHistory h = Make();
    std::string first, second;
    ASSERT_EQ(h.Keep(Card(1, 0x11), nullptr, &first), CardHistory::KeepResult::Kept);
    std::vector<uint8_t> late = Card(1, 0x11);
    late.back() = 0x12;  // alike in the system sectors, not beyond them
    struct Case {
        const char* what;
        std::vector<uint8_t> image;
        CardHistory::KeepResult result;
        const std::string* heldBy;  // null: a new state
    } cases[] = {
        {"different", Card(1, 0x22), CardHistory::KeepResult::Kept, nullptr},
        {"same as the newest", Card(1, 0x22), CardHistory::KeepResult::Unchanged, &second},
        {"same as an older one", Card(1, 0x11), CardHistory::KeepResult::Unchanged, &first},
        {"different past the system sectors only", late, CardHistory::KeepResult::Kept, nullptr},
    };
    size_t count = 1;
    for (const Case& c : cases) {
        std::string name = "none";
        EXPECT_EQ(h.Keep(c.image, nullptr, &name), c.result) << c.what;
        if (c.heldBy) {
            EXPECT_EQ(name, *c.heldBy) << c.what;
        } else {
            EXPECT_NE(name, first) << c.what;
            if (second.empty())
                second = name;
            ++count;
        }
        EXPECT_EQ(h.List().size(), count) << c.what;
    }
    // Kept states keep their names: scripts refer to them.
    EXPECT_TRUE(h.Find(first));
    EXPECT_TRUE(h.Find(second));
}

// A restore and its undo, again and again: no copies of the two states push out the older ones.
TEST_F(CardHistoryTest, ChangingBackAndForthKeepsTheOlderStates) {
    CardHistory h = Make({4, uintmax_t{1} << 30});
    for (uint8_t v = 1; v <= 4; ++v) ASSERT_EQ(h.Keep(Card(1, v)), CardHistory::KeepResult::Kept);
    for (int i = 0; i < 16; ++i) {
        ASSERT_EQ(h.Keep(Card(1, 3)), CardHistory::KeepResult::Unchanged);
        ASSERT_EQ(h.Keep(Card(1, 4)), CardHistory::KeepResult::Unchanged);
    }
    std::vector<KeptState> states = h.List();
    ASSERT_EQ(states.size(), 4u);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(CardHistory::Load(states.back(), bytes));
    EXPECT_EQ(bytes[100], 1);
}

// One of anything in the singular: "1 saves" read wrong.
TEST(CardHistorySummary, CountsOfOneAreSingular) {
    const struct {
        StateSummary summary;
        const char* text;
    } cases[] = {
        {{1, 0, 1, ""}, "1 save, 1 block free"},
        {{12, 1, 709, ""}, "12 saves (1 damaged), 709 blocks free"},
        {{0, 0, 0, ""}, "0 saves, 0 blocks free"},
    };
    for (const auto& c : cases) EXPECT_EQ(SummaryText(c.summary), c.text);
}

TEST_F(CardHistoryTest, TheOldestStatesGoFirstOverEitherLimit) {
    CardHistory h = Make({3, uintmax_t{5} * image_size});
    for (uint8_t v = 0; v < 5; ++v) ASSERT_EQ(h.Keep(Card(1, v)), CardHistory::KeepResult::Kept);
    std::vector<KeptState> states = h.List();
    ASSERT_EQ(states.size(), 3u);  // the newest three of card 1
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(CardHistory::Load(states.back(), bytes));
    EXPECT_EQ(bytes[100], 2);
    for (uint8_t v = 0; v < 3; ++v) ASSERT_EQ(h.Keep(Card(2, v)), CardHistory::KeepResult::Kept);
    // Six states of 8 MiB over a limit of five: the oldest in all, card 1's, goes.
    states = h.List();
    ASSERT_EQ(states.size(), 5u);
    EXPECT_EQ(states.back().serial, CardHistory::SerialOf(Card(1, 0)));
    ASSERT_TRUE(CardHistory::Load(states.back(), bytes));
    EXPECT_EQ(bytes[100], 3);
}

TEST_F(CardHistoryTest, AFullDiskIsReportedOnceAndFailsNothing) {
    SmallDisk disk(12 * 1024);  // room for one state, not for two
    if (!disk.Mounted())
        GTEST_SKIP() << "mounting a small disk needs root";
    CardHistory h(CardHistory::FolderIn(disk.Path()));
    std::atomic<int> reports{0};
    std::string text;
    {
        HistoryKeeper keeper(h, [&](const std::string& why) {
            ++reports;
            text = why;
        });
        keeper.KeepLater(Card(1, 1));
        keeper.WaitIdle();
        for (uint8_t v = 2; v < 5; ++v) keeper.KeepLater(Card(1, v));
        keeper.WaitIdle();
    }
    EXPECT_EQ(reports.load(), 1);
    EXPECT_NE(text.find("No space left on device"), std::string::npos) << text;
    ASSERT_EQ(h.List().size(), 1u);
}

// A history folder that cannot be made (a read-only data folder) is named with the system's
// reason, not as a state file that does not exist.
TEST_F(CardHistoryTest, AFolderThatCannotBeMadeIsNamedWithTheReason) {
    SmallDisk disk(64);
    std::filesystem::path data = dir / "data";
    std::filesystem::create_directory(data);
    std::string reason = "Permission denied";
    if (disk.Mounted() &&
        ::mount(nullptr, disk.Path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0) {
        data = disk.Path();
        reason = "Read-only file system";
    } else if (::geteuid() == 0) {
        GTEST_SKIP() << "root writes any folder, and no read-only disk can be mounted here";
    } else {
        std::filesystem::permissions(data,
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    }
    CardHistory h(CardHistory::FolderIn(data));
    std::string why;
    EXPECT_EQ(h.Keep(Card(1, 1), &why), CardHistory::KeepResult::Failed);
    EXPECT_EQ(why, CardHistory::FolderIn(data).string() + ": " + reason);
    std::filesystem::permissions(dir / "data", std::filesystem::perms::owner_all);
}

// A program killed while it wrote a state leaves its temporary file, 8 MiB that nothing lists.
// The next state kept removes it, and only such: not a write that may still be under way, of a
// process still running or recent, nor a file of another name.
TEST_F(CardHistoryTest, AStateWriteKilledPartWayGivesItsRoomBack) {
    const pid_t gone = ::fork();
    if (gone == 0)
        ::_exit(0);
    ASSERT_GT(gone, 0);
    ::waitpid(gone, nullptr, 0);
    const std::string dead = std::to_string(gone), alive = std::to_string(::getppid());
    const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    const auto recent = std::filesystem::file_time_type::clock::now() - std::chrono::minutes(1);
    struct Case {
        std::string name;
        std::filesystem::file_time_type written;
        bool removed;
    };
    const Case cases[] = {
        {".torvelin-" + dead + "-123456-0.tmp", old, true},
        {".torvelin-" + alive + "-123456-1.tmp", old, false},    // its writer may still run
        {".torvelin-" + dead + "-123456-2.tmp", recent, false},  // too recent to be sure
        {".torvelin-" + dead + "-12a456-3.tmp", old, false},     // not a name of ours
        {".torvelin-" + dead + "-123456-4.raw", old, false},
        {"notes-" + dead + ".tmp", old, false},
    };
    const std::filesystem::path folder = CardHistory::FolderIn(dir.Path());
    std::filesystem::create_directories(folder);
    for (const Case& c : cases) {
        std::ofstream(folder / c.name) << "part of a state";
        std::filesystem::last_write_time(folder / c.name, c.written);
    }
    CardHistory h = Make();
    ASSERT_EQ(h.Keep(Card(1, 1)), CardHistory::KeepResult::Kept);
    for (const Case& c : cases) EXPECT_EQ(!std::filesystem::exists(folder / c.name), c.removed) << c.name;
    EXPECT_EQ(h.List().size(), 1u);
}

TEST_F(CardHistoryTest, TheKeeperKeepsWhatIsQueuedBeforeItEnds) {
    CardHistory h = Make();
    {
        HistoryKeeper keeper(h, {});
        for (uint8_t v = 0; v < 3; ++v) keeper.KeepLater(Card(1, v));
    }
    EXPECT_EQ(h.List().size(), 3u);
}

TEST_F(CardHistoryTest, StatesOfEveryCardSizeLoadAsKeptAndOtherFilesAreRefusedByName) {
    CardHistory h = Make();
    for (int32_t sectors = min_sector_count; sectors <= max_sector_count; sectors *= 2) {
        std::vector<uint8_t> img(static_cast<size_t>(sectors) * sector_size,
                                 static_cast<uint8_t>(sectors >> 6));
        std::memset(img.data(), sectors >> 6, 12);
        std::string name;
        ASSERT_EQ(h.Keep(img, nullptr, &name), CardHistory::KeepResult::Kept) << sectors;
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(CardHistory::LoadAsKept(*h.Find(name), bytes)) << sectors;
        EXPECT_TRUE(bytes == img) << sectors;
        EXPECT_EQ(CardHistory::Load(*h.Find(name), bytes), sectors == sector_count) << sectors;
    }
    // A state cut short is no card: named, nothing handed back.
    KeptState cut = h.List().front();
    std::filesystem::resize_file(cut.path, cut.size - 1);
    std::vector<uint8_t> bytes(1, 0);
    std::string why;
    EXPECT_FALSE(CardHistory::LoadAsKept(cut, bytes, &why));
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(why, cut.path.string() + ": not a whole card image");
    // Nor is it listed as a sound state that restore would then refuse.
    StateSummary sum;
    why.clear();
    EXPECT_FALSE(CardHistory::Summarise(*h.Find(cut.name), sum, &why));
    EXPECT_EQ(why, cut.path.string() + ": not a whole card image");
}

TEST_F(CardHistoryTest, AStateIsSummarisedAsACardOfItsOwnSize) {
    // A save in the largest card's upper half, which the 8 MiB card does not have.
    SetMediumSectors(max_sector_count);
    OpenImage(NewCardImage(0, max_sector_count), max_sector_count);
    ASSERT_EQ(FormatCard(0), 1);
    GciFile below = MadeUpSave("below", 1100, 0x42);
    const GciFile& g = GciFixtures()[9];
    ASSERT_EQ(AddCardFile(below.entry, below.data.data(), static_cast<uint32_t>(below.data.size())), AddResult::Added);
    ASSERT_EQ(AddCardFile(g.entry, g.data.data(), static_cast<uint32_t>(g.data.size())), AddResult::Added);
    ASSERT_TRUE(DeleteCardFile(0));
    std::vector<uint8_t> img(CurrentCard().View().begin(), CurrentCard().View().end());
    CloseImage();
    SetMediumSectors(sector_count);
    ASSERT_EQ(img.size(), static_cast<size_t>(max_sector_count) * sector_size);
    ASSERT_GT(AnalyseCard(img).saves.at(0).sectors.front(), sector_count);

    std::string name;
    CardHistory h = Make();
    ASSERT_EQ(h.Keep(img, nullptr, &name), CardHistory::KeepResult::Kept);
    StateSummary sum;
    ASSERT_TRUE(CardHistory::Summarise(*h.Find(name), sum));
    EXPECT_EQ(sum.saves, 1);
    EXPECT_EQ(sum.damaged, 0);
    EXPECT_EQ(sum.freeBlocks, CardHistory::Summarise(img).freeBlocks);
}
