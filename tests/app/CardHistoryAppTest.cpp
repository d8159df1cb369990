// SPDX-License-Identifier: GPL-3.0-or-later
// The card history in the program: each card read is kept, and a card that does not open can be
// listed read-only in rescue mode and repaired from there.
#include <gtest/gtest.h>

#include "ProgramWorld.h"
#include "history/CardHistory.h"

namespace {
class CardHistoryAppTest : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_TRUE(world.WaitIdle()); }
    size_t KeptStates() { return CardHistory(CardHistory::FolderIn(g_appFolder)).List().size(); }
    ProgramWorld world;
};

constexpr int kRepairCard = 32798;
}  // namespace

TEST_F(CardHistoryAppTest, EachReadOfACardIsKeptOnceAndAChangeAddsAState) {
    auto medium = CardMedium({{"GAAE01", "one", "One", "", 1}, {"GBBE01", "two", "Two", "", 2}});
    world.PlugIn(medium);
    EXPECT_TRUE(WaitUntil([&] { return KeptStates() == 1; }));
    EXPECT_EQ(world.ReadBack(), QStringList({"One", "Two"}));
    // Read again, the same bytes: still one state.
    std::string kept;
    ASSERT_TRUE(world.card->History().KeepNow(kept));
    EXPECT_TRUE(kept.empty());
    EXPECT_EQ(KeptStates(), 1u);
}

TEST_F(CardHistoryAppTest, ADamagedCardOpensInRescueModeWritesNothingAndCanBeRepaired) {
    auto medium = CardMedium({{"GAAE01", "one", "One", "", 1}, {"GBBE01", "two", "Two", "", 2}});
    // The two-block save's chain, in both tables, runs into a system block.
    std::vector<uint8_t> img(image_size, 0);
    std::copy(medium.begin(), medium.end(), img.begin());
    RescueReport before = AnalyseCard(img, medium_sector_count);
    const RescuedSave* two = nullptr;
    for (const RescuedSave& s : before.saves)
        if (s.entry.SectorCount() == 2)
            two = &s;
    ASSERT_NE(two, nullptr);
    for (int32_t t : {BAT_A_SECTOR, BAT_B_SECTOR}) {
        uint8_t* table = &medium[static_cast<size_t>(t) * sector_size];
        PutBE16(table + 2 * two->sectors[0], 2);
        StoreTableChecksum(table);
    }
    world.messages.Answer({IDYES});
    world.PlugIn(medium);
    ASSERT_EQ(world.messages.Texts().size(), 2u);
    EXPECT_EQ(ChildLabels(world.CardRoot()),
              QStringList({"One", "Two (damaged: its chain runs into system block 2)"}));
    EXPECT_TRUE(world.card->RescueMode());
    EXPECT_EQ(world.adapter->BlocksWritten(), 0u) << "nothing written in rescue mode";
    EXPECT_TRUE(WaitUntil([&] { return KeptStates() == 1; }));

    // A No to the repair's question writes nothing; a Yes repairs.
    world.messages.Clear();
    world.messages.Answer({IDNO});
    world.card->OnMenuCommand(kRepairCard);
    EXPECT_EQ(world.adapter->BlocksWritten(), 0u);
    world.messages.Clear();
    world.messages.Answer({IDYES});
    world.card->OnMenuCommand(kRepairCard);
    ASSERT_EQ(world.messages.Texts().size(), 1u);
    EXPECT_NE(world.messages.Texts()[0].find(L"Repair the card? 1 intact saves are kept"),
              std::wstring::npos);
    EXPECT_FALSE(world.card->RescueMode());
    EXPECT_EQ(ChildLabels(world.CardRoot()), QStringList({"One"}));
    EXPECT_EQ(world.ReadBack(), QStringList({"One"}));
}
