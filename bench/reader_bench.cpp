// SPDX-License-Identifier: GPL-3.0-or-later
// ReadAll of the whole medium (2000 commands) from the simulated adapter, which has no device
// latency, so what is measured is the transport's own cost per command; the baseline is copying
// the same 8,192,000 bytes with memcpy in the same run. Also one card sector written through
// WriteSector (two commands).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "card/CardImage.h"
#include "platform/MessageBox.h"
#include "platform/usb/SimulatedUsb.h"
#include "reader/CAU9382.h"

namespace {
constexpr size_t kMediumBytes = size_t(CAU9382::DEVICE_BLOCKS) * 512;
constexpr double kReadAllLimit = 5.0;

struct Rig {
    std::shared_ptr<SimulatedUsb> bus = std::make_shared<SimulatedUsb>();
    std::shared_ptr<SimulatedAdapter> adapter;
    std::unique_ptr<CAU9382> reader;
    Rig() {
        std::vector<uint8_t> medium(kMediumBytes);
        for (size_t i = 0; i < medium.size(); ++i) medium[i] = uint8_t(i * 31 + i / 4096);
        adapter = std::make_shared<SimulatedAdapter>(std::move(medium));
        bus->AddAdapter(adapter);
        reader = std::make_unique<CAU9382>(bus);
        reader->Configure();
    }
};

void BM_MemcpyMedium(benchmark::State& state) {
    std::vector<uint8_t> source(kMediumBytes, 0x5A);
    std::vector<uint8_t> target(8u << 20);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), kMediumBytes);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kMediumBytes));
}

void BM_ReadAll(benchmark::State& state) {
    Rig rig;
    std::vector<uint8_t> image(8u << 20);
    int last = 0;
    auto progress = [](void* context, int percent) { *static_cast<int*>(context) = percent; };
    for (auto _ : state) {
        if (!rig.reader->ReadAll(image.data(), progress, &last) || last != 100)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(image.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kMediumBytes));
    state.counters["commands"] = double(CAU9382::DEVICE_BLOCKS / rig.reader->MaxReadBlocks);
}

void BM_WriteSector(benchmark::State& state) {
    Rig rig;
    SetMessageBoxHandler([](const std::wstring&, unsigned) { return IDOK; });
    OpenImage(NewCardImage());
    SetReader(rig.reader.get());
    SetWriteThrough(true);
    std::vector<uint8_t> sector(8192, 0xA7);
    int32_t n = 0;
    for (auto _ : state) {
        if (WriteSector(sector.data(), 5 + n++ % 995) != 0)
            state.SkipWithError("write failed");
    }
    SetWriteThrough(false);
    SetReader(nullptr);
    OpenImage(nullptr);
}

// Keeps each run's time per iteration for the target lines.
class Collector : public benchmark::ConsoleReporter {
public:
    // Plain text: the figures below follow it in logs.
    Collector() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration)
                seconds[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;  // in the run's time unit
};
}  // namespace

BENCHMARK(BM_MemcpyMedium)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadAll)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteSector)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();
    double memcpyUs = collector.seconds["BM_MemcpyMedium"];
    double readAllUs = collector.seconds["BM_ReadAll"];
    double writeUs = collector.seconds["BM_WriteSector"];
    std::printf("memcpy of %zu bytes: %.1f us\n", kMediumBytes, memcpyUs);
    std::printf("ReadAll, 2000 commands: %.1f us (%.2f us per command)\n", readAllUs, readAllUs / 2000);
    std::printf("WriteSector, 2 commands: %.2f us\n", writeUs);
    double ratio = memcpyUs > 0 ? readAllUs / memcpyUs : 0;
    std::printf("target read_all_vs_memcpy: %.2f (limit %.1f) %s\n", ratio, kReadAllLimit,
                memcpyUs > 0 && ratio <= kReadAllLimit ? "ok" : "over");
    return 0;
}
