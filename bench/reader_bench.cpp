// SPDX-License-Identifier: GPL-3.0-or-later
// ReadAll of the whole medium (2000 commands) from the simulated adapter, which has no device
// latency, so what is measured is the transport's own cost per command; the baseline is copying
// the same 8,192,000 bytes with memcpy in the same run. Also one card sector written through
// WriteSector (two commands). And the card browser's read path: CardDatabase::ReadCard on a
// worker thread, its progress sent synchronously to the main window's handler, which sets the
// skinned bar on the GUI thread (offscreen platform), against ReadAll with a callback that does
// nothing, the two taken in turns in one loop.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/AppMessages.h"
#include "app/JobThreads.h"
#include "bench/BenchSupport.h"
#include "card/CardImage.h"
#include "controls/CSkinProgress.h"
#include "platform/MessageBox.h"
#include "platform/usb/SimulatedUsb.h"
#include "reader/CAU9382.h"
#include "transfer/CardDatabase.h"

namespace {
constexpr size_t kMediumBytes = size_t(CAU9382::DEVICE_BLOCKS) * 512;
constexpr double kReadAllLimit = 5.0;
constexpr double kProgressBarLimit = 1.20;

std::vector<uint8_t> PatternMedium() {
    std::vector<uint8_t> medium(kMediumBytes);
    for (size_t i = 0; i < medium.size(); ++i) medium[i] = uint8_t(i * 31 + i / 4096);
    return medium;
}

struct Rig {
    std::shared_ptr<SimulatedUsb> bus = std::make_shared<SimulatedUsb>();
    std::shared_ptr<SimulatedAdapter> adapter;
    std::unique_ptr<CAU9382> reader;
    Rig() {
        adapter = std::make_shared<SimulatedAdapter>(PatternMedium());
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
    state.counters["commands"] = double(CAU9382::DEVICE_BLOCKS / rig.reader->MaxReadBlocks());
}

// What the main window does with the card side's progress messages.
class ProgressWindow : public QWidget {
public:
    ProgressWindow() : cardBar(new CSkinProgress(426, 147, 196, 199, this)) {
        resize(640, 480);
        cardBar->Place();
        cardBar->SetCountedMode(100);
        show();
    }
    bool event(QEvent* e) override {
        if (CAppMessage::IsAppMessage(e)) {
            auto* m = static_cast<CAppMessage*>(e);
            if (m->Message() == WM_APP_PROGRESS && m->lParam == SIDE_CARD)
                cardBar->SetPercent(static_cast<unsigned>(m->wParam));
            return true;
        }
        return QWidget::event(e);
    }
    CSkinProgress* cardBar;
};

// The card browser's side of the read: each chunk's percentage goes to the main window through
// the browser's own send, which waits for the window when a frame has passed since the last.
class ProgressOwner : public CardDatabaseOwner {
public:
    void ReadProgress(int percent) override {
        SendChunkProgress(SIDE_CARD, percent);
        last = percent;
    }
    std::atomic<int> last{0};
};

// One card read through the browser's path: a job thread reads, the GUI thread handles the
// progress messages until the job's end has run there.
struct BarRead {
    std::shared_ptr<SimulatedUsb> bus = std::make_shared<SimulatedUsb>();
    ProgressWindow window;
    ProgressOwner owner;
    CardDatabase db{bus};
    JobThreads jobs;
    BarRead() {
        bus->AddAdapter(std::make_shared<SimulatedAdapter>(PatternMedium()));
        SetMainWindowTarget(&window);
        db.SetOwner(&owner);
        db.OpenReader();
    }
    ~BarRead() {
        jobs.JoinAll();
        db.CloseReader();
        SetMainWindowTarget(nullptr);
    }
    bool Read() {
        window.cardBar->Reset();
        owner.last = 0;
        bool done = false;
        // As the card browser starts its read job: on its job threads, the end on the GUI thread.
        jobs.Start(
            [this] {
                SendToMainWindow(WM_APP_PROGRESS_BEGIN, 0, SIDE_CARD);
                db.ReadCard();
                SendToMainWindow(WM_APP_WORK_END, 0, SIDE_CARD);
            },
            [&done] { done = true; });
        while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return owner.last == 100;
    }
};

void BM_ReadWithProgressBar(benchmark::State& state) {
    BarRead bar;
    for (auto _ : state) {
        if (!bar.Read())
            state.SkipWithError(("read failed at " + std::to_string(bar.owner.last.load()) + "%").c_str());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kMediumBytes));
}

// The target's figures: ReadAll and the read with the bar taken in turns in one loop, both warm,
// so that whatever load the machine carries meets both alike; the medians of each.
double g_pairedReadAllUs = 0, g_pairedBarUs = 0;

void BM_ReadAllAndProgressBarInTurn(benchmark::State& state) {
    BarRead bar;
    // The same adapter and medium for both.
    CAU9382& reader = bar.db.Reader();
    // The kind of buffer the card browser's read fills.
    std::unique_ptr<uint8_t[]> buffer = NewCardImage(kMediumBytes);
    uint8_t* image = buffer.get();
    std::vector<double> plain, withBar;
    auto micros = [](auto from) {
        return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - from).count();
    };
    // Warm both once outside the figures.
    reader.ReadAll(image, nullptr, nullptr);
    bar.Read();
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        int last = 0;
        auto progress = [](void* context, int percent) { *static_cast<int*>(context) = percent; };
        if (!reader.ReadAll(image, progress, &last) || last != 100)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(image);
        plain.push_back(micros(t0));
        t0 = std::chrono::steady_clock::now();
        if (!bar.Read())
            state.SkipWithError("read with the bar failed");
        withBar.push_back(micros(t0));
    }
    g_pairedReadAllUs = Median(plain);
    g_pairedBarUs = Median(withBar);
    state.counters["ReadAll_us"] = g_pairedReadAllUs;
    state.counters["bar_us"] = g_pairedBarUs;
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
    CloseImage();
}

// How long a thread asleep for a millisecond takes to run again once woken by a thread that was
// busy meanwhile, as the GUI thread wakes the card browser's job thread once per read: a machine
// whose idle processors wake slowly pays that on top of the read. The median of many rounds.
double SleeperWakeUs() {
    using Clock = std::chrono::steady_clock;
    constexpr int kRounds = 200;
    std::mutex mutex;
    std::condition_variable wake;
    bool go = false;
    Clock::time_point sent;
    std::atomic<bool> running{false};
    std::vector<double> latencies;
    std::thread sleeper([&] {
        for (int i = 0; i < kRounds; ++i) {
            std::unique_lock<std::mutex> lock(mutex);
            wake.wait(lock, [&] { return go; });
            go = false;
            latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
            lock.unlock();
            running = true;
        }
    });
    for (int i = 0; i < kRounds; ++i) {
        for (const auto from = Clock::now(); Clock::now() - from < std::chrono::milliseconds(1);) {
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            go = true;
            sent = Clock::now();
        }
        wake.notify_one();
        while (!running.exchange(false)) {
        }
    }
    sleeper.join();
    return Median(latencies);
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
BENCHMARK(BM_ReadWithProgressBar)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ReadAllAndProgressBarInTurn)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_WriteSector)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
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
    double barUs = g_pairedBarUs;
    std::printf("in turn, medians: ReadAll %.1f us, card read with the progress bar %.1f us\n",
                g_pairedReadAllUs, barUs);
    double barRatio = g_pairedReadAllUs > 0 ? barUs / g_pairedReadAllUs : 0;
    std::printf("target read_with_progress_bar_vs_read_all: %.2f (limit %.2f) %s\n", barRatio,
                kProgressBarLimit,
                g_pairedReadAllUs > 0 && barUs > 0 && barRatio <= kProgressBarLimit ? "ok" : "over");
    std::printf("a thread asleep 1 ms runs %.1f us after it is woken (median)\n", SleeperWakeUs());
    return 0;
}
