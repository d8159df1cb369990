// SPDX-License-Identifier: GPL-3.0-or-later
// Scanning a Saves folder of 10,000 one-block saves, and listing it end to end as
// "torvelin-cli pc-list --json" does (scan, sort and output), each against the baseline of
// opening and reading every file once; sorting 100,000 long names, and 10,000 to see how the
// sort grows. And the PC browser's fill of the same 10,000 saves (the tree's rows built from the
// database under the offscreen platform) against the same baseline.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/Browsers.h"
#include "app/CPcTree.h"
#include "bench/SaveFolder.h"
#include "cli/Commands.h"
#include "platform/Globals.h"
#include "saves/PcDatabase.h"

namespace fs = std::filesystem;

namespace {

constexpr int kSaves = 10000;

fs::path g_folder;

void MakeFolder() {
    g_appFolder = fs::temp_directory_path() / ("torvelin-pc-bench-" + std::to_string(::getpid()));
    g_folder = SavesFolderPath();
    MakeSaveFolder(g_folder, kSaves, false);
}

void BM_ScanFolder(benchmark::State& state) {
    PcDatabase db(VolumeSettings{"/nonexistent", "/nonexistent", "/nonexistent"});
    db.ScanDrives(false);
    FolderNode* folder = db.FolderAt(0);
    for (auto _ : state) {
        db.RescanFolder(folder);
        benchmark::DoNotOptimize(folder->saves.data());
    }
    if (folder->saves.size() != kSaves)
        state.SkipWithError("scan lost saves");
}

void BM_ReadEachFileOnce(benchmark::State& state) {
    std::vector<char> buffer(256 * 1024);
    for (auto _ : state) {
        for (const auto& entry : fs::directory_iterator(g_folder)) {
            int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
            while (::read(fd, buffer.data(), buffer.size()) > 0) {
            }
            ::close(fd);
        }
    }
}

// The whole listing of the command, its JSON text kept in memory.
void BM_PcListJson(benchmark::State& state) {
    const std::vector<std::string> args = {"--data-dir", g_appFolder.string(), "--json"};
    for (auto _ : state) {
        std::ostringstream out, err;
        if (PcListCommand(args, out, err) != 0 || out.str().size() < size_t(kSaves) * 20)
            state.SkipWithError("pc-list failed");
        benchmark::DoNotOptimize(out.str().data());
    }
}

// The PC browser as the main window makes it, filled afresh each time as on start. The main
// window fills it once; each fill here first empties the tree and the database (timed too), so
// that every one lists the one Saves folder again rather than one more copy of it each time.
void BM_PcTreeFill(benchmark::State& state) {
    QWidget window;
    window.resize(760, 520);
    Browsers browsers =
        CreateBrowsersWithVolumes(&window, VolumeSettings{"/nonexistent", "/nonexistent", "/nonexistent"});
    auto* tree = dynamic_cast<CPcTree*>(browsers.pc);
    window.show();
    size_t listed = 0, firstFolders = 0;
    bool fresh = true;
    for (auto _ : state) {
        tree->DeleteAllItems(false);
        tree->Database().folders.clear();
        tree->AddRoot();
        tree->FillDatabases(false);
        const PcDatabase& db = tree->Database();
        FolderNode* folder = db.FolderAt(0);
        listed = folder ? folder->saves.size() : 0;
        // Every fill lists the same folders, each row once: the root, the folders with their saves
        // and the card history's folder.
        size_t rows = 2 + db.FolderCount();
        for (size_t i = 0; i < db.FolderCount(); ++i) rows += db.SaveCount(i);
        if (firstFolders == 0)
            firstFolders = db.FolderCount();
        fresh = fresh && db.FolderCount() == firstFolders && tree->ItemCount() == rows;
    }
    if (listed != kSaves || !fresh)
        state.SkipWithError("the fill did not list the Saves folder once");
}

std::vector<std::unique_ptr<SaveNode>> Nodes(size_t count) {
    std::mt19937 rng(11);
    std::vector<std::unique_ptr<SaveNode>> nodes;
    for (size_t i = 0; i < count; ++i) {
        auto node = std::make_unique<SaveNode>();
        std::string name = RandomSaveText(rng, 4, 40);
        node->longName.assign(name.begin(), name.end());
        nodes.push_back(std::move(node));
    }
    return nodes;
}

void BM_SortNames(benchmark::State& state) {
    auto master = Nodes(static_cast<size_t>(state.range(0)));
    std::vector<SaveNode*> order;
    for (auto& n : master) order.push_back(n.get());
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::unique_ptr<SaveNode>> nodes;
        nodes.reserve(order.size());
        for (SaveNode* n : order) nodes.emplace_back(n);
        state.ResumeTiming();
        SortSavesByLongName(nodes);
        state.PauseTiming();
        for (auto& n : nodes) n.release();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Baseline: the standard stable sort of the same names held by value in one array.
void BM_SortPlainNames(benchmark::State& state) {
    std::vector<std::wstring> master;
    for (auto& n : Nodes(static_cast<size_t>(state.range(0)))) master.push_back(n->longName);
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::wstring> names = master;
        state.ResumeTiming();
        std::stable_sort(names.begin(), names.end());
        benchmark::DoNotOptimize(names.data());
    }
}

BENCHMARK(BM_ScanFolder)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ReadEachFileOnce)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_PcListJson)->Unit(benchmark::kMillisecond)->MinTime(1.0);
// Process CPU time: whatever the fill hands to other threads counts too.
BENCHMARK(BM_PcTreeFill)->Unit(benchmark::kMillisecond)->MinTime(1.0)->MeasureProcessCPUTime();
BENCHMARK(BM_SortNames)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortPlainNames)->Arg(100000)->Unit(benchmark::kMillisecond);

// Prints as usual and keeps each run's CPU time per iteration for the targets: both sides are
// CPU-bound on cached files, and CPU time is not skewed by other work on a shared machine.
class Collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            std::string name = run.benchmark_name();
            name = name.substr(0, name.find("/min_time"));
            times[name.substr(0, name.find("/process_time"))] = run.GetAdjustedCPUTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

void Target(const char* name, double value, double baseline, double limit) {
    if (value <= 0 || baseline <= 0) {
        std::printf("target %s: n/a (limit %.2f) over\n", name, limit);
        return;
    }
    double ratio = value / baseline;
    std::printf("target %s: %.2f (limit %.2f) %s\n", name, ratio, limit, ratio <= limit ? "ok" : "over");
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    MakeFolder();
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    std::error_code ec;
    fs::remove_all(g_appFolder, ec);

    double scan = collector.times["BM_ScanFolder"];
    double read = collector.times["BM_ReadEachFileOnce"];
    double list = collector.times["BM_PcListJson"];
    double small = collector.times["BM_SortNames/10000"];
    double large = collector.times["BM_SortNames/100000"];
    double plain = collector.times["BM_SortPlainNames/100000"];
    std::printf("CPU time: scan of %d saves: %.1f ms; reading each file once: %.1f ms\n", kSaves, scan, read);
    std::printf(
        "CPU time: sorting 100000 saves by long name: %.1f ms; 10000: %.2f ms; 100000 plain names: %.1f ms\n",
        large, small, plain);
    std::printf("CPU time: pc-list --json of %d saves: %.1f ms\n", kSaves, list);
    Target("pc_scan", scan, read, 1.5);
    Target("pc_list_json", list, read, 1.5);
    double fill = collector.times["BM_PcTreeFill"];
    std::printf("CPU time: PC browser fill of %d saves: %.1f ms\n", kSaves, fill);
    Target("pc_tree_fill", fill, read, 1.5);
    // The database's sort against the standard one on plain names; a quadratic sort would be
    // thousands of times slower at this size.
    Target("pc_sort_100k", large, plain, 3.0);
    return 0;
}
