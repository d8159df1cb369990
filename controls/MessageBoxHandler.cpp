// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls/MessageBoxHandler.h"

#include <QApplication>
#include <QThread>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "controls/CMessageBox.h"
#include "platform/MessageBox.h"

namespace {
std::mutex g_pendingMutex;
std::condition_variable g_pendingChanged;
bool g_abandoned = false;
// Advances at every abandon, so that a question queued before it is never shown after a later
// reinstall.
unsigned g_generation = 0;

struct PendingAnswer {
    bool done = false;
    int result = 0;
};

// The window a box belongs over: the modal dialog or the active window, else the program's
// visible window, which is not active after a drop from another program. Never a menu or a tip.
QWidget* OwnerWindow() {
    auto usable = [](QWidget* w) {
        if (!w || !w->isVisible() || !w->isWindow() || w->isMinimized())
            return false;
        const Qt::WindowType type = w->windowType();
        return type == Qt::Window || type == Qt::Dialog;
    };
    if (QWidget* w = QApplication::activeModalWidget(); usable(w))
        return w;
    if (QWidget* w = QApplication::activeWindow(); usable(w))
        return w;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (usable(w))
            return w;
    }
    return nullptr;
}

int ShowOnGuiThread(const std::wstring& text, unsigned type) {
    CMessageBox box(nullptr, QString::fromStdWString(text), type);
    if (const QWidget* owner = OwnerWindow())
        box.PlaceOver(*owner);
    return box.Show();
}

// A worker's question: queued to the GUI thread, waited for here. Not a blocking queued call, so
// that the wait can be given up at exit instead of deadlocking against a GUI thread that joins.
int AskGuiThread(const std::wstring& text, unsigned type) {
    auto pending = std::make_shared<PendingAnswer>();
    unsigned generation = 0;
    {
        std::lock_guard<std::mutex> lock(g_pendingMutex);
        if (g_abandoned)
            return MessageBoxKeyAnswer(type);
        generation = g_generation;
    }
    const bool queued = QMetaObject::invokeMethod(
        qApp,
        [pending, text, type, generation] {
            {
                std::lock_guard<std::mutex> lock(g_pendingMutex);
                if (g_abandoned || g_generation != generation)
                    return;
            }
            const int answer = ShowOnGuiThread(text, type);
            std::lock_guard<std::mutex> lock(g_pendingMutex);
            pending->result = answer;
            pending->done = true;
            g_pendingChanged.notify_all();
        },
        Qt::QueuedConnection);
    if (!queued)
        return 0;
    std::unique_lock<std::mutex> lock(g_pendingMutex);
    g_pendingChanged.wait(lock, [&] { return pending->done || g_abandoned || g_generation != generation; });
    return pending->done ? pending->result : MessageBoxKeyAnswer(type);
}
}  // namespace

int ShowSkinnedMessageBox(const std::wstring& text, unsigned type) {
    if (!qApp)
        return 0;
    if (QThread::currentThread() == qApp->thread())
        return ShowOnGuiThread(text, type);
    return AskGuiThread(text, type);
}

void InstallSkinnedMessageBox() {
    {
        std::lock_guard<std::mutex> lock(g_pendingMutex);
        g_abandoned = false;
    }
    SetMessageBoxHandler(ShowSkinnedMessageBox);
}

void AbandonPendingMessageBoxes() {
    std::lock_guard<std::mutex> lock(g_pendingMutex);
    g_abandoned = true;
    ++g_generation;
    g_pendingChanged.notify_all();
}
