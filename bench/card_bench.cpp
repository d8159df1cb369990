// SPDX-License-Identifier: GPL-3.0-or-later
// Figures of the card file system, each against a baseline that does the operation's
// unavoidable work and nothing else: it moves the same bytes to the same places in an 8 MiB
// image and computes the same checksums. Open and list: the five system sectors copied out of
// the image into working copies, the checksums of both directories and both tables verified,
// every entry read. Add, delete and format: each sector the operation writes (recorded once
// through a counting device) copied into its place in the image, a save's data sectors from the
// save's own bytes, and the checksums of the system sectors among them computed. Operation and
// baseline run interleaved in one loop, so that the machine's load falls on both alike; each
// figure is the median round.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "card/BlockDevice.h"
#include "card/CardFile.h"
#include "card/CardFormat.h"
#include "card/CardImage.h"
#include "card/CardTexts.h"
#include "card/SystemFile.h"
#include "platform/AtomicFile.h"
#include "platform/Codepage.h"
#include "platform/ReadOnlyFile.h"
#include "saves/SaveConversion.h"
#include "saves/SaveNode.h"

namespace {
CardDirEntry MadeUpEntry(const std::string& name) {
    CardDirEntry e = CardDirEntry::Filled(0);
    std::memcpy(&e.bytes[0], "GBNE01", 6);
    std::memcpy(&e.bytes[8], name.data(), std::min<size_t>(name.size(), 32));
    return e;
}

// Data that start with two NUL-padded comment lines, as saves keep them.
std::vector<uint8_t> MadeUpData(const std::string& name, int sectors) {
    std::vector<uint8_t> d(static_cast<size_t>(sectors) * sector_size, static_cast<uint8_t>(sectors));
    std::memset(d.data(), 0, 64);
    std::memcpy(d.data(), name.data(), name.size());
    std::memcpy(d.data() + 32, "made up", 7);
    return d;
}

AddResult AddMadeUp(const std::string& name, int sectors) {
    std::vector<uint8_t> d = MadeUpData(name, sectors);
    return AddCardFile(MadeUpEntry(name), d.data(), static_cast<uint32_t>(d.size()));
}

// A formatted card with 126 saves beside the system file; a quarter of them deleted and added
// again with other sizes, so their chains run through the holes of the others.
std::vector<uint8_t> FullCard() {
    OpenImage(NewCardImage());
    FormatCard(0);
    for (int i = 0; i < 126; ++i) AddMadeUp("save " + std::to_string(i), i % 13 + 1);
    for (int i = 0; i < 126; i += 4)
        DeleteCardFile(FindCardFile(MadeUpEntry("").bytes.data(),
                                    MadeUpEntry("save " + std::to_string(i)).bytes.data() + 8));
    for (int i = 0; i < 126; i += 4) AddMadeUp("save " + std::to_string(i), (i * 7) % 11 + 1);
    std::vector<uint8_t> img(CurrentCard().Bytes(), CurrentCard().Bytes() + image_size);
    CloseImage();
    return img;
}

// What the card file system hands out for a listing: every entry and its two filtered comment
// lines. With wide texts, what the card browser then makes of them: two heap strings a save,
// which costs as much again and is shown beside the target.
template <bool WideTexts>
size_t ListCard() {
    size_t chars = 0;
    for (int32_t slot = 0; slot < GetFileCount(); ++slot) {
        CardDirEntry e;
        GetDirEntry(slot, e);
        uint8_t l1[32], l2[32];
        GetComments(slot, l1, l2);
        if constexpr (WideTexts) {
            chars += CardTextToWide(l1, sizeof l1).size();
            chars += CardTextToWide(l2, sizeof l2).size();
        } else {
            chars += size_t{l1[0]} + l2[0] + e.bytes[0];
        }
    }
    return chars;
}

template <bool WideTexts>
void OpenAndList(benchmark::State& state) {
    for (auto _ : state) {
        OpenOutcome r = ReopenImage();
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(ListCard<WideTexts>());
    }
}

void OpenOnly(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(ReopenImage());
}

void ChecksumSector(benchmark::State& state) {
    std::vector<uint8_t> sector(sector_size, 0x5A);
    for (auto _ : state) benchmark::DoNotOptimize(Checksum(sector.data(), DIR_CHECKED_LENGTH));
}

std::vector<uint8_t> g_hundred;
const CardDirEntry g_hundredEntry = MadeUpEntry("one hundred");

void OpenFormattedInMemory() {
    OpenImage(NewCardImage());
    FormatCard(0);
}

AddResult AddHundred() {
    WriteSystemFileSector();
    return AddCardFile(g_hundredEntry, g_hundred.data(), static_cast<uint32_t>(g_hundred.size()));
}

bool DeleteHundred() {
    WriteSystemFileSector();
    return DeleteCardFile(FindCardFile(g_hundredEntry.bytes.data(), g_hundredEntry.bytes.data() + 8));
}

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

std::filesystem::path g_scratch;
constexpr size_t kMegabyte = 1 << 20;

// The conversion's own work: the converted file built into a buffer of the caller's.
void ConvertMegabyteInMemory(benchmark::State& state) {
    std::vector<uint8_t> source(kMegabyte, 'c'), converted(ConvertedSize(kMegabyte));
    for (auto _ : state) {
        size_t at = 0;
        auto whole = [&](uint64_t) { return std::span<const uint8_t>(source); };
        auto into = [&](std::span<const uint8_t> bytes) {
            std::memcpy(converted.data() + at, bytes.data(), bytes.size());
            at += bytes.size();
            return true;
        };
        benchmark::DoNotOptimize(WriteConverted(ConversionTitle("one-megabyte.bin"), kMegabyte, whole, into));
        benchmark::DoNotOptimize(converted.data());
        benchmark::ClobberMemory();
    }
}

// Its baseline: the source's bytes copied once into their place after the head.
void CopyConversionBytes(benchmark::State& state) {
    std::vector<uint8_t> source(kMegabyte, 'c'), converted(ConvertedSize(kMegabyte));
    const size_t head = ConvertedHead("", kMegabyte).size();
    for (auto _ : state) {
        std::memcpy(converted.data() + head, source.data(), kMegabyte);
        benchmark::DoNotOptimize(converted.data());
        benchmark::ClobberMemory();
    }
}

// The whole conversion, file to file, each time onto a destination that does not exist yet.
void ConvertMegabyteFile(benchmark::State& state) {
    std::filesystem::path source = g_scratch / "one-megabyte.bin", dest = g_scratch / "one-megabyte.sav";
    for (auto _ : state) {
        std::filesystem::remove(dest);
        auto t0 = Clock::now();
        bool ok = SaveNode::ConvertForeignFile(source, dest);
        auto t1 = Clock::now();
        benchmark::DoNotOptimize(ok);
        state.SetIterationTime(Seconds(t0, t1));
    }
}

// Its baseline: the same file copied with the same care for the user's data: read whole, written
// to a temporary file beside the copy, flushed to the medium, renamed over it, the folder flushed.
void CopyMegabyteFileDurably(benchmark::State& state) {
    std::filesystem::path source = g_scratch / "one-megabyte.bin", dest = g_scratch / "one-megabyte.copy";
    std::vector<uint8_t> buffer(kMegabyte);
    for (auto _ : state) {
        std::filesystem::remove(dest);
        auto t0 = Clock::now();
        platform::ReadOnlyFile in(source);
        size_t got = in.ReadAt(0, buffer);
        bool ok = platform::WriteFileAtomically(dest, {std::span(buffer).first(got)});
        auto t1 = Clock::now();
        benchmark::DoNotOptimize(ok);
        state.SetIterationTime(Seconds(t0, t1));
    }
}

// The sectors one operation writes, in order, recorded through the reader.
class RecordingDevice : public BlockDevice {
public:
    void WriteBlocks(uint32_t first, uint32_t count, const uint8_t*) override {
        for (uint32_t b = first; b < first + count; ++b) {
            int32_t sector = static_cast<int32_t>(b / blocks_per_sector);
            if (sectors.empty() || sectors.back() != sector)
                sectors.push_back(sector);
        }
    }
    uint32_t MaxWriteBlocks() const override { return 8; }
    uint32_t BlockSize() const override { return device_block_size; }
    std::vector<int32_t> sectors;
};

// The baseline of an operation that writes these sectors: each copied into its place in the
// image, and a system sector's checksums computed as the operation computes them. The sectors of
// a save's data come from the save's own bytes, in the order written, as the operation's do (not
// from one sector the cache keeps at hand); the others from one sector, as the operation copies
// them from its working copies.
class SectorBaseline {
public:
    explicit SectorBaseline(std::vector<int32_t> sectors, std::span<const uint8_t> data = {})
        : sectors_(std::move(sectors)),
          image_(static_cast<size_t>(image_size), 0),
          source_(sector_size, 0x3C),
          data_(data) {}
    size_t Run() {
        size_t sums = 0;
        size_t next = 0;
        for (int32_t sector : sectors_) {
            uint8_t* at = image_.data() + static_cast<size_t>(sector) * sector_size;
            const bool dataSector = sector >= first_data_sector && sector != SYSTEM_FILE_SECTOR &&
                                    (next + 1) * sector_size <= data_.size();
            std::memcpy(at, dataSector ? data_.data() + (next++) * sector_size : source_.data(), sector_size);
            if (sector == HEADER_SECTOR)
                sums += Checksum(at, HEADER_CHECKED_LENGTH).first;
            else if (sector == DIR_A_SECTOR || sector == DIR_B_SECTOR)
                sums += Checksum(at, DIR_CHECKED_LENGTH).first;
            else if (sector == BAT_A_SECTOR || sector == BAT_B_SECTOR)
                sums += Checksum(at + BAT_CHECKED_FROM, sector_size - BAT_CHECKED_FROM).first;
        }
        benchmark::DoNotOptimize(image_.data());
        benchmark::ClobberMemory();
        return sums;
    }
    size_t Count() const { return sectors_.size(); }

private:
    std::vector<int32_t> sectors_;
    std::vector<uint8_t> image_;
    std::vector<uint8_t> source_;
    std::span<const uint8_t> data_;
};

// The sectors op writes, run once on a fresh formatted card after prepare.
std::vector<int32_t> SectorsWrittenBy(const std::function<void()>& prepare, const std::function<void()>& op) {
    RecordingDevice dev;
    OpenFormattedInMemory();
    prepare();
    SetReader(&dev);
    SetWriteThrough(true);
    op();
    SetWriteThrough(false);
    SetReader(nullptr);
    CloseImage();
    return dev.sectors;
}

// The baseline of open and list: the system sectors copied out, their four checksums verified
// and every entry read from the directory.
size_t OpenListBaseline(const uint8_t* image, uint8_t* working) {
    std::memcpy(working, image, 5 * static_cast<size_t>(sector_size));
    size_t sums = Checksum(working + DIR_A_SECTOR * sector_size, DIR_CHECKED_LENGTH).first +
                  Checksum(working + DIR_B_SECTOR * sector_size, DIR_CHECKED_LENGTH).first;
    for (int32_t t : {BAT_A_SECTOR, BAT_B_SECTOR})
        sums += Checksum(working + t * sector_size + BAT_CHECKED_FROM, sector_size - BAT_CHECKED_FROM).first;
    const uint8_t* dir = working + DIR_A_SECTOR * sector_size;
    for (int i = 0; i < 127; ++i) sums += dir[static_cast<size_t>(i) * dir_entry_size];
    return sums;
}

// Operation and baseline timed in turn, rounds times; the ratio of the medians.
double Interleaved(const char* name, int rounds, const std::function<void()>& before,
                   const std::function<void()>& op, const std::function<void()>& baseline) {
    std::vector<double> ops, bases;
    for (int r = 0; r < rounds; ++r) {
        before();
        auto t0 = Clock::now();
        op();
        auto t1 = Clock::now();
        baseline();
        auto t2 = Clock::now();
        ops.push_back(Seconds(t0, t1));
        bases.push_back(Seconds(t1, t2));
    }
    double o = Median(ops), b = Median(bases);
    std::printf("%s: %.2f us, baseline %.2f us\n", name, o * 1e6, b * 1e6);
    return o / b;
}

// Records each benchmark's real time per iteration while printing the usual table.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) seconds[r.benchmark_name()] = r.GetAdjustedRealTime() / 1e9;
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
};

// Counts the card sectors written through the reader.
class CountingDevice : public BlockDevice {
public:
    void WriteBlocks(uint32_t, uint32_t count, const uint8_t*) override { blocks += count; }
    uint32_t MaxWriteBlocks() const override { return 8; }
    uint32_t BlockSize() const override { return device_block_size; }
    uint32_t blocks = 0;
};

bool Target(const char* name, double ratio, double limit) {
    bool ok = ratio <= limit;
    std::printf("target %s: %.2f (limit %.2f) %s\n", name, ratio, limit, ok ? "ok" : "over");
    return ok;
}

bool ExactTarget(const char* name, uint32_t got, uint32_t expected) {
    std::printf("%s: %u sectors written, expected %u\n", name, got, expected);
    double ratio = static_cast<double>(got) / expected;
    bool ok = got == expected;
    std::printf("target %s: %.2f (limit 1.00) %s\n", name, ratio, ok ? "ok" : "over");
    return ok;
}
}  // namespace

int main(int argc, char** argv) {
    std::vector<uint8_t> full = FullCard();
    // Installed once; the benchmarks below parse it again in place.
    std::unique_ptr<uint8_t[]> fullImage = NewCardImage(image_size);
    std::memcpy(fullImage.get(), full.data(), image_size);
    std::printf("full card: %d files\n", OpenImage(std::move(fullImage)).files);
    g_hundred = MadeUpData("one hundred", 100);

    std::error_code ec;
    std::filesystem::path base =
        std::filesystem::is_directory("/dev/shm", ec) ? "/dev/shm" : std::filesystem::temp_directory_path();
    g_scratch = base / ("torvelin-card-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(g_scratch);
    {
        std::ofstream src(g_scratch / "one-megabyte.bin", std::ios::binary);
        std::vector<char> mb(kMegabyte, 'c');
        src.write(mb.data(), static_cast<std::streamsize>(mb.size()));
    }
    std::printf("conversion files in %s\n", g_scratch.c_str());

    benchmark::RegisterBenchmark("open_and_list_full_card_wide_texts", OpenAndList<true>);
    benchmark::RegisterBenchmark("open_full_card", OpenOnly);
    benchmark::RegisterBenchmark("checksum_sector", ChecksumSector);
    benchmark::RegisterBenchmark("convert_1_mib", ConvertMegabyteInMemory);
    benchmark::RegisterBenchmark("memcpy_convert_bytes", CopyConversionBytes);
    benchmark::RegisterBenchmark("convert_1_mib_file", ConvertMegabyteFile)->UseManualTime();
    benchmark::RegisterBenchmark("copy_1_mib_file_durably", CopyMegabyteFileDurably)->UseManualTime();

    benchmark::Initialize(&argc, argv);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::filesystem::remove_all(g_scratch, ec);

    // The card operations against their baselines, interleaved.
    constexpr int kRounds = 301;
    std::vector<uint8_t> working(5 * static_cast<size_t>(sector_size));
    std::vector<uint8_t> fullCopy = full;
    size_t sink = 0;
    double openListBase = 0;
    const double openList = Interleaved(
        "open_and_list_full_card", kRounds, [] {},
        [&] {
            sink += static_cast<size_t>(ReopenImage().files);
            sink += ListCard<false>();
        },
        [&] {
            auto t0 = Clock::now();
            sink += OpenListBaseline(fullCopy.data(), working.data());
            openListBase += Seconds(t0, Clock::now());
        });
    openListBase /= kRounds;
    CloseImage();  // frees the full card

    SectorBaseline addBase(SectorsWrittenBy([] {}, [] { AddHundred(); }), g_hundred);
    SectorBaseline deleteBase(SectorsWrittenBy([] { AddHundred(); }, [] { DeleteHundred(); }));
    SectorBaseline formatBase(SectorsWrittenBy([] {}, [] { FormatCard(0); }));
    OpenFormattedInMemory();
    // Each round's add follows the delete of the one before, off the clock.
    const double add = Interleaved(
        "add_100_blocks", kRounds, [] { DeleteHundred(); },
        [&] { sink += static_cast<size_t>(AddHundred() == AddResult::Added ? GetFileCount() : 0); },
        [&] { sink += addBase.Run(); });
    const double del = Interleaved(
        "delete_100_blocks", kRounds, [] { AddHundred(); }, [&] { sink += DeleteHundred(); },
        [&] { sink += deleteBase.Run(); });
    const double format = Interleaved(
        "format", kRounds, [] {}, [&] { sink += static_cast<size_t>(FormatCard(0)); },
        [&] { sink += formatBase.Run(); });
    CloseImage();
    benchmark::DoNotOptimize(sink);
    std::printf("baselines: add %zu sectors, delete %zu, format %zu\n", addBase.Count(), deleteBase.Count(),
                formatBase.Count());

    // Sectors each operation writes through the reader.
    CountingDevice dev;
    OpenFormattedInMemory();
    SetReader(&dev);
    SetWriteThrough(true);
    AddHundred();
    uint32_t added = dev.blocks / blocks_per_sector;
    dev.blocks = 0;
    DeleteHundred();
    uint32_t deleted = dev.blocks / blocks_per_sector;
    dev.blocks = 0;
    FormatCard(0);
    uint32_t formatted = dev.blocks / blocks_per_sector;
    SetReader(nullptr);
    SetWriteThrough(false);
    CloseImage();
    std::printf(
        "format: %u sectors written (header, two tables, the system file, an empty directory, then both "
        "directories)\n",
        formatted);

    auto& s = reporter.seconds;
    auto ratio = [&](const char* op, const std::string& base) { return s[op] / s[base]; };
    bool ok = true;
    ok &= Target("open_list_full_card", openList, 10);
    std::printf("with the browser's wide texts: %.2f x the open-and-list baseline\n",
                s["open_and_list_full_card_wide_texts"] / openListBase);
    ok &= Target("add_100_blocks", add, 3);
    ok &= Target("delete_100_blocks", del, 3);
    ok &= Target("format", format, 3);
    ok &= Target("convert_1_mib", ratio("convert_1_mib", "memcpy_convert_bytes"), 3);
    ok &= Target("convert_1_mib_file",
                 ratio("convert_1_mib_file/manual_time", "copy_1_mib_file_durably/manual_time"), 1.5);
    ok &= ExactTarget("add_sectors_written", added, 100 + 1 + 4);
    ok &= ExactTarget("delete_sectors_written", deleted, 1 + 4);
    return ok ? 0 : 1;
}
