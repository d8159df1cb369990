// SPDX-License-Identifier: GPL-3.0-or-later
// Keeping one card state in the history (the comparison with the states kept of the card, the
// atomic write, the limits) against a plain copy of the same 8 MiB to the same folder with a
// flush at the end; and a restore through the simulated adapter (the whole medium written, read
// back and compared) against ReadAll of the medium, the two taken in turns in one loop.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "card/CardImage.h"
#include "card/CardLayout.h"
#include "card/CardRestore.h"
#include "history/CardHistory.h"
#include "platform/CopyBytes.h"
#include "platform/MessageBox.h"
#include "platform/usb/SimulatedUsb.h"
#include "reader/CAU9382.h"

namespace fs = std::filesystem;

namespace {
constexpr double kKeepLimit = 2.0;
constexpr double kRestoreLimit = 2.0;
constexpr size_t kMediumBytes = size_t(CAU9382::DEVICE_BLOCKS) * 512;

fs::path BenchFolder() {
    const char* tmp = std::getenv("TMPDIR");
    static fs::path folder =
        fs::path(tmp && *tmp ? tmp : "/tmp") / ("torvelin-history-bench-" + std::to_string(::getpid()));
    return folder;
}

std::vector<uint8_t> CardBytes(uint32_t variant) {
    std::vector<uint8_t> img(image_size);
    for (size_t i = 0; i < img.size(); ++i) img[i] = uint8_t(i * 31 + i / 4096 + variant);
    std::fill(img.begin(), img.begin() + 12, uint8_t(0x42));  // one card, one serial
    return img;
}

void BM_PlainCopy(benchmark::State& state) {
    fs::create_directories(BenchFolder());
    std::vector<uint8_t> img = CardBytes(0);
    fs::path path = BenchFolder() / "plain.raw";
    for (auto _ : state) {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        size_t done = 0;
        while (fd >= 0 && done < img.size()) {
            ssize_t n = ::write(fd, img.data() + done, img.size() - done);
            if (n <= 0)
                break;
            done += size_t(n);
        }
        if (fd < 0 || done != img.size() || ::fsync(fd) != 0)
            state.SkipWithError("write failed");
        ::close(fd);
    }
    fs::remove(path);
}

void BM_KeepState(benchmark::State& state) {
    CardHistory history(BenchFolder() / "history");
    static uint32_t variant = 1;  // across the runs the library makes
    std::vector<uint8_t> img = CardBytes(0);
    for (auto _ : state) {
        state.PauseTiming();
        ++variant;
        std::memcpy(&img[5 * 8192], &variant, sizeof variant);  // a card changed since its last state
        state.ResumeTiming();
        std::string error;
        if (history.Keep(img, &error) != CardHistory::KeepResult::Kept) {
            state.SkipWithError(("keep failed: " + error).c_str());
            break;
        }
    }
    uintmax_t kept = 0;
    for (const KeptState& s : history.List()) kept += s.size;
    state.counters["states"] = double(history.List().size());
    state.counters["MiB kept"] = double(kept) / (1 << 20);
}

struct Rig {
    std::shared_ptr<SimulatedUsb> bus = std::make_shared<SimulatedUsb>();
    std::shared_ptr<SimulatedAdapter> adapter;
    std::unique_ptr<CAU9382> reader;
    Rig() {
        adapter = std::make_shared<SimulatedAdapter>(std::vector<uint8_t>(kMediumBytes, 0));
        bus->AddAdapter(adapter);
        reader = std::make_unique<CAU9382>(bus);
        reader->Configure();
    }
};

void BM_ReadAll(benchmark::State& state) {
    Rig rig;
    std::vector<uint8_t> image(image_size);
    for (auto _ : state) {
        if (!rig.reader->ReadAll(image.data(), nullptr, nullptr))
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(image.data());
    }
}

// The target's figures: a restore (written, read back, compared) and ReadAll taken in turns on one
// adapter and one read-back buffer, both warm, so that load and memory placement meet both alike;
// the medians of each. ReadAll's own speed over the simulated adapter moves several times with
// where its buffers lie, which a separate run of each would take for the restore's.
double g_pairedReadAllMs = 0, g_pairedRestoreMs = 0;

void BM_RestoreAndReadAllInTurn(benchmark::State& state) {
    Rig rig;
    SetMessageBoxHandler([](const std::wstring&, unsigned) { return IDOK; });
    OpenImage(NewCardImage());
    SetMediumSectors(medium_sector_count);
    SetReader(rig.reader.get());
    SetWriteThrough(true);
    std::vector<uint8_t> back(image_size);
    std::vector<std::vector<uint8_t>> sources{CardBytes(1), CardBytes(2)};
    std::vector<int32_t> differ;
    auto millis = [](auto from) {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - from).count();
    };
    rig.reader->ReadAll(back.data(), nullptr, nullptr);
    WriteWholeCard(sources[0], {}, &differ);
    std::vector<double> reads, restores;
    size_t n = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        if (!rig.reader->ReadAll(back.data(), nullptr, nullptr))
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(back.data());
        reads.push_back(millis(t0));
        // Each restore changes the card, as a restore does. The program reads the image to restore
        // into a card buffer before the restore starts; so does this, outside the figure.
        const std::vector<uint8_t>& next = sources[++n % 2];
        std::unique_ptr<uint8_t[]> loaded = NewCardImage(next.size());
        CopyBytes(loaded.get(), next.data(), next.size());
        t0 = std::chrono::steady_clock::now();
        if (WriteWholeCard(std::move(loaded), next.size(), {}, &differ) != RestoreResult::Verified) {
            state.SkipWithError("restore failed");
            break;
        }
        restores.push_back(millis(t0));
    }
    g_pairedReadAllMs = Median(reads);
    g_pairedRestoreMs = Median(restores);
    state.counters["ReadAll_ms"] = g_pairedReadAllMs;
    state.counters["restore_ms"] = g_pairedRestoreMs;
    SetWriteThrough(false);
    SetReader(nullptr);
    CloseImage();
}

// A restore alone, written, read back and compared.
void BM_Restore(benchmark::State& state) {
    Rig rig;
    SetMessageBoxHandler([](const std::wstring&, unsigned) { return IDOK; });
    OpenImage(NewCardImage());
    SetMediumSectors(medium_sector_count);
    SetReader(rig.reader.get());
    SetWriteThrough(true);
    std::vector<uint8_t> img = CardBytes(1);
    for (auto _ : state) {
        if (WriteWholeCard(img) != RestoreResult::Verified) {
            state.SkipWithError("restore failed");
            break;
        }
    }
    SetWriteThrough(false);
    SetReader(nullptr);
    CloseImage();
}

class Collector : public benchmark::ConsoleReporter {
public:
    Collector() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration)
                seconds[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
};

void Target(const char* name, double value, double base, double limit) {
    double ratio = base > 0 ? value / base : 0;
    std::printf("target %s: %.2f (limit %.1f) %s\n", name, ratio, limit,
                base > 0 && ratio <= limit ? "ok" : "over");
}
}  // namespace

BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_KeepState)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ReadAll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RestoreAndReadAllInTurn)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Restore)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(BenchFolder(), ec);
    double copy = collector.seconds["BM_PlainCopy/min_time:2.000"],
           keep = collector.seconds["BM_KeepState/min_time:2.000"];
    double readAll = collector.seconds["BM_ReadAll"];
    double alone = collector.seconds["BM_Restore"];
    std::printf("plain copy of 8 MiB with a flush: %.2f ms; keeping one state: %.2f ms\n", copy, keep);
    std::printf("ReadAll alone: %.2f ms; a restore alone: %.2f ms\n", readAll, alone);
    std::printf("in turn, medians: ReadAll %.2f ms, restore (write, read back, compare) %.2f ms\n",
                g_pairedReadAllMs, g_pairedRestoreMs);
    Target("keep_state_vs_plain_copy", keep, copy, kKeepLimit);
    Target("restore_vs_read_all", g_pairedRestoreMs, g_pairedReadAllMs, kRestoreLimit);
    return 0;
}
