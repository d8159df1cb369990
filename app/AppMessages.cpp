// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/AppMessages.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

std::mutex g_targetMutex;
QPointer<QObject> g_target;

std::mutex g_waitMutex;
std::condition_variable g_waitDone;
bool g_abandoned = false;  // guarded by g_waitMutex
int g_waitingSenders = 0;  // guarded by g_waitMutex

// The percentage last sent per side; -1 when the bar has been reset since.
std::atomic<int> g_lastProgress[2] = {-1, -1};

void ForgetProgressOnReset(int message, intptr_t side) {
    if (side != SIDE_PC && side != SIDE_CARD)
        return;
    if (message == WM_APP_PROGRESS_BEGIN || message == WM_APP_BUSY_BEGIN || message == WM_APP_WORK_END)
        g_lastProgress[side] = -1;
}

struct Delivery {
    explicit Delivery(const std::function<void()>& work) : work(work) {}
    const std::function<void()>& work;
    bool running = false;  // guarded by g_waitMutex
    // The sender gave up waiting: its work refers to what it has let go of.
    bool cancelled = false;  // guarded by g_waitMutex
    bool done = false;       // guarded by g_waitMutex
};

// Carries one piece of work from a worker to the GUI thread; the worker waits for it.
class DeliveryEvent : public QEvent {
public:
    explicit DeliveryEvent(std::shared_ptr<Delivery> delivery)
        : QEvent(static_cast<QEvent::Type>(kType)), delivery(std::move(delivery)) {}
    static constexpr int kType = QEvent::User + 1;
    std::shared_ptr<Delivery> delivery;
};

// Lives on the GUI thread and runs delivered work there.
class Dispatcher : public QObject {
public:
    bool event(QEvent* event) override {
        if (event->type() != static_cast<QEvent::Type>(DeliveryEvent::kType))
            return QObject::event(event);
        auto delivery = static_cast<DeliveryEvent*>(event)->delivery;
        {
            // An abandoned sender has gone on and its work may be gone with it.
            std::lock_guard<std::mutex> lock(g_waitMutex);
            if (g_abandoned || delivery->cancelled)
                return true;
            delivery->running = true;
        }
        delivery->work();
        {
            std::lock_guard<std::mutex> lock(g_waitMutex);
            delivery->done = true;
        }
        g_waitDone.notify_all();
        return true;
    }
};

Dispatcher* GuiDispatcher() {
    static Dispatcher* dispatcher = [] {
        auto* d = new Dispatcher;
        d->moveToThread(QCoreApplication::instance()->thread());
        return d;
    }();
    return dispatcher;
}

}  // namespace

bool CAppMessage::IsAppMessage(const QEvent* event) {
    switch (static_cast<int>(event->type())) {
        case WM_APP_BUSY_BEGIN:
        case WM_APP_WORK_END:
        case WM_APP_READER_PRESENT:
        case WM_APP_READER_ABSENT:
        case WM_APP_PROGRESS_BEGIN:
        case WM_APP_PROGRESS:
        case WM_APP_CARD_ENABLE:
        case WM_TRAY_NOTIFY:
            return dynamic_cast<const CAppMessage*>(event) != nullptr;
        default:
            return false;
    }
}

void SetMainWindowTarget(QObject* window) {
    if (window && QCoreApplication::instance())
        GuiDispatcher();
    std::lock_guard<std::mutex> lock(g_targetMutex);
    g_target = window;
}

QObject* MainWindowTarget() {
    std::lock_guard<std::mutex> lock(g_targetMutex);
    return g_target.data();
}

bool RunOnGuiThread(const std::function<void()>& work) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return false;
    if (QThread::currentThread() == app->thread()) {
        work();
        return true;
    }
    auto delivery = std::make_shared<Delivery>(work);
    {
        std::lock_guard<std::mutex> lock(g_waitMutex);
        if (g_abandoned)
            return false;
    }
    QCoreApplication::postEvent(GuiDispatcher(), new DeliveryEvent(delivery));
    std::unique_lock<std::mutex> lock(g_waitMutex);
    ++g_waitingSenders;
    g_waitDone.wait(lock, [&] { return delivery->done || (g_abandoned && !delivery->running); });
    --g_waitingSenders;
    if (!delivery->done)
        delivery->cancelled = true;
    return delivery->done;
}

intptr_t SendToMainWindow(int message, uintptr_t wParam, intptr_t lParam) {
    ForgetProgressOnReset(message, lParam);
    intptr_t result = 0;
    RunOnGuiThread([&] {
        if (QObject* target = MainWindowTarget()) {
            CAppMessage event(message, wParam, lParam);
            QCoreApplication::sendEvent(target, &event);
            result = event.result;
        }
    });
    return result;
}

void SendProgress(int side, int percent) {
    if (side != SIDE_PC && side != SIDE_CARD)
        return;
    if (g_lastProgress[side].exchange(percent) == percent)
        return;
    SendToMainWindow(WM_APP_PROGRESS, static_cast<uintptr_t>(percent), side);
}

int WaitingSenders() {
    std::lock_guard<std::mutex> lock(g_waitMutex);
    return g_waitingSenders;
}

void AbandonMainWindowMessages() {
    {
        std::lock_guard<std::mutex> lock(g_waitMutex);
        g_abandoned = true;
    }
    g_waitDone.notify_all();
}

void RestoreMainWindowMessages() {
    std::lock_guard<std::mutex> lock(g_waitMutex);
    g_abandoned = false;
}
