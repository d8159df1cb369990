// SPDX-License-Identifier: GPL-3.0-or-later
// The tree control with 10,000 items under 100 folders: inserting, laying out and painting once,
// scrolling through every page, and deleting a folder of 10,000 children. Each is measured
// against a fixed amount of plain work: making the same number of row labels and laying the rows
// out in a flat array, which no change to the tree can make slower.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "controls/CSkinScrollBar.h"
#include "controls/CSkinTreeCtrl.h"

namespace {

constexpr int kFolders = 100;
constexpr int kPerFolder = 100;
constexpr int kBigFolder = 10000;
constexpr int kRows = kFolders * (kPerFolder + 1);
constexpr int kRowHeight = 17;
// Limits, as multiples of the flat layout of the same rows.
constexpr double kInsertLimit = 5;
constexpr double kScrollLimit = 100;
constexpr double kDeleteLimit = 2;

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

// The plain work: the rows' labels made as the fill makes them, and each row's place in a flat
// array (row number, depth, top), as a layout that knows nothing else would compute them.
struct FlatRow {
    QString label;
    int row;
    int depth;
    int y;
};

void BM_FlatLayout(benchmark::State& state) {
    std::vector<FlatRow> rows;
    for (auto _ : state) {
        rows.clear();
        rows.reserve(kRows);
        for (int f = 0; f < kFolders; ++f) {
            rows.push_back({QStringLiteral("Folder %1").arg(f), 0, 0, 0});
            for (int s = 0; s < kPerFolder; ++s)
                rows.push_back({QStringLiteral("Save file %1-%2").arg(f).arg(s), 0, 1, 0});
        }
        for (std::size_t r = 0; r < rows.size(); ++r) {
            rows[r].row = static_cast<int>(r);
            rows[r].y = static_cast<int>(r) * kRowHeight;
        }
        benchmark::DoNotOptimize(rows.data());
        benchmark::ClobberMemory();
    }
    state.counters["rows"] = static_cast<double>(rows.size());
}
BENCHMARK(BM_FlatLayout)->Unit(benchmark::kMicrosecond);

void BM_InsertLayoutPaint(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto w = std::make_unique<Window>();
        state.ResumeTiming();
        w->Fill();
        state.PauseTiming();
        if (w->tree->GetRowTotal() != kRows)
            state.SkipWithError("wrong row total");
        w.reset();
        state.ResumeTiming();
    }
    state.counters["items"] = kRows;
}
BENCHMARK(BM_InsertLayoutPaint)->Unit(benchmark::kMicrosecond);

// Every page of the tree shown and painted once, top to bottom.
void BM_ScrollAllPages(benchmark::State& state) {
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
BENCHMARK(BM_ScrollAllPages)->Unit(benchmark::kMillisecond);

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

using Reporter = RealTimeReporter;

bool Target(const Reporter& r, const char* name, const std::string& measured, double limit) {
    const auto m = r.seconds.find(measured);
    const auto b = r.seconds.find("BM_FlatLayout");
    if (m == r.seconds.end() || b == r.seconds.end() || b->second <= 0) {
        std::printf("target %s: missing (limit %.0f) over\n", name, limit);
        return false;
    }
    const double ratio = m->second / b->second;
    std::printf("target %s: %.1f (limit %.0f) %s\n", name, ratio, limit, ratio <= limit ? "ok" : "over");
    return ratio <= limit;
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
    const bool insertOk = Target(reporter, "insert_layout_10000", "BM_InsertLayoutPaint", kInsertLimit);
    const bool scrollOk = Target(reporter, "scroll_all_pages_10000", "BM_ScrollAllPages", kScrollLimit);
    const bool deleteOk = Target(reporter, "delete_folder_10000", "BM_DeleteBigFolder", kDeleteLimit);
    return insertOk && scrollOk && deleteOk ? 0 : 1;
}
