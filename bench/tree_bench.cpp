// The tree control with 10,000 items under 100 folders: inserting, laying out and painting once,
// scrolling through page by page, and deleting a folder of 10,000 children, each against the
// cost of painting one full page of rows measured in the same run.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "controls/CSkinScrollBar.h"
#include "controls/CSkinTreeCtrl.h"

namespace {

constexpr int kFolders = 100;
constexpr int kPerFolder = 100;
constexpr int kBigFolder = 10000;
constexpr double kLimit = 50;

// Counts the hook calls, as a browser's override sees them.
class CountingTree : public CSkinTreeCtrl {
public:
    explicit CountingTree(CSkinScrollBar* bar) : CSkinTreeCtrl(bar, 164) { labelX = 45; }
    bool DeleteItem(CTreeItem* item, bool relayout) override {
        ++deleteHooks;
        return CSkinTreeCtrl::DeleteItem(item, relayout);
    }
    int GetItemImage(CTreeItem* item) override { return item->depth == 0 ? 2 : 4; }
    long deleteHooks = 0;
};

struct Window {
    Window() {
        host.resize(330, 290);
        bar = new CSkinScrollBar(129, 140, 139, 138, 130, 137, 134, 136, 133, 135, 132);
        tree = new CountingTree(bar);
        tree->Create(QStringLiteral("Local Tree"), QRect(5, 5, 1, 1), &host, 1000);
        bar->Create(1008, &host, tree, 300, 5);
        const ImageStrip normal{144, 16, 16, 8};
        const ImageStrip disabled{143, 16, 16, 8};
        tree->SetImageLists(&normal, &disabled);
        host.show();
        QApplication::processEvents();
    }
    // 100 folders of 100 saves, filled the way a browser fills a tree.
    void Fill() {
        for (int f = 0; f < kFolders; ++f) {
            CTreeItem* folder = tree->InsertItem(QStringLiteral("Folder %1").arg(f), nullptr, true);
            folder->expanded = 1;
            for (int s = 0; s < kPerFolder; ++s)
                tree->InsertItem(QStringLiteral("Save file %1-%2").arg(f).arg(s), folder, true);
        }
        tree->RecalcLayout();
        tree->Refresh();
        tree->repaint();
    }
    void ScrollTo(int row) {
        bar->SetScrollPos(row, true);
        tree->OnVScroll(SB_THUMBPOSITION, row, bar);
    }
    QWidget host;
    CSkinScrollBar* bar = nullptr;
    CountingTree* tree = nullptr;
};

void BM_PagePaint(benchmark::State& state) {
    Window w;
    w.Fill();
    w.ScrollTo(5000);
    for (auto _ : state) w.tree->repaint();
    state.counters["rows"] = static_cast<double>(w.tree->GetDisplayedRows().size());
}
BENCHMARK(BM_PagePaint)->Unit(benchmark::kMicrosecond);

void BM_InsertLayoutPaint(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto w = std::make_unique<Window>();
        state.ResumeTiming();
        w->Fill();
        state.PauseTiming();
        if (w->tree->GetRowTotal() != kFolders * (kPerFolder + 1))
            state.SkipWithError("wrong row total");
        w.reset();
        state.ResumeTiming();
    }
    state.counters["items"] = kFolders * (kPerFolder + 1);
}
BENCHMARK(BM_InsertLayoutPaint)->Unit(benchmark::kMicrosecond);

void BM_ScrollThrough(benchmark::State& state) {
    Window w;
    w.Fill();
    const int page = w.tree->RowsPerPage();
    int pages = 0;
    for (auto _ : state) {
        pages = 0;
        for (int row = 0; row < w.tree->GetRowTotal(); row += page, ++pages) {
            w.ScrollTo(row);
            w.tree->repaint();
        }
    }
    state.counters["pages"] = pages;
}
BENCHMARK(BM_ScrollThrough)->Unit(benchmark::kMillisecond);

void BM_DeleteBigFolder(benchmark::State& state) {
    long hooks = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto w = std::make_unique<Window>();
        w->Fill();
        CTreeItem* big = w->tree->InsertItem(QStringLiteral("Big folder"), nullptr, false);
        big->expanded = 1;
        for (int s = 0; s < kBigFolder; ++s)
            w->tree->InsertItem(QStringLiteral("Save %1").arg(s), big, false);
        w->tree->RecalcLayout();
        w->ScrollTo(w->tree->GetRowTotal());
        w->tree->repaint();
        w->tree->deleteHooks = 0;
        state.ResumeTiming();
        w->tree->DeleteItem(big, true);
        w->tree->repaint();
        state.PauseTiming();
        hooks = w->tree->deleteHooks;
        if (hooks != kBigFolder + 1)
            state.SkipWithError("a deleted item missed its hook");
        w.reset();
        state.ResumeTiming();
    }
    state.counters["hooks"] = static_cast<double>(hooks);
}
BENCHMARK(BM_DeleteBigFolder)->Unit(benchmark::kMicrosecond);

// Keeps the real time per iteration of every benchmark for the targets.
class Reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (!run.error_occurred && run.iterations > 0)
                seconds[run.benchmark_name()] =
                    run.real_accumulated_time / static_cast<double>(run.iterations);
    }
    std::map<std::string, double> seconds;
};

bool Target(const Reporter& r, const char* name, const std::string& measured, const std::string& baseline) {
    const auto m = r.seconds.find(measured);
    const auto b = r.seconds.find(baseline);
    if (m == r.seconds.end() || b == r.seconds.end() || b->second <= 0) {
        std::printf("target %s: missing (limit %.0f) over\n", name, kLimit);
        return false;
    }
    const double ratio = m->second / b->second;
    std::printf("target %s: %.1f (limit %.0f) %s\n", name, ratio, kLimit, ratio <= kLimit ? "ok" : "over");
    return ratio <= kLimit;
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::fflush(stdout);
    const bool insertOk = Target(reporter, "insert_layout_10000", "BM_InsertLayoutPaint", "BM_PagePaint");
    const bool deleteOk = Target(reporter, "delete_folder_10000", "BM_DeleteBigFolder", "BM_PagePaint");
    return insertOk && deleteOk ? 0 : 1;
}
