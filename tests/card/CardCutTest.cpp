// SPDX-License-Identifier: GPL-3.0-or-later
// The adapter may be pulled at any moment of a transfer. After a cut at any device block of an
// add, a delete or a format, the medium must open and show the state before or the state after.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "card/CardFile.h"
#include "card/CardFormat.h"
#include "card/CardImage.h"
#include "card/SystemFile.h"
#include "tests/card/CardTestSupport.h"
#include "tests/support/MessageRecorder.h"

namespace {
constexpr size_t kMediumBytes = static_cast<size_t>(medium_sector_count) * sector_size;

bool IsSystemKey(const std::string& key) {
    return key.rfind(SYSTEM_FILE_CODE, 0) == 0;
}

CardState Saves(const CardState& all) {
    CardState out;
    for (const auto& [k, v] : all)
        if (!IsSystemKey(k))
            out.emplace(k, v);
    return out;
}

struct Outcome {
    CardState saves;
    bool systemFile;
    size_t blocks;
};

class CardCutTest : public CardTest {
protected:
    // Runs op on a card opened from medium and written through a fake reader that loses power
    // at block cutAt (-1: never); then reads what the medium shows.
    Outcome Run(const std::vector<uint8_t>& medium, int64_t cutAt, const std::function<void()>& op) {
        FakeBlockDevice dev(medium);
        dev.powerCutAt = cutAt;
        EXPECT_TRUE(OpenCopy(medium).Ok());
        SetMediumSectors(mediumSectors);
        SetReader(&dev);
        SetWriteThrough(true);
        {
            MessageRecorder rec;
            op();
            if (cutAt >= 0 && dev.powerLost) {
                EXPECT_FALSE(rec.Texts().empty()) << "a failed write is shown";
            }
        }
        SetReader(nullptr);
        SetWriteThrough(false);
        const bool opens = OpenCopy(dev.medium).Ok();
        EXPECT_TRUE(opens) << "cut at block " << cutAt << " leaves a card that does not open";
        CardState all = opens ? ReadCardState() : CardState{};
        bool system = false;
        for (const auto& [k, v] : all) system |= IsSystemKey(k);
        return {Saves(all), system, dev.blocks.size()};
    }

    // The sectors the medium holds for the card store; fewer make a full card of little data.
    int32_t mediumSectors = medium_sector_count;

    // Cuts at every block of op and checks each outcome.
    void CutEverywhere(const std::vector<uint8_t>& medium, const std::function<void()>& op,
                       bool keepsSystemFile = true) {
        ASSERT_TRUE(OpenCopy(medium).Ok());
        CardState before = Saves(ReadCardState());
        Outcome uncut = Run(medium, -1, op);
        ASSERT_GT(uncut.blocks, 0u);
        ASSERT_NE(uncut.saves, before) << "the operation changes the card";
        for (size_t k = 0; k < uncut.blocks; ++k) {
            Outcome o = Run(medium, static_cast<int64_t>(k), op);
            bool ok = o.saves == before || o.saves == uncut.saves;
            ASSERT_TRUE(ok) << "cut at block " << k << " of " << uncut.blocks << ": " << o.saves.size()
                            << " saves, before " << before.size() << ", after " << uncut.saves.size();
            if (keepsSystemFile && uncut.systemFile && o.saves != before) {
                EXPECT_TRUE(o.systemFile) << "cut at block " << k;
            }
        }
    }

    // A card of ours on the adapter's medium, fragmented: seven real saves, two deleted again.
    static std::vector<uint8_t> OurMedium() {
        OpenFormatted();
        const auto& g = GciFixtures();
        for (int i : {0, 1, 10, 15, 16, 20, 25}) EXPECT_EQ(Add(g[i]), AddResult::Added);
        EXPECT_TRUE(DeleteCardFile(SlotOf(g[1].entry)));
        EXPECT_TRUE(DeleteCardFile(SlotOf(g[16].entry)));
        std::vector<uint8_t> m(CurrentCard().Bytes(), CurrentCard().Bytes() + kMediumBytes);
        CloseImage();
        return m;
    }

    // A card of another tool, counters about to wrap, files scattered, 1000-1023 free.
    static std::vector<uint8_t> ForeignMedium() {
        const auto& g = GciFixtures();
        std::vector<PlacedFile> files = {{g[12].entry, g[12].data, {900}, 3},
                                         {g[13].entry, g[13].data, {7, 400}, 0},
                                         {g[21].entry, g[21].data, {999, 20, 21, 5}, 8}};
        std::vector<uint8_t> img = BuildForeignCard(files, 0xFFFE, 0xFFFF, 0xFFFF, 0xFFFE);
        img.resize(kMediumBytes);
        return img;
    }
};

GciFile Changed(const GciFile& f, uint16_t sectors, uint8_t fill) {
    GciFile out = f;
    out.data.assign(static_cast<size_t>(sectors) * sector_size, fill);
    return out;
}
}  // namespace

TEST_F(CardCutTest, Add) {
    const GciFile& f = GciFixtures()[2];   // 1 sector
    const GciFile& g = GciFixtures()[11];  // 3 sectors
    for (const auto& medium : {OurMedium(), ForeignMedium()}) {
        CutEverywhere(medium, [&] {
            WriteSystemFileSector();
            Add(f);
        });
        CutEverywhere(medium, [&] {
            WriteSystemFileSector();
            Add(g);
        });
    }
}

TEST_F(CardCutTest, AddReplacingANamesake) {
    const GciFile& smaller = GciFixtures()[0];  // 15 sectors on our card
    const GciFile& larger = GciFixtures()[21];  // 4 sectors on the foreign card
    CutEverywhere(OurMedium(), [&] {
        WriteSystemFileSector();
        Add(Changed(smaller, 2, 0xC3));
    });
    CutEverywhere(ForeignMedium(), [&] { Add(Changed(larger, 6, 0x3C)); });
}

// Keeps the replaced save in memory, which outlives a cut as the data folder does.
struct MemoryKeeper : ReplacedSaveKeeper {
    bool Keep(const CardDirEntry&, const std::vector<uint8_t>& file) override {
        kept = file;
        return true;
    }
    void Release(const CardDirEntry&) override { released = true; }
    std::optional<std::vector<uint8_t>> kept;
    bool released = false;
};

TEST_F(CardCutTest, ReplaceWithoutRoomForBothKeepsTheOldSave) {
    // A card with two free sectors: the new 5-sector save fits only once its 4-sector namesake
    // is gone.
    const GciFile old = MadeUpSave("replaced", 4, 0x5A);
    const GciFile filler = MadeUpSave(
        "filler", static_cast<uint16_t>(medium_sector_count - first_data_sector - 1 - 4 - 2), 0x11);
    OpenFormatted();
    SetMediumSectors(medium_sector_count);
    ASSERT_EQ(Add(old), AddResult::Added);
    ASSERT_EQ(Add(filler), AddResult::Added);
    ASSERT_EQ(GetUsableFreeSectors(), 2);
    std::vector<uint8_t> medium(CurrentCard().Bytes(), CurrentCard().Bytes() + kMediumBytes);
    const CardState before = Saves(ReadCardState());
    const std::string key = KeyOf(old.entry);
    const GciFile newer = Changed(old, 5, 0xA5);

    MemoryKeeper keeper;
    auto replace = [&] {
        keeper = MemoryKeeper{};
        WriteSystemFileSector();
        AddCardFile(newer.entry, newer.data.data(), static_cast<uint32_t>(newer.data.size()), &keeper);
    };
    Outcome uncut = Run(medium, -1, replace);
    ASSERT_TRUE(keeper.kept.has_value()) << "the old save is kept before it leaves the card";
    EXPECT_TRUE(keeper.released) << "the copy goes once the new save is on the card";
    EXPECT_EQ(*keeper.kept, before.at(key));
    ASSERT_EQ(uncut.saves.at(key).size(), dir_entry_size + 5u * sector_size);
    CardState withoutOld = before;
    withoutOld.erase(key);
    for (size_t k = 0; k < uncut.blocks; ++k) {
        Outcome o = Run(medium, static_cast<int64_t>(k), replace);
        if (o.saves == before || o.saves == uncut.saves)
            continue;
        // Neither save on the card: the kept copy holds the old one, and is still there.
        ASSERT_EQ(o.saves, withoutOld) << "cut at block " << k << " of " << uncut.blocks;
        ASSERT_TRUE(keeper.kept.has_value()) << "cut at block " << k;
        EXPECT_EQ(*keeper.kept, before.at(key)) << "cut at block " << k;
        EXPECT_FALSE(keeper.released) << "cut at block " << k;
    }
}

TEST_F(CardCutTest, AReplaceWhoseOldSaveCannotBeKeptChangesNothing) {
    struct Refusing : ReplacedSaveKeeper {
        bool Keep(const CardDirEntry&, const std::vector<uint8_t>&) override { return false; }
        void Release(const CardDirEntry&) override {}
    } refusing;
    const GciFile old = MadeUpSave("replaced", 4, 0x5A);
    OpenFormatted();
    SetMediumSectors(medium_sector_count);
    ASSERT_EQ(Add(old), AddResult::Added);
    ASSERT_EQ(Add(MadeUpSave("filler", static_cast<uint16_t>(GetUsableFreeSectors() - 1), 0x11)),
              AddResult::Added);
    const CardState before = ReadCardState();
    const GciFile newer = Changed(old, 5, 0xA5);
    EXPECT_EQ(
        AddCardFile(newer.entry, newer.data.data(), static_cast<uint32_t>(newer.data.size()), &refusing),
        AddResult::Keep);
    EXPECT_EQ(ReadCardState(), before);
}

TEST_F(CardCutTest, Delete) {
    const auto& g = GciFixtures();
    CutEverywhere(OurMedium(), [&] {
        WriteSystemFileSector();
        DeleteCardFile(SlotOf(g[10].entry));
    });
    CutEverywhere(ForeignMedium(), [&] { DeleteCardFile(SlotOf(g[21].entry)); });
}

TEST_F(CardCutTest, Format) {
    auto formatCommand = [] {
        WriteSystemFileSector();
        FormatCard(0);
        WriteSystemFileSector();
    };
    for (const auto& medium : {OurMedium(), ForeignMedium()}) {
        // A cut once the old directory is gone may leave the card empty before its system file
        // is back; formatting again puts it back.
        CutEverywhere(medium, formatCommand, false);
    }
}

TEST_F(CardCutTest, AFailedAddLeavesMemoryAsTheMediumShowsIt) {
    std::vector<uint8_t> medium = OurMedium();
    const GciFile& f = GciFixtures()[5];
    // Fail at each command in turn; the image store must then agree with a fresh read.
    for (int64_t k = 0; k < 12; ++k) {
        FakeBlockDevice dev(medium);
        dev.failCommandAt = k;
        ASSERT_TRUE(OpenCopy(medium).Ok());
        SetMediumSectors(medium_sector_count);
        SetReader(&dev);
        SetWriteThrough(true);
        MessageRecorder rec;
        EXPECT_NE(Add(f), AddResult::Added) << k;
        CardState inMemory = Saves(ReadCardState());
        // A second add after the failure puts the medium and the store in step again.
        dev.failCommandAt = -1;
        ASSERT_EQ(Add(GciFixtures()[6]), AddResult::Added);
        CardState afterRetry = Saves(ReadCardState());
        SetReader(nullptr);
        ASSERT_TRUE(OpenCopy(dev.medium).Ok()) << k;
        EXPECT_EQ(Saves(ReadCardState()), afterRetry) << k;
        EXPECT_EQ(inMemory.count(KeyOf(f.entry)), 0u) << k;
    }
}
