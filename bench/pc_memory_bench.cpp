// SPDX-License-Identifier: GPL-3.0-or-later
// The PC browser with 100,000 saves in its Saves folder: the memory each save costs once the
// browser is filled and shown (as the main window leaves it after its first fill), and the time
// from the start of the fill to the painted browser against the time of scanning the folder.
// The memory is the growth of the resident set over the same browser shown with an empty Saves
// folder, so that what Qt and the browser need whatever the folder holds is not counted.
#include <malloc.h>
#include <unistd.h>

#include <QApplication>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/Browsers.h"
#include "app/CPcTree.h"
#include "bench/SaveFolder.h"
#include "platform/Globals.h"
#include "saves/PcDatabase.h"

namespace fs = std::filesystem;

namespace {

constexpr int kSaves = 100000;
constexpr double kBytesPerSaveLimit = 1024;
constexpr double kShownLimit = 2.0;
const VolumeSettings kNoVolumes{"/nonexistent", "/nonexistent", "/nonexistent"};

double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double WallSeconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The resident set in bytes.
long ResidentBytes() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * ::sysconf(_SC_PAGESIZE);
}

struct Shown {
    double cpu = 0;
    double wall = 0;
    size_t listed = 0;
};

// The PC browser as the main window makes it: filled, the fill's freed memory handed back, shown
// and painted once.
Shown FillAndShow(QWidget& window) {
    Browsers browsers = CreateBrowsersWithVolumes(&window, kNoVolumes);
    auto* tree = dynamic_cast<CPcTree*>(browsers.pc);
    Shown shown;
    const double cpu = CpuSeconds(), wall = WallSeconds();
    tree->AddRoot();
    tree->FillDatabases(false);
    malloc_trim(0);
    window.show();
    QApplication::processEvents();
    tree->repaint();
    shown.cpu = CpuSeconds() - cpu;
    shown.wall = WallSeconds() - wall;
    FolderNode* folder = tree->Database().FolderAt(0);
    shown.listed = folder ? folder->saves.size() : 0;
    return shown;
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    g_appFolder = fs::temp_directory_path() / ("torvelin-pc-memory-bench-" + std::to_string(::getpid()));
    fs::create_directories(SavesFolderPath());

    // Whatever Qt and the browsers set up once, with nothing to list.
    {
        QWidget window;
        window.resize(760, 520);
        FillAndShow(window);
        window.hide();
    }
    malloc_trim(0);

    // One-block saves with a long name and, as most real saves have, a save name.
    MakeSaveFolder(SavesFolderPath(), kSaves, true);
    // The scan alone, the best of three.
    double scanCpu = 1e9, scanWall = 1e9;
    {
        PcDatabase db(kNoVolumes);
        db.ScanDrives(false);
        for (int i = 0; i < 3; ++i) {
            const double cpu = CpuSeconds(), wall = WallSeconds();
            db.RescanFolder(db.FolderAt(0));
            scanCpu = std::min(scanCpu, CpuSeconds() - cpu);
            scanWall = std::min(scanWall, WallSeconds() - wall);
        }
    }
    malloc_trim(0);
    // The empty browser again, so that the growth counts the saves only.
    long emptyShown = 0;
    {
        fs::path full = g_appFolder / "Saves";
        fs::path aside = g_appFolder / "Saves.aside";
        fs::rename(full, aside);
        fs::create_directories(full);
        QWidget window;
        window.resize(760, 520);
        FillAndShow(window);
        malloc_trim(0);
        emptyShown = ResidentBytes();
        window.hide();
        fs::remove(full);
        fs::rename(aside, full);
    }
    malloc_trim(0);

    QWidget window;
    window.resize(760, 520);
    Shown shown = FillAndShow(window);
    const long after = ResidentBytes();
    struct mallinfo2 heap = mallinfo2();

    std::error_code ec;
    fs::remove_all(g_appFolder, ec);
    if (shown.listed != static_cast<size_t>(kSaves)) {
        std::printf("the browser listed %zu of %d saves\n", shown.listed, kSaves);
        std::printf("target pc_memory_per_save: n/a (limit %.0f) over\n", kBytesPerSaveLimit);
        return 1;
    }
    const double perSave = static_cast<double>(after - emptyShown) / kSaves;
    std::printf("resident with the empty browser shown: %.1f MB; with %d saves: %.1f MB; heap in use: %.1f MB\n",
                emptyShown / 1e6, kSaves, after / 1e6, static_cast<double>(heap.uordblks) / 1e6);
    std::printf("memory per save: %.0f bytes\n", perSave);
    std::printf("scan of %d saves: %.2f s CPU (%.2f s wall); fill to shown browser: %.2f s CPU (%.2f s wall)\n",
                kSaves, scanCpu, scanWall, shown.cpu, shown.wall);
    std::printf("target pc_memory_per_save: %.0f (limit %.0f) %s\n", perSave, kBytesPerSaveLimit,
                perSave <= kBytesPerSaveLimit ? "ok" : "over");
    const double ratio = shown.cpu / scanCpu;
    std::printf("target pc_shown_100k: %.2f (limit %.2f) %s\n", ratio, kShownLimit,
                ratio <= kShownLimit ? "ok" : "over");
    return 0;
}
