// SPDX-License-Identifier: GPL-3.0-or-later
// The reader object: the device scan, configuration and its probe, presence, closing and
// reconfiguring, the whole-medium read, and adapters that go away in the middle.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "platform/Codepage.h"
#include "platform/usb/UsbIds.h"
#include "tests/reader/SimulatedReader.h"
#include "tests/support/Files.h"
#include "tests/support/TempFolder.h"

namespace {
// Drives a CAU9382 over a simulated USB bus and judges it from outside: by the bus's event list,
// the number of commands the adapter saw, the bytes on its medium and the text of what is thrown.
// A block read or write on an unconfigured reader configures it first, so a test's own commands
// follow the kProbe commands of that probe. Commands count from 1, which makes kProbe + n the n-th
// command after the probe, and faults are armed by that number before the call. The image file
// tests put a file behind the adapter and change it from outside.
constexpr uint64_t kProbe = SimulatedReader::kProbeCommands;

// Turns the outcome of Configure() into one string, so that success and the failing stage fit a
// single comparison. An exception of another type passes through and fails the test.
std::wstring ConfigureText(CAU9382& reader) {
    try {
        reader.Configure();
    } catch (const CAU9382Exception& e) {
        return e.Text();
    }
    return L"(configured)";
}

struct Progress {
    std::vector<int> values;
    static void Report(void* context, int percent) {
        static_cast<Progress*>(context)->values.push_back(percent);
    }
};

// Cuts an existing file to nothing before writing. The stream closes on return, so the content is
// in the file before anything opens it.
void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes, size_t zeros) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    out << std::string(zeros, '\0');
}

// Clone ids outlive the reader that uses them. The destructor clears them even when an assertion
// ends the test early; left behind, 46F4:0001 would be accepted where another test expects a
// refusal.
class CloneIds : public ::testing::Test {
protected:
    ~CloneIds() override { ClearCloneAdapterIds(); }
};
}  // namespace

TEST(ReaderDevice, ScanSkipsForeignDevicesAndBindsTheAdapter) {
    auto bus = std::make_shared<SimulatedUsb>();
    bus->AddForeignDevice({0x1234, 0x5678});
    auto adapter = std::make_shared<SimulatedAdapter>(PatternMedium(), UsbId{0x05FD, 0x9031});
    bus->AddAdapter(adapter);
    CAU9382 reader(bus);
    reader.Configure();
    EXPECT_TRUE(reader.IsConfigured());
    // The number after the verb is the device's place on the bus. The foreign device at 0 is given
    // back before the adapter at 1 is configured; then the two pipes are bound, 82 for data in and
    // 01 for data out.
    EXPECT_EQ(bus->Events(), (std::vector<std::string>{"open 0", "close 0", "open 1", "configure 1",
                                                       "bind 1 82", "bind 1 01"}));
    EXPECT_EQ(adapter->Commands(), kProbe);
}

// The third and fourth case pair the vendor of one adapter with the product of the other. Both
// halves are known, yet the pair is refused; looking them up separately would let it pass.
TEST(ReaderDevice, OnlyTheTwoExactPairsAreAccepted) {
    struct Case {
        UsbId id;
        bool accepted;
    } cases[] = {{{0x05FD, 0x9031}, true},
                 {{0x058F, 0x9380}, true},
                 {{0x05FD, 0x9380}, false},
                 {{0x058F, 0x9031}, false},
                 {{0x46F4, 0x0001}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id.vendor * 65536 + c.id.product);
        SimulatedReader sim(c.id);
        EXPECT_EQ(sim.reader->IsPresent(), c.accepted);
        EXPECT_EQ(ConfigureText(*sim.reader),
                  c.accepted ? L"(configured)" : L"CAU9382::Configure() SetConfiguration");
    }
}

// An empty device list is a normal answer: IsPresent() says false. Having no list at all is a
// different failure: Configure() has another text for it, and IsPresent() throws instead of
// answering.
TEST(ReaderDevice, NoDeviceAndNoDeviceList) {
    auto bus = std::make_shared<SimulatedUsb>();
    CAU9382 reader(bus);
    EXPECT_FALSE(reader.IsPresent());
    EXPECT_EQ(ConfigureText(reader), L"CAU9382::Configure() SetConfiguration");
    bus->SetListAvailable(false);
    EXPECT_EQ(ConfigureText(reader), L"CAU9382::Configure() CreateDeviceList");
    EXPECT_THROW(reader.IsPresent(), CAU9382Exception);
}

TEST(ReaderDevice, IsPresentLeavesNoDeviceOpen) {
    SimulatedReader sim;
    EXPECT_TRUE(sim.reader->IsPresent());
    EXPECT_EQ(sim.bus->Events(), (std::vector<std::string>{"open 0", "close 0"}));
    EXPECT_EQ(sim.adapter->Commands(), 0u);
}

TEST(ReaderDevice, CloseAndReconfigureRunsTheWholeProbeAgain) {
    SimulatedReader sim;
    sim.reader->Close();  // unconfigured: nothing happens
    EXPECT_TRUE(sim.bus->Events().empty());
    std::vector<uint8_t> buffer(4096);
    sim.reader->ReadBlocks(0, 8, buffer.data());
    EXPECT_EQ(sim.adapter->Commands(), kProbe + 1);
    sim.bus->ClearEvents();
    sim.reader->Close();
    EXPECT_FALSE(sim.reader->IsConfigured());
    // The device is closed first and the pipes are let go afterwards. The event list was cleared
    // just before, so these three events belong to Close() alone.
    EXPECT_EQ(sim.bus->Events(), (std::vector<std::string>{"close 0", "unbind 82", "unbind 01"}));
    sim.reader->ReadBlocks(8, 8, buffer.data());
    EXPECT_EQ(sim.adapter->Commands(), 2 * kProbe + 2);
    // This list counts from 0: the first probe fills 0 to kProbe - 1 and the first read is at
    // kProbe, so the second probe begins at kProbe + 1. Byte 15 is the first byte of the command.
    EXPECT_EQ(sim.adapter->Cbws()[kProbe + 1][15], 0x12);  // the probe starts over with INQUIRY
}

TEST(ReaderDevice, ReadAllFillsTheMediumWithProgressInSteps) {
    SimulatedReader sim;
    // The buffer has 8388608 bytes, but the read covers 16000 blocks of 512, that is 8192000. The
    // fill value shows later whether the remaining 196608 bytes were left alone.
    std::vector<uint8_t> image(8u << 20, 0x77);
    Progress progress;
    sim.reader->ReadAll(image.data(), &Progress::Report, &progress);
    EXPECT_EQ(sim.adapter->Commands(), kProbe + 2000);
    auto medium = sim.adapter->Medium();
    EXPECT_TRUE(std::equal(medium.begin(), medium.begin() + 8192000, image.begin()));
    EXPECT_TRUE(std::all_of(image.begin() + 8192000, image.end(), [](uint8_t b) { return b == 0x77; }));
    ASSERT_EQ(progress.values.size(), 2000u);
    EXPECT_EQ(progress.values.back(), 100);
    // 100 percent over 2000 reports is 20 reports a step, so neighbours are equal or one apart.
    for (size_t i = 1; i < progress.values.size(); ++i) {
        int step = progress.values[i] - progress.values[i - 1];
        ASSERT_TRUE(step == 0 || step == 1) << i;
    }
}

TEST(ReaderDevice, ReadAllStopsQuietlyAtAFailingCommand) {
    SimulatedReader sim;
    // The tenth read loses its status stage. That is not answered with single-block repetitions,
    // so the command count stops at this read.
    sim.adapter->FailStatusStage(kProbe + 10);
    std::vector<uint8_t> image(8u << 20, 0x77);
    Progress progress;
    EXPECT_NO_THROW(sim.reader->ReadAll(image.data(), &Progress::Report, &progress));
    // Nine of 2000 chunks are 0.45 percent, cut to 0; the failing chunk is not reported.
    EXPECT_EQ(progress.values, std::vector<int>(9, 0));
    EXPECT_EQ(sim.adapter->Commands(), kProbe + 10);
    // Nine chunks read; from the failing one on the read's part of the buffer is zero, so that no
    // stale bytes pass for the card's.
    auto medium = sim.adapter->Medium();
    EXPECT_TRUE(std::equal(medium.begin(), medium.begin() + 9 * 4096, image.begin()));
    EXPECT_TRUE(std::all_of(image.begin() + 9 * 4096, image.begin() + 8192000, [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::all_of(image.begin() + 8192000, image.end(), [](uint8_t b) { return b == 0x77; }));
}

TEST(ReaderDevice, ReadAllWithoutAnAdapterReportsNothing) {
    auto bus = std::make_shared<SimulatedUsb>();
    CAU9382 reader(bus);
    std::vector<uint8_t> image(8u << 20);
    Progress progress;
    reader.ReadAll(image.data(), &Progress::Report, &progress);
    EXPECT_TRUE(progress.values.empty());
}

TEST(ReaderDevice, AdapterPulledDuringTheReadStopsItAndIsThenAbsent) {
    SimulatedReader sim;
    // The adapter answers 500 reads and is then gone: 500 of 2000 chunks is 25 percent.
    sim.adapter->VanishAfter(kProbe + 500);
    std::vector<uint8_t> image(8u << 20);
    Progress progress;
    sim.reader->ReadAll(image.data(), &Progress::Report, &progress);
    ASSERT_EQ(progress.values.size(), 500u);
    EXPECT_EQ(progress.values.back(), 25);
    EXPECT_FALSE(sim.reader->IsPresent());
}

TEST(ReaderDevice, PowerLostDuringAWriteKeepsTheBlocksBeforeIt) {
    SimulatedReader sim;
    sim.reader->Configure();
    auto before = sim.adapter->Medium();
    // The write covers blocks 32 to 39. Power goes at the fifth of them, block 36, so 32 to 35
    // hold the new bytes and the medium from 36 on is as before.
    sim.adapter->LosePowerAtBlockWrite(5);
    std::vector<uint8_t> data(4096, 0xC3);
    std::wstring text;
    try {
        sim.reader->WriteBlocks(32, 8, data.data());
    } catch (const CAU9382Exception& e) {
        text = e.Text();
    }
    EXPECT_EQ(text, L"CAU9382::WriteBlocks() CSW");
    auto after = sim.adapter->Medium();
    EXPECT_EQ(sim.adapter->BlocksWritten(), 4u);
    EXPECT_TRUE(std::equal(after.begin() + 32 * 512, after.begin() + 36 * 512, data.begin()));
    EXPECT_TRUE(std::equal(after.begin() + 36 * 512, after.end(), before.begin() + 36 * 512));
}

TEST_F(CloneIds, CloneTakesItsEndpointsFromItsInterfaceKnownAdapterKeepsTheFixedOnes) {
    AddCloneAdapterId({0x46F4, 0x0001});
    {
        SimulatedReader clone({0x46F4, 0x0001});
        clone.adapter->SetEndpoints({0x81, 0x02});
        clone.reader->Configure();
        EXPECT_EQ(clone.bus->Events(),
                  (std::vector<std::string>{"open 0", "configure 0", "bind 0 81", "bind 0 02"}));
        std::vector<uint8_t> buffer(4096);
        clone.reader->ReadBlocks(0, 8, buffer.data());
        EXPECT_EQ(buffer[513], PatternMedium()[513]);
    }
    SimulatedReader known;
    // The same endpoints on a known adapter are not looked up: it still wants 82 for data in,
    // which this device does not have, so the first bind fails.
    known.adapter->SetEndpoints({0x81, 0x02});
    EXPECT_EQ(ConfigureText(*known.reader), L"CAU9382::Configure() BulkInPipe.Bind");
    EXPECT_FALSE(known.reader->IsConfigured());
    // The failed configuration gave the device back.
    EXPECT_EQ(known.bus->Events().back(), "close 0");
}

TEST(UsbIds, ParsesVendorAndProductInHex) {
    EXPECT_EQ(ParseUsbId("46f4:0001"), (UsbId{0x46F4, 0x0001}));
    EXPECT_EQ(ParseUsbId("058F:9380"), (UsbId{0x058F, 0x9380}));
    // The whole string has to match. A fifth digit or a trailing space is refused even though the
    // part before it would parse.
    for (const char* bad :
         {"", "46f4", "46f4:", ":0001", "46f4:00011", "x6f4:0001", "46f4-0001", "46f4:0001 "})
        EXPECT_FALSE(ParseUsbId(bad).has_value()) << bad;
}

TEST(ImageFileAdapter, WritesReachTheFileAndShortFilesAreRefused) {
    TempFolder temp;
    auto medium = PatternMedium();
    for (size_t extra : {size_t(0), size_t(8388608 - 8192000)}) {
        SCOPED_TRACE(extra);
        std::filesystem::path file = temp / "card.raw";
        WriteFile(file, medium, extra);
        std::wstring error;
        auto bus = SimulatedUsb::ForImageFile(file, error);
        ASSERT_TRUE(bus) << WideToUtf8(error);
        CAU9382 reader(bus);
        std::vector<uint8_t> block(512, 0x99);
        reader.WriteBlocks(15999, 1, block.data());
        // The file is read while the reader still exists: the write has to be there already,
        // without waiting for a close.
        auto bytes = ReadFileBytes(file);
        ASSERT_EQ(bytes.size(), medium.size() + extra);
        EXPECT_TRUE(std::equal(block.begin(), block.end(), bytes.begin() + 15999 * 512));
        EXPECT_TRUE(std::equal(medium.begin(), medium.begin() + 15999 * 512, bytes.begin()));
    }
    std::filesystem::path shortFile = temp / "short.raw";
    WriteFile(shortFile, std::vector<uint8_t>(4096), 0);
    std::wstring error;
    EXPECT_FALSE(SimulatedUsb::ForImageFile(shortFile, error));
    EXPECT_NE(error.find(L"4096 bytes"), std::wstring::npos);
    EXPECT_FALSE(SimulatedUsb::ForImageFile(temp / "missing.raw", error));
}

namespace {
// The file as another program leaves it: bytes written in place, then its access and modification
// times put back as they were (dd conv=notrunc, then touch -r).
void RewriteKeepingTimes(const std::filesystem::path& file, const std::vector<uint8_t>& bytes) {
    struct stat st = {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    {
        // Opening for input and output together keeps the content and the file itself; an output
        // stream alone would cut it to nothing. The inner block closes the stream before the times
        // are set, as a later flush would stamp a new modification time.
        std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // Access time goes first, as utimensat expects. The status change time cannot be set back this
    // way and moves on, so the rewrite still leaves a trace.
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}
}  // namespace

// Another program that changes the image file behind the adapter: the adapter says how, and a
// write fails with a write error, leaving the file as the other program left it, while the adapter
// stays; read again, it takes the write. Its own writes and a new mode of the file are no change.
// Before, a rewrite that kept size and modification time went unseen, and a refused write made the
// adapter vanish.
TEST(ImageFileAdapter, AFileChangedElsewhereIsToldAndNotWrittenOverAndTheAdapterStays) {
    TempFolder temp;
    const std::vector<uint8_t> ours = PatternMedium();
    std::vector<uint8_t> theirs = ours;
    // Blocks 100 to 109 differ from our image, away from blocks 0 and 1, which the test itself
    // writes.
    std::fill(theirs.begin() + 100 * 512, theirs.begin() + 110 * 512, uint8_t(0x5A));
    const std::vector<uint8_t> block(512, 0x99);
    struct Case {
        const char* change;
        std::string cause;  // empty: no change
        std::function<void(const std::filesystem::path&)> make;
    };
    const Case cases[] = {
        {"rewritten in place, its times set back", "another program wrote to it",
         [&](const std::filesystem::path& f) { RewriteKeepingTimes(f, theirs); }},
        {"renamed over", "another file was put in its place",
         [&](const std::filesystem::path& f) {
             // The new file is made in the same folder, so the rename can replace the old one in a
             // single step.
             WriteFile(temp / "next.raw", theirs, 0);
             std::filesystem::rename(temp / "next.raw", f);
         }},
        {"removed", "it is gone", [](const std::filesystem::path& f) { std::filesystem::remove(f); }},
        {"given another mode", "",
         [](const std::filesystem::path& f) { ASSERT_EQ(::chmod(f.c_str(), 0600), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        const std::filesystem::path file = temp / "card.raw";
        WriteFile(file, ours, 0);
        std::wstring error;
        std::shared_ptr<SimulatedAdapter> adapter = SimulatedAdapter::FromImageFile(file, error);
        ASSERT_TRUE(adapter) << WideToUtf8(error);
        auto bus = std::make_shared<SimulatedUsb>();
        bus->AddAdapter(adapter);
        CAU9382 reader(bus);
        // Our own write changes the file and its times too, and must not be taken for another
        // program's.
        reader.WriteBlocks(0, 1, block.data());
        EXPECT_EQ(adapter->ImageChangedElsewhere(), "");
        // The file system stamps change times in ticks of a few milliseconds.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        c.make(file);
        EXPECT_EQ(adapter->ImageChangedElsewhere(), c.cause);
        if (c.cause.empty()) {
            reader.WriteBlocks(1, 1, block.data());
            EXPECT_TRUE(std::equal(block.begin(), block.end(), ReadFileBytes(file).begin() + 512));
            continue;
        }
        EXPECT_THROW(reader.WriteBlocks(1, 1, block.data()), BlockDeviceError);
        EXPECT_TRUE(adapter->Present());
        EXPECT_TRUE(reader.IsPresent());
        if (!std::filesystem::exists(file)) {
            EXPECT_FALSE(adapter->ReloadImage(error));
            continue;
        }
        EXPECT_TRUE(ReadFileBytes(file) == theirs);
        ASSERT_TRUE(adapter->ReloadImage(error)) << WideToUtf8(error);
        EXPECT_EQ(adapter->ImageChangedElsewhere(), "");
        reader.WriteBlocks(1, 1, block.data());
        // Built on their content: the block 0 written earlier was lost to their version, so block
        // 1 alone differs from it.
        std::vector<uint8_t> expected = theirs;
        std::copy(block.begin(), block.end(), expected.begin() + 512);
        EXPECT_TRUE(ReadFileBytes(file) == expected);
    }
}

// The card browser stops a read at exit by throwing the reader's exception from the progress
// callback; the read ends there without another command.
TEST(ReaderDevice, ProgressCallbackCanStopTheRead) {
    SimulatedReader sim;
    std::vector<uint8_t> image(8u << 20);
    int calls = 0;
    auto stopAtFive = [](void* context, int) {
        // The counter comes in through the context because a lambda with captures would not
        // convert to a plain function pointer.
        if (++*static_cast<int*>(context) == 5)
            throw CAU9382Exception(L"stopped");
    };
    EXPECT_FALSE(sim.reader->ReadAll(image.data(), stopAtFive, &calls));
    EXPECT_EQ(calls, 5);
    // The report follows the chunk it counts: five reads were done and the sixth was not sent.
    EXPECT_EQ(sim.adapter->Commands(), kProbe + 5);
}
