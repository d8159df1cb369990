// SPDX-License-Identifier: GPL-3.0-or-later
// Which copy of the directory and of the table is current must not depend on who reads the card:
// we order counters by serial-number arithmetic, the console and other tools read them as signed
// 16-bit numbers, and both must take the same copy whatever the counters, across 0x7FFF -> 0x8000
// and across the wrap 0xFFFF -> 0x0000, also after a cut at any block.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "card/CardFile.h"
#include "card/CardImage.h"
#include "card/CardSectors.h"
#include "tests/card/CardTestSupport.h"
#include "tests/support/MessageRecorder.h"

namespace {
constexpr size_t kMediumBytes = static_cast<size_t>(medium_sector_count) * sector_size;

const uint8_t* SectorOf(const std::vector<uint8_t>& medium, uint32_t sector) {
    return medium.data() + static_cast<size_t>(sector) * sector_size;
}

// The copy a reader takes: the newer sound one by its rule, else the other when it is sound.
uint32_t Pick(const std::vector<uint8_t>& medium, uint32_t a, uint32_t b, bool signedRule) {
    auto counter = [&](uint32_t copy) {
        return copy <= DIR_B_SECTOR ? ConstDirectoryView(SectorOf(medium, copy)).Counter()
                                    : ConstTableView(SectorOf(medium, copy)).Counter();
    };
    auto sound = [&](uint32_t copy) {
        return copy <= DIR_B_SECTOR ? DirectorySound(SectorOf(medium, copy))
                                    : TableSound(SectorOf(medium, copy));
    };
    uint16_t ca = counter(a), cb = counter(b);
    bool aNewer = signedRule ? static_cast<int16_t>(ca) > static_cast<int16_t>(cb) : CounterNewer(ca, cb);
    uint32_t candidate = aNewer ? a : b, other = aNewer ? b : a;
    return sound(candidate) ? candidate : sound(other) ? other : 0;
}

// A copy's contents without its counter and checksums.
std::vector<uint8_t> Contents(const std::vector<uint8_t>& medium, uint32_t copy) {
    const uint8_t* s = SectorOf(medium, copy);
    if (copy <= DIR_B_SECTOR)
        return {s, s + DIR_COUNTER};
    return {s + BAT_FREE, s + sector_size};
}

struct Picks {
    uint32_t dirOurs, dirSigned, batOurs, batSigned;
};
Picks PicksOf(const std::vector<uint8_t>& medium) {
    return {Pick(medium, DIR_A_SECTOR, DIR_B_SECTOR, false), Pick(medium, DIR_A_SECTOR, DIR_B_SECTOR, true),
            Pick(medium, BAT_A_SECTOR, BAT_B_SECTOR, false), Pick(medium, BAT_A_SECTOR, BAT_B_SECTOR, true)};
}

uint16_t HighestCounter(const std::vector<uint8_t>& medium) {
    uint16_t high = 0;
    for (uint32_t copy : {DIR_A_SECTOR, DIR_B_SECTOR})
        high = std::max(high, ConstDirectoryView(SectorOf(medium, copy)).Counter());
    for (uint32_t copy : {BAT_A_SECTOR, BAT_B_SECTOR})
        high = std::max(high, ConstTableView(SectorOf(medium, copy)).Counter());
    return high;
}

class CardCounterTest : public CardTest {
protected:
    // A card of another tool whose current copies carry counter start, the others start - 1.
    static std::vector<uint8_t> CardAt(uint16_t start) {
        const auto& g = GciFixtures();
        std::vector<PlacedFile> files = {{g[12].entry, g[12].data, {900}, 3},
                                         {g[13].entry, g[13].data, {7, 400}, 0}};
        auto previous = static_cast<uint16_t>(start - 1);
        std::vector<uint8_t> img = BuildForeignCard(files, previous, start, previous, start);
        img.resize(kMediumBytes);
        return img;
    }

    // The operations of the test, each on the card as the one before left it.
    static std::vector<std::function<void()>> Operations() {
        const auto& g = GciFixtures();
        return {
            [&g] { Add(g[2]); },
            [&g] { Add(g[11]); },
            [&g] { DeleteCardFile(SlotOf(g[13].entry)); },
            [] { Add(MadeUpSave("grows", 3, 0x44)); },
            [] { Add(MadeUpSave("grows", 6, 0x45)); },
            [&g] { DeleteCardFile(SlotOf(g[2].entry)); },
        };
    }

    // Runs op on medium through a fake reader cut at block cutAt (-1: never); the medium after.
    static std::vector<uint8_t> Run(const std::vector<uint8_t>& medium, int64_t cutAt,
                                    const std::function<void()>& op, size_t* blocks = nullptr) {
        FakeBlockDevice dev(medium);
        dev.powerCutAt = cutAt;
        EXPECT_TRUE(OpenCopy(medium).Ok());
        SetMediumSectors(medium_sector_count);
        SetReader(&dev);
        SetWriteThrough(true);
        {
            MessageRecorder rec;
            op();
        }
        SetReader(nullptr);
        SetWriteThrough(false);
        if (blocks)
            *blocks = dev.blocks.size();
        return dev.medium;
    }
};

void ExpectSamePicks(const std::vector<uint8_t>& medium, const std::string& where) {
    Picks p = PicksOf(medium);
    EXPECT_EQ(p.dirOurs, p.dirSigned) << where << ": the two rules take different directories";
    EXPECT_EQ(p.batOurs, p.batSigned) << where << ": the two rules take different tables";
}

// After a cut the two rules may take different copies only when those hold the same contents.
void ExpectSameContents(const std::vector<uint8_t>& medium, const std::string& where) {
    Picks p = PicksOf(medium);
    ASSERT_NE(p.dirOurs, 0u) << where;
    ASSERT_NE(p.batOurs, 0u) << where;
    EXPECT_EQ(Contents(medium, p.dirOurs), Contents(medium, p.dirSigned)) << where;
    EXPECT_EQ(Contents(medium, p.batOurs), Contents(medium, p.batSigned)) << where;
}
}  // namespace

TEST_F(CardCounterTest, BothRulesTakeTheSameCopyAcrossTheSignAndTheWrap) {
    for (uint16_t start : {0x7FFD, 0x7FFE, 0x7FFF, 0x8000, 0x8001, 0xFFFD, 0xFFFE, 0xFFFF, 0x0000, 0x0001}) {
        std::vector<uint8_t> medium = CardAt(start);
        int step = 0;
        for (const auto& op : Operations()) {
            medium = Run(medium, -1, op);
            std::string where = "start " + std::to_string(start) + ", operation " + std::to_string(++step);
            ExpectSamePicks(medium, where);
            // We read what we wrote: the image store agrees with a fresh read of the medium.
            CardState written = ReadCardState();
            ASSERT_TRUE(OpenCopy(medium).Ok()) << where;
            EXPECT_EQ(ReadCardState(), written) << where;
            if (start >= 0x7FFD && start <= 0x7FFF) {
                EXPECT_LT(HighestCounter(medium), 0x8000) << where << ": a counter stepped over 0x7FFF";
            }
        }
    }
}

TEST_F(CardCounterTest, ACutWhileRenumberingLeavesOneContentsForBothRules) {
    for (uint16_t start : {0x7FFD, 0x7FFF, 0x8000, 0xFFFF}) {
        std::vector<uint8_t> medium = CardAt(start);
        ASSERT_TRUE(OpenCopy(medium).Ok());
        const CardState before = ReadCardState();
        size_t blocks = 0;
        auto op = Operations().front();
        const std::vector<uint8_t> after = Run(medium, -1, op, &blocks);
        const CardState added = ReadCardState();
        for (size_t k = 0; k < blocks; ++k) {
            std::vector<uint8_t> cut = Run(medium, static_cast<int64_t>(k), op);
            std::string where = "start " + std::to_string(start) + ", cut at block " + std::to_string(k);
            ExpectSameContents(cut, where);
            ASSERT_TRUE(OpenCopy(cut).Ok()) << where;
            CardState shown = ReadCardState();
            EXPECT_TRUE(shown == before || shown == added) << where;
        }
    }
}
