// SPDX-License-Identifier: GPL-3.0-or-later
// The bulk-only transport as the simulated adapter sees it: the bytes of each wrapper, the failure
// policies of the three kinds of command, and the per-block second chance of block transfers.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "platform/ByteOrder.h"
#include "tests/reader/SimulatedReader.h"

namespace {
using DataFault = SimulatedAdapter::DataFault;
// Reads back the wrappers that the simulated adapter recorded and checks how the reader reacts
// when a stage fails. Where a fault is armed by command number, the reader is configured first, so
// kProbe + 1 is the next command. The outcome shows in the exception text, in the number of
// commands sent, which tells whether blocks were repeated, and in the medium or buffer, which
// tells what really moved. Byte 15 of a wrapper starts the command itself, so command byte n is at
// 15 + n. The last test leaves the reader out and feeds the adapter directly.
constexpr uint64_t kProbe = SimulatedReader::kProbeCommands;

// There is no range check: from + count may be at most the 31 bytes of a wrapper, which the
// longest use, 15 + 16, just reaches.
std::vector<uint8_t> Bytes(const std::array<uint8_t, 31>& cbw, size_t from, size_t count) {
    return {cbw.begin() + long(from), cbw.begin() + long(from + count)};
}

std::vector<uint8_t> MediumBlocks(const SimulatedAdapter& adapter, uint32_t first, uint32_t count) {
    auto medium = adapter.Medium();
    return {medium.begin() + long(first) * 512, medium.begin() + long(first + count) * 512};
}

// Returns the exception's text, or a marker when nothing is thrown, so that a table row can expect
// either. An exception of another type passes through and fails the test.
std::wstring Thrown(const std::function<void()>& action) {
    try {
        action();
    } catch (const CAU9382Exception& e) {
        return e.Text();
    }
    return L"(nothing thrown)";
}
}  // namespace

TEST(ReaderTransport, ReadAndWriteCommandBlocks) {
    SimulatedReader sim;
    std::vector<uint8_t> buffer(4096);
    sim.reader->ReadBlocks(100, 8, buffer.data());
    auto read = sim.adapter->Cbws().back();
    EXPECT_EQ(Bytes(read, 0, 4), (std::vector<uint8_t>{0x55, 0x53, 0x42, 0x43}));
    // The wrapper's length field is little-endian, 00 10 00 00 for 8 * 512 = 4096, while the
    // address and count inside the command are big-endian.
    EXPECT_EQ(Bytes(read, 8, 4), (std::vector<uint8_t>{0x00, 0x10, 0x00, 0x00}));
    EXPECT_EQ(read[12], 0x80);
    EXPECT_EQ(read[13], 0);
    EXPECT_EQ(read[14], 10);
    EXPECT_EQ(Bytes(read, 15, 16),
              (std::vector<uint8_t>{0x28, 0, 0, 0, 0, 0x64, 0, 0, 0x08, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(buffer, MediumBlocks(*sim.adapter, 100, 8));

    std::vector<uint8_t> data(4096, 0xA5);
    sim.reader->WriteBlocks(15984, 8, data.data());
    auto write = sim.adapter->Cbws().back();
    EXPECT_EQ(write[12], 0x00);
    EXPECT_EQ(Bytes(write, 8, 4), (std::vector<uint8_t>{0x00, 0x10, 0x00, 0x00}));
    EXPECT_EQ(Bytes(write, 15, 10), (std::vector<uint8_t>{0x2A, 0, 0, 0, 0x3E, 0x70, 0, 0, 0x08, 0}));
    EXPECT_EQ(MediumBlocks(*sim.adapter, 15984, 8), data);
}

TEST(ReaderTransport, ProbeCommandBlocksAndTagsFromAFreshlySeededGenerator) {
    SimulatedReader sim;
    sim.reader->Configure();
    auto cbws = sim.adapter->Cbws();
    ASSERT_EQ(cbws.size(), kProbe);
    struct Expected {
        uint8_t opcode, length, flags;
        uint32_t data;
    } expected[] = {{0x12, 6, 0x80, 36}, {0x23, 10, 0x80, 252}, {0x03, 12, 0x80, 18}, {0x23, 10, 0x80, 252},
                    {0x25, 10, 0x80, 8}, {0x1A, 6, 0x80, 192},  {0x1A, 6, 0x80, 192}, {0x00, 6, 0x00, 0}};
    // The expected tags come from the test's own copy of the generator, started at 0. The first
    // state is 2531011, and 2531011 >> 16 gives 38; the second draw gives 7719, so the first tag
    // is 38 << 16 | 7719 = 0x00261E27.
    uint32_t seed = 0;
    auto draw = [&seed] {
        seed = seed * 214013u + 2531011u;
        return (seed >> 16) & 0x7FFF;
    };
    for (size_t i = 0; i < kProbe; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cbws[i][15], expected[i].opcode);
        EXPECT_EQ(cbws[i][14], expected[i].length);
        EXPECT_EQ(cbws[i][12], expected[i].flags);
        EXPECT_EQ(GetLE32(&cbws[i][8]), expected[i].data);
        // The upper half is drawn in a statement of its own because the order in which the
        // operands of | are evaluated is not specified; two draws in one expression could swap the
        // halves.
        uint32_t high = draw();
        EXPECT_EQ(GetLE32(&cbws[i][4]), high << 16 | draw());
    }
    // Command byte 2 is the mode page, the one thing that tells these two commands apart. Byte 4
    // repeats the wrapper's data length, 0xC0 = 192, as byte 8 of command 1 does with 0xFC = 252.
    EXPECT_EQ(cbws[5][17], 0x1C);
    EXPECT_EQ(cbws[6][17], 0x3F);
    EXPECT_EQ(cbws[5][19], 0xC0);
    EXPECT_EQ(cbws[1][23], 0xFC);
    EXPECT_EQ(sim.reader->BlockSize(), 512u);
}

// Some adapters fail commands that worked: with all the data moved, the status is not believed.
TEST(ReaderTransport, FailingCswStatusCountsAsSuccess) {
    SimulatedReader sim;
    sim.reader->Configure();
    // The read and the inquiry below meet one failed status each; two commands in the end mean
    // that neither was repeated.
    sim.adapter->FailCommandStatus(kProbe + 1);
    sim.adapter->FailCommandStatus(kProbe + 2);
    std::vector<uint8_t> buffer(4096);
    EXPECT_NO_THROW(sim.reader->ReadBlocks(8, 8, buffer.data()));
    EXPECT_NO_THROW(sim.reader->Inquiry());
    EXPECT_EQ(sim.adapter->Commands(), kProbe + 2);
    EXPECT_EQ(buffer, MediumBlocks(*sim.adapter, 8, 8));

    // Nor for writes and single blocks: no repetition, nothing thrown.
    std::vector<uint8_t> data(4096, 0x5D);
    for (uint32_t count : {8u, 1u}) {
        SCOPED_TRACE(count);
        // The number is taken from the running count, which earlier passes have moved on: next is
        // the write and next + 1 the read.
        uint64_t next = sim.adapter->Commands() + 1;
        sim.adapter->FailCommandStatus(next);
        sim.adapter->FailCommandStatus(next + 1);
        EXPECT_NO_THROW(sim.reader->WriteBlocks(300, count, data.data()));
        EXPECT_NO_THROW(sim.reader->ReadBlocks(300, count, buffer.data()));
        EXPECT_EQ(sim.adapter->Commands(), next + 1);
        EXPECT_TRUE(std::equal(data.begin(), data.begin() + count * 512, buffer.begin()));
    }
}

// A CSW saying the data did not move (a failed command with a residue, or a phase error) means a
// read's buffer holds the device's padding and a write did not land. Several blocks get the
// per-block second chance; a single block, or one inside the repetition, throws.
TEST(ReaderTransport, DataTheDeviceSaysDidNotMoveIsRetriedThenThrown) {
    enum Fault { MediumError, PhaseError };
    // How the counts come about: with block 5 bad, the 8-block command fails, then singles 0 to 5
    // go out and the last of them throws, which makes 1 + 6 commands and 5 good blocks. A phase
    // error hits just the first command, so all 8 singles succeed: 1 + 8. A transfer of one block
    // is not repeated.
    struct Case {
        const char* name;
        bool write;
        uint32_t count;
        Fault fault;
        uint32_t bad;         // MediumError: the failing block, from the first
        std::wstring thrown;  // empty: ends normally
        uint64_t commands;    // after the probe
        uint32_t good;        // blocks from the first that hold the medium's (or the new) data
    } cases[] = {
        {"read 8, block 5 fails", false, 8, MediumError, 5, L"CAU9382::ReadBlocks() CSW", 1 + 6, 5},
        {"read 8, block 7 fails", false, 8, MediumError, 7, L"CAU9382::ReadBlocks() CSW", 1 + 8, 7},
        {"read 1 fails", false, 1, MediumError, 0, L"CAU9382::ReadBlocks() CSW", 1, 0},
        {"write 8, block 5 fails", true, 8, MediumError, 5, L"CAU9382::WriteBlocks() CSW", 1 + 6, 5},
        {"write 1 fails", true, 1, MediumError, 0, L"CAU9382::WriteBlocks() CSW", 1, 0},
        {"read 8, phase error", false, 8, PhaseError, 0, L"", 1 + 8, 8},
        {"write 8, phase error", true, 8, PhaseError, 0, L"", 1 + 8, 8},
        {"read 1, phase error", false, 1, PhaseError, 0, L"CAU9382::ReadBlocks() CSW", 1, 0},
        // The device did write this one; it said otherwise, so the user hears it failed.
        {"write 1, phase error", true, 1, PhaseError, 0, L"CAU9382::WriteBlocks() CSW", 1, 1},
    };
    constexpr uint32_t first = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedReader sim;
        sim.reader->Configure();
        // A bad block belongs to an address, 40 + 5 = 45 for instance, and fails again when it is
        // repeated alone. The phase error is tied to one command number, so the repetitions do not
        // meet it.
        if (c.fault == MediumError)
            sim.adapter->FailBlocks(first + c.bad);
        else
            sim.adapter->FailCommandStatus(kProbe + 1, 2);
        auto before = MediumBlocks(*sim.adapter, first, c.count);
        std::vector<uint8_t> buffer(c.count * 512, 0xC3);
        std::wstring thrown = Thrown([&] {
            if (c.write)
                sim.reader->WriteBlocks(first, c.count, buffer.data());
            else
                sim.reader->ReadBlocks(first, c.count, buffer.data());
        });
        EXPECT_EQ(thrown, c.thrown.empty() ? L"(nothing thrown)" : c.thrown);
        EXPECT_EQ(sim.adapter->Commands(), kProbe + c.commands);
        size_t good = c.good * 512;
        auto after = MediumBlocks(*sim.adapter, first, c.count);
        if (c.write) {
            EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + long(good), after.begin()));
            EXPECT_TRUE(std::equal(before.begin() + long(good), before.end(), after.begin() + long(good)));
        } else {
            EXPECT_TRUE(std::equal(after.begin(), after.begin() + long(good), buffer.begin()));
        }
    }
}

// A data stage that breaks off mid-way is followed by its CSW and then by each block on its own.
TEST(ReaderTransport, BrokenDataStageIsRepeatedBlockByBlock) {
    for (bool write : {false, true}) {
        for (DataFault fault : {DataFault::Stall, DataFault::Drop}) {
            SCOPED_TRACE(std::to_string(write) + (fault == DataFault::Stall ? " stall" : " drop"));
            SimulatedReader sim;
            sim.reader->Configure();
            // The data stops after 1000 bytes, 488 into the second block. The repetition starts
            // over at the first block instead of going on from there.
            sim.adapter->FailDataStage(kProbe + 1, fault, 1000);
            std::vector<uint8_t> buffer(4096, 0x3C);
            if (write) {
                sim.reader->WriteBlocks(40, 8, buffer.data());
                EXPECT_EQ(MediumBlocks(*sim.adapter, 40, 8), buffer);
            } else {
                sim.reader->ReadBlocks(40, 8, buffer.data());
                EXPECT_EQ(buffer, MediumBlocks(*sim.adapter, 40, 8));
            }
            auto cbws = sim.adapter->Cbws();
            ASSERT_EQ(cbws.size(), kProbe + 9);
            for (uint32_t i = 0; i < 8; ++i) {
                // Index kProbe holds the broken 8-block command, so its singles start one later.
                // Bytes 20 and 23 are the low bytes of the address and the count.
                const auto& single = cbws[kProbe + 1 + i];
                EXPECT_EQ(single[15], write ? 0x2A : 0x28);
                EXPECT_EQ(single[20], 40 + i);
                EXPECT_EQ(single[23], 1);
            }
            // The halt is cleared once, on the pipe the data used, 01 for a write and 82 for a
            // read, and this holds for a dropped transfer as well as a stalled one.
            EXPECT_EQ(sim.adapter->HaltsCleared(write ? 0x01 : 0x82), 1u);
        }
    }
}

TEST(ReaderTransport, SingleBlockDataFailureAfterItsSecondChanceIsThrown) {
    for (bool write : {false, true}) {
        SCOPED_TRACE(write ? "write" : "read");
        SimulatedReader sim;
        sim.reader->Configure();
        // Block 16 is the one that fails, so the comparison starts behind it, at 17.
        const auto before = MediumBlocks(*sim.adapter, 17, 7);
        // The 8-block transfer breaks, and so does the first of its single-block repetitions.
        sim.adapter->FailDataStage(kProbe + 1, DataFault::Stall, 0);
        sim.adapter->FailDataStage(kProbe + 2, DataFault::Stall, 100);
        std::vector<uint8_t> buffer(4096, 0xEE);
        std::wstring text;
        try {
            if (write)
                sim.reader->WriteBlocks(16, 8, buffer.data());
            else
                sim.reader->ReadBlocks(16, 8, buffer.data());
        } catch (const CAU9382Exception& e) {
            text = e.Text();
        }
        // The text names the status stage although the data stage broke: the CSW is still read
        // after broken data, and the failure is reported from there.
        EXPECT_EQ(text, write ? L"CAU9382::WriteBlocks() CSW" : L"CAU9382::ReadBlocks() CSW");
        // Nothing goes on after the block that could not be moved.
        EXPECT_EQ(sim.adapter->Commands(), kProbe + 2);
        EXPECT_EQ(MediumBlocks(*sim.adapter, 17, 7), before);
    }
}

TEST(ReaderTransport, FailureTextsNameTheOperationAndStage) {
    // Three policies meet in these rows. Inquiry, Unknown03 and GetCapacity throw at the stage
    // that failed and name it. ModeSense, Unknown23 and TestUnitReady hold back until their last
    // CSW read fails too, so even a vanished adapter is reported there and not at the CBW. Block
    // transfers throw for a failed CBW or CSW; their broken data stage leads to the repetition
    // tested above.
    enum Fault { DataStall, StatusStall, TimeOutAll, Gone };
    struct Case {
        const char* name;
        std::function<void(CAU9382&)> run;
        Fault fault;
        std::wstring text;  // empty: ends normally
    } cases[] = {
        {"inquiry data", [](CAU9382& r) { r.Inquiry(); }, DataStall, L"CAU9382::Inquiry() DATA IN"},
        {"inquiry csw", [](CAU9382& r) { r.Inquiry(); }, StatusStall, L"CAU9382::Inquiry() CSW"},
        {"inquiry cbw", [](CAU9382& r) { r.Inquiry(); }, Gone, L"CAU9382::Inquiry() CBW"},
        {"sense data", [](CAU9382& r) { r.Unknown03(); }, DataStall, L"CAU9382::Unknown03() DATA IN"},
        {"sense cbw", [](CAU9382& r) { r.Unknown03(); }, Gone, L"CAU9382::Unknown03() CBW"},
        {"capacity data", [](CAU9382& r) { r.GetCapacity(); }, DataStall, L"CAU9382::GetCapacity() DATA IN"},
        {"capacity csw", [](CAU9382& r) { r.GetCapacity(); }, StatusStall, L"CAU9382::GetCapacity() CSW"},
        // Tolerant commands: a stalled stage is absorbed by the extra CSW read.
        {"mode sense data", [](CAU9382& r) { r.ModeSense(0x3F); }, DataStall, L""},
        {"mode sense csw", [](CAU9382& r) { r.ModeSense(0x3F); }, StatusStall, L""},
        {"mode sense hung", [](CAU9382& r) { r.ModeSense(0x3F); }, TimeOutAll, L"CAU9382::ModeSense() CSW"},
        {"format capacities data", [](CAU9382& r) { r.Unknown23(); }, DataStall, L""},
        {"format capacities gone", [](CAU9382& r) { r.Unknown23(); }, Gone, L"CAU9382::Unknown23() CSW"},
        {"unit ready csw", [](CAU9382& r) { r.TestUnitReady(); }, StatusStall, L""},
        {"unit ready gone", [](CAU9382& r) { r.TestUnitReady(); }, Gone, L"CAU9382::TestUnitReady() CSW"},
        {"read csw",
         [](CAU9382& r) {
             uint8_t b[4096];
             r.ReadBlocks(0, 8, b);
         },
         StatusStall, L"CAU9382::ReadBlocks() CSW"},
        {"read gone",
         [](CAU9382& r) {
             uint8_t b[4096];
             r.ReadBlocks(0, 8, b);
         },
         Gone, L"CAU9382::ReadBlocks() CBW"},
        {"write csw",
         [](CAU9382& r) {
             uint8_t b[4096] = {};
             r.WriteBlocks(0, 8, b);
         },
         StatusStall, L"CAU9382::WriteBlocks() CSW"},
        {"write gone",
         [](CAU9382& r) {
             uint8_t b[4096] = {};
             r.WriteBlocks(0, 8, b);
         },
         Gone, L"CAU9382::WriteBlocks() CBW"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedReader sim;
        sim.reader->Configure();
        uint64_t next = kProbe + 1;
        switch (c.fault) {
            case DataStall:
                sim.adapter->FailDataStage(next, DataFault::Stall);
                break;
            case StatusStall:
                sim.adapter->FailStatusStage(next);
                break;
            case TimeOutAll:
                sim.adapter->TimeOut(next);
                break;
            case Gone:
                // VanishAfter takes the number of commands that are still answered, not the one to
                // fail, hence kProbe and not next: the following command finds no adapter.
                sim.adapter->VanishAfter(kProbe);
                break;
        }
        std::wstring thrown = Thrown([&] { c.run(*sim.reader); });
        EXPECT_EQ(thrown, c.text.empty() ? L"(nothing thrown)" : c.text);
    }
}

TEST(ReaderTransport, GetMaxLunOnAStallingDeviceClearsTheHaltAndAnswersZero) {
    SimulatedReader sim;
    sim.adapter->StallClassRequests(true);
    sim.reader->Configure();  // the probe's three requests stall too
    EXPECT_EQ(sim.adapter->ClearFeatureRequests(), 3u);
    EXPECT_EQ(sim.reader->GetMaxLun(), 0);
    EXPECT_EQ(sim.adapter->ClearFeatureRequests(), 4u);
    sim.adapter->StallClassRequests(false);
    EXPECT_EQ(sim.reader->GetMaxLun(), 0);
    // With the request answered again the count stays at 4: the halt is cleared after a stall, not
    // as a routine step.
    EXPECT_EQ(sim.adapter->ClearFeatureRequests(), 4u);

    // With no adapter at all it still answers, and throws nothing.
    CAU9382 alone(std::make_shared<SimulatedUsb>());
    EXPECT_EQ(alone.GetMaxLun(), 0);
}

// A write's data may reach the adapter in pieces that split blocks; each block lands whole and
// byte-exact however the pieces fall, and one past the announced length is refused.
TEST(ReaderTransport, WriteDataInUnevenPiecesLandsByteExact) {
    SimulatedReader sim;
    const uint32_t blocks = 6;
    // The wrapper is built by hand and goes straight to the adapter, so that the test decides
    // where the data is cut.
    bulkonly::CommandBlockWrapper w;
    w.tag = 7;
    w.dataLength = blocks * 512;
    w.commandLength = 10;
    w.command[0] = 0x2A;
    PutBE32(w.command.data() + 2, 300);
    w.command[8] = uint8_t(blocks);
    uint8_t cbw[bulkonly::kCbwLength];
    w.Encode(cbw);
    uint32_t length = sizeof cbw;
    ASSERT_EQ(sim.adapter->BulkOut(cbw, length), UsbStatus::Ok);
    std::vector<uint8_t> data(blocks * 512 + 1);
    // 7 * 512 is a multiple of 256, so i * 7 alone would repeat the same bytes in each block;
    // adding the block number makes a block in the wrong place visible.
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7 + i / 512);
    const uint64_t before = sim.adapter->BlocksWritten();
    size_t at = 0;
    // The pieces end at 700, 1000, 1012, 2036 and 3071. None of these is a multiple of 512, and
    // the last is one byte short of the 3072 announced.
    for (uint32_t piece : {700u, 300u, 12u, 1024u, 1035u}) {
        // BulkOut uses length both ways, bytes offered going in and bytes taken coming out, so it
        // is set anew for each piece.
        length = piece;
        ASSERT_EQ(sim.adapter->BulkOut(data.data() + at, length), UsbStatus::Ok) << at;
        ASSERT_EQ(length, piece);
        at += piece;
    }
    length = 2;  // the last byte of the data and one more
    EXPECT_EQ(sim.adapter->BulkOut(data.data() + at, length), UsbStatus::Stall);
    // The one byte still due is taken and completes the sixth block; the stall is for the surplus
    // byte.
    EXPECT_EQ(length, 1u);
    EXPECT_EQ(sim.adapter->BlocksWritten() - before, blocks);
    EXPECT_EQ(MediumBlocks(*sim.adapter, 300, blocks), std::vector<uint8_t>(data.begin(), data.end() - 1));
}
