// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Temporary folders, the data folder and the trash of the program's tests.
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/Globals.h"
#include "tests/support/Files.h"
#include "tests/support/TempFolder.h"

// g_appFolder and the trash inside a fresh folder for the length of a test.
class TestDataFolder {
public:
    TestDataFolder() : previous_(g_appFolder) {
        g_appFolder = folder_ / "data";
        std::filesystem::create_directories(g_appFolder / "Temp");
        std::filesystem::create_directories(folder_ / "xdg");
        const char* xdg = std::getenv("XDG_DATA_HOME");
        if (xdg)
            previousXdg_ = xdg;
        hadXdg_ = xdg != nullptr;
        setenv("XDG_DATA_HOME", (folder_ / "xdg").c_str(), 1);
    }
    ~TestDataFolder() {
        g_appFolder = previous_;
        if (hadXdg_)
            setenv("XDG_DATA_HOME", previousXdg_.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
    }
    std::filesystem::path Temp() const { return g_appFolder / "Temp"; }
    std::filesystem::path TrashFiles() const { return folder_ / "xdg" / "Trash" / "files"; }
    const TempFolder& Folder() const { return folder_; }

private:
    TempFolder folder_;
    std::filesystem::path previous_;
    std::string previousXdg_;
    bool hadXdg_ = false;
};

inline void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<std::string> Listing(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec))
        names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Spins the event loop until done() or the time is up.
inline bool WaitUntil(const std::function<bool()>& done, int ms = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Runs action on the modal dialog that the next call opens, as soon as it is shown.
template <typename Dialog>
void WhenModalShown(std::function<void(Dialog*)> action) {
    auto* poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, action] {
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        action(dialog);
    });
    poll->start();
}
