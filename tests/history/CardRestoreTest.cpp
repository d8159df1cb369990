// SPDX-License-Identifier: GPL-3.0-or-later
// A whole card written back from the history: a delete or a replace undone, and a cut at any
// write leaving the card as it was, as restored, or empty to be restored again.
#include <gtest/gtest.h>

#include "card/CardRestore.h"
#include "card/SystemFile.h"
#include "history/CardHistory.h"
#include "tests/card/CardTestSupport.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/TempFolder.h"

namespace {
constexpr size_t kMediumBytes = static_cast<size_t>(medium_sector_count) * sector_size;

CardState Saves(const CardState& all) {
    CardState out;
    for (const auto& [k, v] : all)
        if (k.rfind(SYSTEM_FILE_CODE, 0) != 0)
            out.emplace(k, v);
    return out;
}

// A reader's medium that records every command, to be replayed up to any point.
class RecordingDevice : public BlockDevice {
public:
    void WriteBlocks(uint32_t first, uint32_t count, const uint8_t* data) override {
        for (uint32_t i = 0; i < count; ++i)
            writes.push_back({first + i, std::vector<uint8_t>(data + i * device_block_size,
                                                              data + (i + 1) * device_block_size)});
        commandEnds.push_back(writes.size());
    }
    uint32_t MaxWriteBlocks() const override { return 8; }
    uint32_t BlockSize() const override { return device_block_size; }

    struct Write {
        uint32_t block;
        std::vector<uint8_t> bytes;
    };
    std::vector<Write> writes;
    std::vector<size_t> commandEnds;
};

class CardRestoreTest : public CardTest {
protected:
    // Our card on the adapter's medium with some real saves.
    static std::vector<uint8_t> OurCard(std::initializer_list<int> which) {
        OpenFormatted();
        for (int i : which) EXPECT_EQ(Add(GciFixtures()[static_cast<size_t>(i)]), AddResult::Added);
        std::vector<uint8_t> img = ImageBytes();
        CloseImage();
        return img;
    }

    // Writes image over the card on medium as the program does, through a reader.
    static std::vector<uint8_t> RestoreOnto(const std::vector<uint8_t>& medium,
                                            const std::vector<uint8_t>& image,
                                            RecordingDevice* record = nullptr) {
        FakeBlockDevice dev({medium.begin(), medium.begin() + kMediumBytes});
        CloseImage();
        OpenCopy(medium);
        SetMediumSectors(medium_sector_count);
        RecordingDevice unused;
        if (record) {
            SetReader(record);
        } else {
            SetReader(&dev);
        }
        SetWriteThrough(true);
        // A reader that only records cannot read back what it was sent.
        EXPECT_EQ(WriteWholeCard(image), record ? RestoreResult::Written : RestoreResult::Verified);
        SetReader(nullptr);
        SetWriteThrough(false);
        CloseImage();
        return dev.medium;
    }

    // What the card shows; the image stays installed, and the next call re-parses it in place.
    static CardState SavesOn(const std::vector<uint8_t>& medium) {
        OpenOutcome r;
        if (CurrentCard().IsOpen()) {
            std::memcpy(CurrentCard().Bytes(), medium.data(), std::min<size_t>(medium.size(), image_size));
            r = ReopenImage();
        } else {
            r = OpenCopy(medium);
        }
        if (!r.Ok())
            return {{"does not open", {}}};
        return Saves(ReadCardState());
    }

    TempFolder dir{"restore"};
};
}  // namespace

TEST_F(CardRestoreTest, ADeleteAndAReplaceAreUndoneFromTheHistory) {
    const auto& g = GciFixtures();
    CardHistory history(CardHistory::FolderIn(dir.Path()));
    std::vector<uint8_t> before = OurCard({0, 10, 15, 20});
    std::string kept;
    ASSERT_EQ(history.Keep(before, nullptr, &kept), CardHistory::KeepResult::Kept);
    const CardState original = SavesOn(before);

    for (int change = 0; change < 2; ++change) {
        ASSERT_TRUE(OpenCopy(before).Ok());
        if (change == 0) {
            ASSERT_TRUE(DeleteCardFile(SlotOf(g[10].entry)));
        } else {
            GciFile replaced = g[15];
            replaced.data.assign(2 * sector_size, 0x5A);
            ASSERT_EQ(Add(replaced), AddResult::Added);
        }
        std::vector<uint8_t> changed = ImageBytes();
        CloseImage();
        ASSERT_NE(SavesOn(changed), original);
        ASSERT_EQ(history.Keep(changed), CardHistory::KeepResult::Kept);

        std::vector<uint8_t> state;
        ASSERT_TRUE(CardHistory::Load(*history.Find(kept), state));
        std::vector<uint8_t> restored = RestoreOnto(changed, state);
        EXPECT_EQ(SavesOn(restored), original) << "change " << change;
        EXPECT_TRUE(DifferingSectors(restored, state, medium_sector_count).empty());
    }
}

// The card's own installed image written back over a medium that holds another card: the sectors
// the restore writes first must not stand in for the image's own.
TEST_F(CardRestoreTest, TheInstalledImageItselfIsRestoredWhole) {
    MessageRecorder messages;
    std::vector<uint8_t> medium = OurCard({0});
    std::vector<uint8_t> wanted = OurCard({1, 2});
    ASSERT_TRUE(OpenCopy(wanted).Ok());
    const CardState expected = Saves(ReadCardState());
    FakeBlockDevice dev({medium.begin(), medium.begin() + kMediumBytes});
    SetMediumSectors(medium_sector_count);
    SetReader(&dev);
    SetWriteThrough(true);
    EXPECT_EQ(WriteWholeCard({CurrentCard().Bytes(), image_size}), RestoreResult::Verified);
    SetReader(nullptr);
    SetWriteThrough(false);
    EXPECT_EQ(SavesOn(dev.medium), expected);
    EXPECT_EQ(expected.size(), 2u);
}

TEST_F(CardRestoreTest, ACutAtAnyWriteLeavesTheOldCardTheNewOneOrAnEmptyOneToRestoreAgain) {
    const auto& g = GciFixtures();
    std::vector<uint8_t> ours = OurCard({0, 10, 15, 20, 25});
    std::vector<PlacedFile> files = {{g[12].entry, g[12].data, {900}, 3},
                                     {g[13].entry, g[13].data, {7, 400}, 0},
                                     {g[21].entry, g[21].data, {20, 21, 5}, 8}};
    std::vector<uint8_t> foreign = BuildForeignCard(files);
    // Both ways, so that the image's current directory lies once in each place.
    for (const auto& [from, to] : {std::pair{ours, foreign}, std::pair{foreign, ours}}) {
        const CardState old = SavesOn(from), fresh = SavesOn(to);
        ASSERT_NE(old, fresh);
        RecordingDevice rec;
        RestoreOnto(from, to, &rec);
        std::vector<uint8_t> medium(from.begin(), from.end());
        size_t applied = 0, empties = 0;
        auto check = [&](size_t upTo) {
            for (; applied < upTo; ++applied)
                std::memcpy(&medium[rec.writes[applied].block * device_block_size],
                            rec.writes[applied].bytes.data(), device_block_size);
            CardState now = SavesOn(medium);
            bool empty = now.empty();
            empties += empty;
            ASSERT_TRUE(now == old || now == fresh || empty)
                << "cut after block " << upTo << " of " << rec.writes.size();
            if (empty && empties == 1) {
                // Cut short: restoring again from the kept state puts it on the card.
                EXPECT_EQ(SavesOn(RestoreOnto(medium, to)), fresh);
            }
        };
        for (size_t end : rec.commandEnds) {
            // Inside the commands that carry a directory or a table, at every block.
            if (rec.writes[end - 1].block < static_cast<uint32_t>(first_data_sector) * blocks_per_sector)
                for (size_t b = applied + 1; b < end; ++b) check(b);
            check(end);
        }
        EXPECT_EQ(SavesOn(medium), fresh);
        EXPECT_GT(empties, 0u);
    }
}

// After a restore the store holds what the card holds: sectors that came back otherwise are named
// and kept as they came, a read-back that stopped leaves what was written, and a write cut short
// what was sent.
TEST_F(CardRestoreTest, TheStoreEndsAsTheCardHoldsItWhateverTheReadBackFinds) {
    MessageRecorder messages;
    const std::vector<uint8_t> medium = OurCard({0});
    // What the image holds past the medium never reaches the card, nor the store.
    std::vector<uint8_t> wanted = OurCard({1, 2});
    wanted[kMediumBytes + 100] ^= 0xFF;
    const int64_t garbled = 40 * blocks_per_sector + 3;
    struct Case {
        const char* what;
        int64_t failCommandAt, failReadAt, garbledBlock;
        RestoreResult result;
        std::vector<int32_t> differ;
    };
    const Case cases[] = {
        {"all comes back", -1, -1, -1, RestoreResult::Verified, {}},
        {"a block comes back otherwise", -1, -1, garbled, RestoreResult::Differs, {40}},
        {"the read-back stops", -1, 300 * blocks_per_sector + 8, -1, RestoreResult::ReadBackFailed, {}},
        {"a write fails", 500, -1, -1, RestoreResult::WriteFailed, {}},
    };
    // Both ways in: the image copied into the store, and a card buffer the store takes over.
    for (const bool adopted : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(adopted ? "adopted" : "copied");
            FakeBlockDevice dev({medium.begin(), medium.begin() + kMediumBytes});
            dev.failCommandAt = c.failCommandAt;
            dev.failReadAt = c.failReadAt;
            dev.garbledBlock = c.garbledBlock;
            CloseImage();
            OpenCopy(medium);
            SetMediumSectors(medium_sector_count);
            SetReader(&dev);
            SetWriteThrough(true);
            std::vector<int32_t> differ;
            if (adopted) {
                std::unique_ptr<uint8_t[]> buffer = NewCardImage(wanted.size());
                std::memcpy(buffer.get(), wanted.data(), wanted.size());
                EXPECT_EQ(WriteWholeCard(std::move(buffer), wanted.size(), {}, &differ), c.result) << c.what;
            } else {
                EXPECT_EQ(WriteWholeCard(wanted, {}, &differ), c.result) << c.what;
            }
            SetReader(nullptr);
            SetWriteThrough(false);
            EXPECT_EQ(differ, c.differ) << c.what;

            std::vector<uint8_t> expected(wanted.begin(), wanted.begin() + kMediumBytes);
            if (c.garbledBlock >= 0)
                expected[static_cast<size_t>(c.garbledBlock) * device_block_size + 7] ^= 0x5A;
            if (c.failCommandAt >= 0) {
                // The card as far as it was written, and the sector whose write failed as it was sent.
                expected = dev.medium;
                const auto cut = static_cast<int32_t>(
                    (dev.commands.back().first + dev.commands.back().count) / blocks_per_sector);
                std::memcpy(&expected[static_cast<size_t>(cut) * sector_size],
                            &wanted[static_cast<size_t>(cut) * sector_size], sector_size);
            }
            const std::span<const uint8_t> store = CurrentCard().View();
            EXPECT_TRUE(DifferingSectors(store, expected, medium_sector_count).empty()) << c.what;
            // Past the medium nothing was written: the store keeps the card's own sectors there.
            EXPECT_TRUE(std::equal(store.begin() + kMediumBytes, store.end(), medium.begin() + kMediumBytes))
                << c.what;
        }
}
