// SPDX-License-Identifier: GPL-3.0-or-later
// Scanning a Saves folder of 10,000 one-block saves, and listing it end to end as
// "torvelin-cli pc-list --json" does (scan, sort and output), each against the baseline of
// opening and reading every file once; sorting 100,000 long names, and 10,000 to see how the
// sort grows. And the PC browser's fill of the same 10,000 saves (the tree's rows built from the
// database under the offscreen platform) against the same baseline. The scan, the listing, the
// fill and the baseline are taken in turns in one loop.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <time.h>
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
#include "bench/BenchSupport.h"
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

// The baseline: opening and reading every file of the folder once.
void ReadEachFileOnce(std::vector<char>& buffer) {
    for (const auto& entry : fs::directory_iterator(g_folder)) {
        int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
        while (::read(fd, buffer.data(), buffer.size()) > 0) {
        }
        ::close(fd);
    }
}

// The whole listing of the command, its JSON text kept in memory.
bool ListJson() {
    const std::vector<std::string> args = {"--data-dir", g_appFolder.string(), "--json"};
    std::ostringstream out, err;
    const bool ok = PcListCommand(args, out, err) == 0 && out.str().size() >= size_t(kSaves) * 20;
    benchmark::DoNotOptimize(out.str().data());
    return ok;
}

// The PC browser as the main window makes it, filled afresh each time as on start. The main
// window fills it once; each fill here first empties the tree and the database (timed too), so
// that every one lists the one Saves folder again rather than one more copy of it each time.
class TreeFill {
public:
    TreeFill() {
        window_.resize(760, 520);
        browsers_ = CreateBrowsersWithVolumes(&window_,
                                              VolumeSettings{"/nonexistent", "/nonexistent", "/nonexistent"});
        tree_ = dynamic_cast<CPcTree*>(browsers_.pc);
        window_.show();
    }
    // False unless the fill listed the Saves folder once: the same folders as the first fill,
    // each row once (the root, the folders with their saves and the card history's folder).
    bool Fill() {
        tree_->DeleteAllItems(false);
        tree_->Database().folders.clear();
        tree_->AddRoot();
        tree_->FillDatabases(false);
        const PcDatabase& db = tree_->Database();
        FolderNode* folder = db.FolderAt(0);
        size_t rows = 2 + db.FolderCount();
        for (size_t i = 0; i < db.FolderCount(); ++i) rows += db.SaveCount(i);
        if (firstFolders_ == 0)
            firstFolders_ = db.FolderCount();
        return folder && folder->saves.size() == kSaves && db.FolderCount() == firstFolders_ &&
               tree_->ItemCount() == rows;
    }

private:
    QWidget window_;
    Browsers browsers_;
    CPcTree* tree_ = nullptr;
    size_t firstFolders_ = 0;
};

double ProcessCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The targets' figures: the scan, the listing, the fill and the baseline taken in turns in one
// loop, so that whatever load the machine carries meets each alike; process CPU time (the fill
// may hand work to other threads; all are CPU-bound on cached files), medians of each.
struct InTurn {
    std::vector<double> read, scan, list, fill;
};
InTurn g_inTurn;

void BM_ScanListFillAndReadInTurn(benchmark::State& state) {
    std::vector<char> buffer(256 * 1024);
    PcDatabase db(VolumeSettings{"/nonexistent", "/nonexistent", "/nonexistent"});
    db.ScanDrives(false);
    FolderNode* folder = db.FolderAt(0);
    TreeFill tree;
    bool ok = true;
    auto timed = [](std::vector<double>& into, auto&& work) {
        const double from = ProcessCpuMs();
        work();
        into.push_back(ProcessCpuMs() - from);
    };
    for (auto _ : state) {
        timed(g_inTurn.read, [&] { ReadEachFileOnce(buffer); });
        timed(g_inTurn.scan, [&] {
            db.RescanFolder(folder);
            ok = ok && folder->saves.size() == kSaves;
        });
        timed(g_inTurn.list, [&] { ok = ListJson() && ok; });
        timed(g_inTurn.fill, [&] { ok = tree.Fill() && ok; });
    }
    if (!ok)
        state.SkipWithError("a scan, listing or fill lost saves");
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

BENCHMARK(BM_ScanListFillAndReadInTurn)->Unit(benchmark::kMillisecond)->MinTime(4.0)->MeasureProcessCPUTime();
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

    const double read = Median(g_inTurn.read), scan = Median(g_inTurn.scan), list = Median(g_inTurn.list),
                 fill = Median(g_inTurn.fill);
    double small = collector.times["BM_SortNames/10000"];
    double large = collector.times["BM_SortNames/100000"];
    double plain = collector.times["BM_SortPlainNames/100000"];
    std::printf(
        "CPU time, in turn, medians of %zu rounds: scan of %d saves: %.1f ms; reading each file once: %.1f "
        "ms\n",
        g_inTurn.read.size(), kSaves, scan, read);
    std::printf(
        "CPU time: sorting 100000 saves by long name: %.1f ms; 10000: %.2f ms; 100000 plain names: %.1f ms\n",
        large, small, plain);
    std::printf("CPU time: pc-list --json of %d saves: %.1f ms\n", kSaves, list);
    Target("pc_scan", scan, read, 1.5);
    Target("pc_list_json", list, read, 1.5);
    std::printf("CPU time: PC browser fill of %d saves: %.1f ms\n", kSaves, fill);
    Target("pc_tree_fill", fill, read, 1.5);
    // The database's sort against the standard one on plain names; a quadratic sort would be
    // thousands of times slower at this size.
    Target("pc_sort_100k", large, plain, 3.0);
    return 0;
}
