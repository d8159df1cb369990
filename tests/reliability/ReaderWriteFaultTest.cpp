// SPDX-License-Identifier: GPL-3.0-or-later
// Writes through the reader that once failed without the card code hearing of it. Each test names
// a fault found by the fault soak or the reader fuzz target, and shows it mended.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "card/CardImage.h"
#include "platform/usb/SimulatedAdapter.h"
#include "platform/usb/SimulatedUsb.h"
#include "reader/CAU9382.h"
#include "tests/card/CardTestSupport.h"
#include "tests/reader/CardFixture.h"
#include "tests/support/MessageRecorder.h"

namespace {
// A reader on a simulated bus whose one adapter holds a medium.
struct Rig {
    std::shared_ptr<SimulatedAdapter> adapter;
    std::shared_ptr<SimulatedUsb> bus = std::make_shared<SimulatedUsb>();
    std::unique_ptr<CAU9382> reader;

    explicit Rig(std::vector<uint8_t> medium) {
        adapter = std::make_shared<SimulatedAdapter>(std::move(medium));
        adapter->RecordCbws(true);
        bus->AddAdapter(adapter);
        reader = std::make_unique<CAU9382>(bus);
    }
    std::vector<uint8_t> Block(uint32_t lba) const {
        auto m = adapter->Medium();
        return {m.begin() + lba * 512, m.begin() + (lba + 1) * 512};
    }
};

// Every 512-byte block of it different from every other.
std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed + i * 7 + i / 512 * 31);
    return v;
}

class ReaderWriteFault : public CardTest {};
}  // namespace

// A single-block write whose data stage stalls is not repeated, and its CSW arrives, so the write
// "succeeds" with nothing on the medium. The image store writes each table's first block (counter
// and checksums) as such a command, so a stall there leaves the new directory over the old table.
TEST_F(ReaderWriteFault, ASingleBlockWriteWhoseDataStageFailsIsReported) {
    for (auto fault : {SimulatedAdapter::DataFault::Stall, SimulatedAdapter::DataFault::Drop}) {
        Rig rig(std::vector<uint8_t>(size_t(SimulatedAdapter::kMediumBlocks) * 512, 0));
        rig.reader->Configure();
        auto data = Pattern(512, 3);
        rig.adapter->FailDataStage(rig.adapter->Commands() + 1, fault, 100);
        bool thrown = false;
        try {
            rig.reader->WriteBlocks(100, 1, data.data());
        } catch (const CAU9382Exception&) {
            thrown = true;
        }
        EXPECT_TRUE(thrown || rig.Block(100) == data) << "a lost write was reported as done";
    }
}

// The same fault seen from the card: the soak's first violation (seed 1, operation 2726: an add
// whose data stage stalled at the write of the new table's first block; the card then refused
// to open, -119, and every save on it was out of reach).
TEST_F(ReaderWriteFault, AnAddStalledAtTheTablesFirstBlockLeavesACardThatOpens) {
    const std::vector<CardSave> saves = {{"GZLE01", "zelda", "Zelda", "", 2, 0x21}};
    const CardSave added{"GAFE01", "animal", "Animal", "", 3, 0x42};
    Rig rig(CardMedium(saves));
    MessageRecorder messages;
    SetMediumSectors(medium_sector_count);
    std::unique_ptr<uint8_t[]> image = NewCardImage();
    rig.reader->ReadAll(image.get(), nullptr, nullptr);
    ASSERT_TRUE(OpenImage(std::move(image)).Ok());
    SetReader(rig.reader.get());
    SetWriteThrough(true);

    // The add's commands: two for each data sector, then per table copy three (15 blocks in two
    // commands, then the first block alone), then two per directory copy. The current table is
    // the second copy written.
    const uint64_t tableFirstBlock = rig.adapter->Commands() + 2 * added.sectors + 3 + 3;
    rig.adapter->FailDataStage(tableFirstBlock, SimulatedAdapter::DataFault::Stall, 100);
    AddSave(added);
    auto cbws = rig.adapter->Cbws();
    ASSERT_GE(cbws.size(), tableFirstBlock);
    const auto& cbw = cbws[tableFirstBlock - 1];
    ASSERT_EQ(cbw[15], 0x2A);
    ASSERT_EQ(cbw[23], 1) << "the table's first block goes alone";

    SetReader(nullptr);
    std::vector<uint8_t> medium = rig.adapter->Medium();
    ASSERT_TRUE(OpenCopy(medium).Ok()) << "the card no longer opens";
    CardState state = ReadCardState();
    EXPECT_EQ(state.count("GZLE01zelda"), 1u);
}

// The image store reads the reader's block size before the first command of a sector, and that
// command is what configures a fresh reader: the sector's second half then carries its first.
TEST_F(ReaderWriteFault, ASectorWrittenThroughAFreshReaderReachesTheMediumWhole) {
    Rig rig(CardMedium({}));
    OpenImage(NewCardImage());
    SetReader(rig.reader.get());
    SetWriteThrough(true);
    auto sector = Pattern(sector_size, 9);
    ASSERT_EQ(WriteSector(sector.data(), 10), 0);
    auto medium = rig.adapter->Medium();
    EXPECT_TRUE(std::equal(sector.begin(), sector.end(), medium.begin() + 10 * sector_size));
}
