// SPDX-License-Identifier: GPL-3.0-or-later
// Save art on a full card: the 30 real saves, copied up to 127 files. Decoding every save's
// banner and icons against a plain pass that reads the same bytes (the two in turns in one loop), and the
// card listing with art (where each save's art lies; rows decode their pixels when they come on screen)
// against the listing without.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "card/CardFile.h"
#include "card/CardFormat.h"
#include "card/CardImage.h"
#include "card/SaveArt.h"
#include "card/SaveText.h"

#ifdef TORVELIN_ART_BENCH_GUI
#include <QApplication>
#include <QWidget>
#include <cstdlib>
#include <memory>

#include "app/SaveArtView.h"
#include "controls/CSkinScrollBar.h"
#include "controls/CSkinTreeCtrl.h"
#endif

namespace {

struct Gci {
    CardDirEntry entry;
    std::vector<uint8_t> data;
};

std::vector<Gci> RealSaves() {
    std::vector<Gci> out;
    std::filesystem::path dir = std::filesystem::path(TORVELIN_SHARED_DIR) / "fixtures" / "real-saves";
    std::vector<std::filesystem::path> paths;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().extension() == ".gci")
            paths.push_back(e.path());
    std::sort(paths.begin(), paths.end());
    for (const auto& p : paths) {
        std::ifstream in(p, std::ios::binary);
        std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
        if (bytes.size() < 64)
            continue;
        out.push_back({EntryFromCardOrder(bytes.data()), {bytes.begin() + 64, bytes.end()}});
    }
    return out;
}

// 127 files: the real saves over and over, each cut to the blocks that hold its comments and
// art so that they all fit, renamed so that no two are namesakes; left open for the benchmarks.
bool BuildFullCard() {
    OpenImage(NewCardImage());
    if (FormatCard(0) != 1)
        return false;
    std::vector<Gci> saves = RealSaves();
    if (saves.empty())
        return false;
    for (int32_t n = 0; GetFileCount() < dir_entry_count; ++n) {
        Gci g = saves[static_cast<size_t>(n) % saves.size()];
        SaveArtLayout layout = SaveArtLayout::FromEntry(g.entry);
        uint32_t needed = std::max<uint32_t>(layout.hasImage ? layout.end : 0, g.entry.CommentOffset() + 64);
        size_t blocks = (needed + sector_size - 1) / sector_size;
        g.data.resize(std::min(g.data.size(), blocks * sector_size));
        std::string suffix = std::to_string(n);
        std::memcpy(&g.entry.bytes[CardDirEntry::FILE_NAME + 32 - 1 - suffix.size()], suffix.data(),
                    suffix.size());
        g.entry.bytes[CardDirEntry::FILE_NAME + 31] = 0;
        if (AddCardFile(g.entry, g.data.data(), static_cast<uint32_t>(g.data.size())) != AddResult::Added)
            return false;
    }
    return true;
}

size_t DecodeEveryArt() {
    size_t pixels = 0;
    for (int32_t slot = 0; slot < GetFileCount(); ++slot) {
        const CardDirEntry& e = *GetParsedEntry(slot);
        SaveArt art = DecodeSaveArt(e, SaveBytes::OnCard(e));
        pixels += art.banner.rgba.size();
        for (const IconFrame& f : art.frames) pixels += f.pixels.rgba.size();
    }
    return pixels;
}

void DecodeArt(benchmark::State& state) {
    ReopenImage();
    for (auto _ : state) benchmark::DoNotOptimize(DecodeEveryArt());
}

// The same bytes read once and summed: what any decoder has to pay.
uint32_t SumEveryArtByte(std::vector<uint8_t>& buffer) {
    uint32_t sum = 0;
    for (int32_t slot = 0; slot < GetFileCount(); ++slot) {
        const CardDirEntry& e = *GetParsedEntry(slot);
        SaveArtLayout layout = SaveArtLayout::FromEntry(e);
        if (!layout.hasImage)
            continue;
        buffer.resize(layout.end - layout.imageOffset);
        if (!SaveBytes::OnCard(e).Read(layout.imageOffset, static_cast<uint32_t>(buffer.size()),
                                       buffer.data()))
            continue;
        for (uint8_t b : buffer) sum += b;
    }
    return sum;
}

void ReadArtBytes(benchmark::State& state) {
    ReopenImage();
    std::vector<uint8_t> buffer;
    for (auto _ : state) benchmark::DoNotOptimize(SumEveryArtByte(buffer));
}

// The decode target's figures: the two taken in turns in one loop, so that whatever load the
// machine carries meets both alike; the medians of each.
double g_pairedDecodeUs = 0, g_pairedPlainUs = 0;

void DecodeArtAndPlainPassInTurn(benchmark::State& state) {
    ReopenImage();
    std::vector<uint8_t> buffer;
    std::vector<double> decode, plain;
    auto micros = [](auto from) {
        return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - from).count();
    };
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(DecodeEveryArt());
        decode.push_back(micros(t0));
        t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(SumEveryArtByte(buffer));
        plain.push_back(micros(t0));
    }
    g_pairedDecodeUs = Median(decode);
    g_pairedPlainUs = Median(plain);
    state.counters["decode_us"] = g_pairedDecodeUs;
    state.counters["plain_us"] = g_pairedPlainUs;
}

// The card listing: open the image, every save's two comment lines in its own code page.
template <bool WithArt>
void ListCard(benchmark::State& state) {
    for (auto _ : state) {
        ReopenImage();
        size_t chars = 0;
        Codepage card = CardCodepage(CurrentCard().State().encoding);
        int32_t frames = 0;
        for (int32_t slot = 0; slot < GetFileCount(); ++slot) {
            const CardDirEntry& e = *GetParsedEntry(slot);
            SaveComments c = DecodeComments(e, SaveBytes::OnCard(e), SaveCodepage(e, card));
            chars += c.line1.size() + c.line2.size();
            // The listing learns where each save's art lies; the pixels are decoded when a row
            // first comes on screen (DecodeArt above, row by row).
            if (WithArt)
                frames += SaveArtLayout::FromEntry(e).PictureFrames();
        }
        benchmark::DoNotOptimize(chars);
        benchmark::DoNotOptimize(frames);
    }
}

#ifdef TORVELIN_ART_BENCH_GUI
// The card tree's window: one page of saves under the root, as the card browser lists them.
class CardTree : public CSkinTreeCtrl {
public:
    explicit CardTree(CSkinScrollBar* bar) : CSkinTreeCtrl(bar, 165) { labelX = 45; }
    int GetItemImage(CTreeItem* item) override { return item->depth == 0 ? 5 : 4; }
};

struct CardWindow {
    explicit CardWindow(bool icons) {
        host.resize(330, 290);
        bar = new CSkinScrollBar(129, 140, 139, 138, 130, 137, 134, 136, 133, 135, 132);
        tree = new CardTree(bar);
        tree->Create(QStringLiteral("Card Tree"), QRect(5, 5, 1, 1), &host, 1001);
        bar->Create(1009, &host, tree, 300, 5);
        const ImageStrip normal{144, 16, 16, 8};
        const ImageStrip disabled{143, 16, 16, 8};
        tree->SetImageLists(&normal, &disabled);
        CTreeItem* root = tree->InsertItem(QStringLiteral("Image Database"), nullptr, true);
        root->expanded = 1;
        ReopenImage();
        for (int32_t slot = 1; slot < GetFileCount(); ++slot) {
            const CardDirEntry& e = *GetParsedEntry(slot);
            SaveComments c = DecodeComments(e, SaveBytes::OnCard(e), SaveCodepage(e, Codepage::Ansi));
            CTreeItem* item = tree->InsertItem(QString::fromStdWString(c.line1), root, true);
            if (icons)
                tree->SetItemIcon(item, TreeIconOf(DecodeSaveArt(e, SaveBytes::OnCard(e))));
        }
        tree->RecalcLayout();
        host.show();
        QApplication::processEvents();
        tree->repaint();
    }
    QWidget host;
    CSkinScrollBar* bar = nullptr;
    CardTree* tree = nullptr;
};

// One page painted again and again; with icons, each paint draws every row's current frame.
template <bool Icons>
void PaintPage(benchmark::State& state) {
    CardWindow w(Icons);
    for (auto _ : state) w.tree->repaint();
    state.counters["rows"] = static_cast<double>(w.tree->RowsPerPage());
}
BENCHMARK(PaintPage<false>)->Name("PagePlainPicture")->Unit(benchmark::kMicrosecond);
BENCHMARK(PaintPage<true>)->Name("PageAnimatedIcons")->Unit(benchmark::kMicrosecond);
#endif

BENCHMARK(DecodeArt)->Unit(benchmark::kMicrosecond);
BENCHMARK(ReadArtBytes)->Unit(benchmark::kMicrosecond);
BENCHMARK(DecodeArtAndPlainPassInTurn)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(ListCard<false>)->Name("ListWithoutArt")->Unit(benchmark::kMicrosecond);
BENCHMARK(ListCard<true>)->Name("ListWithArt")->Unit(benchmark::kMicrosecond);

using Reporter = RealTimeReporter;

bool Target(const Reporter& r, const char* name, const std::string& measured, const std::string& baseline,
            double limit) {
    auto m = r.seconds.find(measured), b = r.seconds.find(baseline);
    if (m == r.seconds.end() || b == r.seconds.end() || b->second <= 0) {
        std::printf("target %s: missing (limit %.1f) over\n", name, limit);
        return false;
    }
    double ratio = m->second / b->second;
    std::printf("target %s: %.2f (limit %.1f) %s\n", name, ratio, limit, ratio <= limit ? "ok" : "over");
    return ratio <= limit;
}
}  // namespace

int main(int argc, char** argv) {
#ifdef TORVELIN_ART_BENCH_GUI
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
#endif
    if (!BuildFullCard()) {
        std::fprintf(stderr, "art_bench: could not build the full card from %s\n", TORVELIN_SHARED_DIR);
        return 1;
    }
    std::printf("full card: %d files\n", GetFileCount());
    benchmark::Initialize(&argc, argv);
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::fflush(stdout);
    const double decodeRatio = g_pairedPlainUs > 0 ? g_pairedDecodeUs / g_pairedPlainUs : 0;
    std::printf("in turn, medians: decoding %.1f us, the plain pass %.1f us\n", g_pairedDecodeUs,
                g_pairedPlainUs);
    bool ok = g_pairedPlainUs > 0 && decodeRatio <= 10.0;
    std::printf("target decode_full_card_vs_plain_pass: %.2f (limit 10.0) %s\n", decodeRatio,
                ok ? "ok" : "over");
    ok = Target(reporter, "list_full_card_with_art_vs_without", "ListWithArt", "ListWithoutArt", 2.0) && ok;
#ifdef TORVELIN_ART_BENCH_GUI
    ok = Target(reporter, "page_animated_icons_vs_plain_picture", "PageAnimatedIcons", "PagePlainPicture",
                1.5) &&
         ok;
#endif
    CloseImage();
    return ok ? 0 : 1;
}
