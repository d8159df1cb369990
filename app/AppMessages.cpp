// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/AppMessages.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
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

// What the chunks of one read or write have reported on a side since its first report.
struct ChunkRun {
    std::atomic<std::chrono::steady_clock::rep> sentAt{0};  // when a percentage last went
    std::atomic<std::chrono::steady_clock::rep> firstAt{0};
    std::atomic<int> firstPercent{0};
    std::atomic<int> seen{-1};  // the last percentage reported, sent or not
    std::atomic<bool> wokeAhead{false};
};
ChunkRun g_chunks[2];
constexpr auto kFrame = std::chrono::milliseconds(16);
// A read that will end sooner than a sleeping thread takes to wake wakes the GUI thread ahead of
// its last report, so that the report finds it awake (a wake-up takes 50-250 us on a virtual
// processor). Only a source much faster than the adapter ends that soon after a report.
constexpr auto kWakeAhead = std::chrono::microseconds(500);

void ForgetProgressOnReset(int message, intptr_t side) {
    if (side != SIDE_PC && side != SIDE_CARD)
        return;
    if (message == WM_APP_PROGRESS_BEGIN || message == WM_APP_BUSY_BEGIN || message == WM_APP_WORK_END)
        g_lastProgress[side] = -1;
}

struct Delivery {
    Delivery(const std::function<void()>& work, bool last) : work(work), last(last) {}
    const std::function<void()>& work;
    // No message from its sender follows it.
    const bool last;
    bool running = false;  // guarded by g_waitMutex
    // The sender gave up waiting: its work refers to what it has let go of.
    bool cancelled = false;  // guarded by g_waitMutex
    // Set under g_waitMutex; also read without it by the sender while it waits awake.
    std::atomic<bool> done{false};
};

// Work handed over and not yet taken by the GUI thread, oldest first; guarded by g_waitMutex.
std::deque<std::shared_ptr<Delivery>> g_queue;
std::atomic<size_t> g_queued{0};  // g_queue's size, read by the GUI thread while it waits awake
// The GUI thread is between pieces of work in Dispatcher::event and takes new work without a
// posted event; guarded by g_waitMutex. Cleared while a piece of work runs, since work may run
// a nested event loop, which must still receive what other threads hand over meanwhile.
bool g_draining = false;

// A job reports in bursts: transfers send a message per item, a card read its paced percentages.
// A thread that sleeps at once costs a wake-up for every message, which takes far longer than the
// message itself (25-50 us on an idle virtual processor, a scheduler slice under load). So each
// side waits a little awake first: the sender for its answer, long enough for a GUI thread woken
// from its event loop to give it; the GUI thread for the next message, which comes after the
// sender's next piece of work. Neither stays awake long enough to be noticed, and the GUI thread
// goes back to its event loop at least once a frame so that paints and input keep coming.
constexpr auto kSenderAwake = std::chrono::microseconds(150);
// A job just handed to a worker reports its start as soon as the worker is woken.
constexpr auto kJobStartAwake = std::chrono::microseconds(200);
std::atomic<std::chrono::steady_clock::rep> g_expectUntil{0};
constexpr auto kDispatcherStay = std::chrono::microseconds(100);
constexpr auto kDispatcherLongest = std::chrono::milliseconds(4);

// Waits awake until ready() or the time is up; true when ready. It spins rather than yields: a
// yield under load can give the processor away for a whole scheduler slice. The spin is kept
// short since the thread waited for may need this very processor.
template <typename Ready>
bool AwakeUntil(std::chrono::steady_clock::time_point until, Ready ready) {
    for (;;) {
        for (int i = 0; i < 32; ++i) {
            if (ready())
                return true;
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
        if (std::chrono::steady_clock::now() >= until)
            return ready();
    }
}

// Tells the GUI thread that work waits in g_queue.
class DeliveryEvent : public QEvent {
public:
    DeliveryEvent() : QEvent(static_cast<QEvent::Type>(kType)) {}
    static constexpr int kType = QEvent::User + 1;
};

void PostDeliveryEvent();

// Lives on the GUI thread and runs delivered work there.
class Dispatcher : public QObject {
public:
    bool event(QEvent* event) override {
        if (event->type() != static_cast<QEvent::Type>(DeliveryEvent::kType))
            return QObject::event(event);
        using Clock = std::chrono::steady_clock;
        const auto started = Clock::now();
        // No stay before the first piece of work, unless a job has just been started.
        auto stayUntil = std::max(started, Clock::time_point(Clock::duration(g_expectUntil.exchange(0))));
        std::unique_lock<std::mutex> lock(g_waitMutex);
        for (;;) {
            if (g_queue.empty()) {
                g_draining = true;
                lock.unlock();
                const bool more = AwakeUntil(std::min(stayUntil, started + kDispatcherLongest),
                                            [] { return g_queued.load(std::memory_order_acquire) > 0; });
                lock.lock();
                if (!more && g_queue.empty()) {
                    g_draining = false;
                    return true;
                }
                continue;
            }
            if (Clock::now() >= started + kDispatcherLongest) {
                // Back to the event loop for a while; the rest comes with the next event.
                g_draining = false;
                lock.unlock();
                PostDeliveryEvent();
                return true;
            }
            std::shared_ptr<Delivery> delivery = std::move(g_queue.front());
            g_queue.pop_front();
            g_queued.store(g_queue.size(), std::memory_order_release);
            // An abandoned sender has gone on and its work may be gone with it.
            if (g_abandoned || delivery->cancelled)
                continue;
            delivery->running = true;
            g_draining = false;
            lock.unlock();
            delivery->work();
            lock.lock();
            delivery->done.store(true, std::memory_order_release);
            g_waitDone.notify_all();
            stayUntil = delivery->last ? Clock::now() : Clock::now() + kDispatcherStay;
        }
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

void PostDeliveryEvent() {
    QCoreApplication::postEvent(GuiDispatcher(), new DeliveryEvent);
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

namespace {
bool RunOnGuiThreadAndWait(const std::function<void()>& work, bool last) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return false;
    if (QThread::currentThread() == app->thread()) {
        work();
        return true;
    }
    auto delivery = std::make_shared<Delivery>(work, last);
    bool post = false;
    {
        std::lock_guard<std::mutex> lock(g_waitMutex);
        if (g_abandoned)
            return false;
        g_queue.push_back(delivery);
        g_queued.store(g_queue.size(), std::memory_order_release);
        post = !g_draining;
        ++g_waitingSenders;
    }
    if (post)
        PostDeliveryEvent();
    AwakeUntil(std::chrono::steady_clock::now() + kSenderAwake,
              [&] { return delivery->done.load(std::memory_order_acquire); });
    std::unique_lock<std::mutex> lock(g_waitMutex);
    g_waitDone.wait(lock, [&] { return delivery->done || (g_abandoned && !delivery->running); });
    --g_waitingSenders;
    if (!delivery->done)
        delivery->cancelled = true;
    return delivery->done;
}
}  // namespace

bool RunOnGuiThread(const std::function<void()>& work) {
    return RunOnGuiThreadAndWait(work, false);
}

bool RunLastOnGuiThread(const std::function<void()>& work) {
    return RunOnGuiThreadAndWait(work, true);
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

void ExpectSenderSoon() {
    using Clock = std::chrono::steady_clock;
    if (!QCoreApplication::instance())
        return;
    g_expectUntil = (Clock::now() + kJobStartAwake).time_since_epoch().count();
    PostDeliveryEvent();
}

namespace {
// From the sender's side: the GUI thread is woken now and waits awake until the report expected
// within `within` has come.
void WakeGuiAhead(std::chrono::steady_clock::duration within) {
    using Clock = std::chrono::steady_clock;
    if (!QCoreApplication::instance())
        return;
    g_expectUntil = (Clock::now() + 2 * within + kDispatcherStay).time_since_epoch().count();
    PostDeliveryEvent();
}

void WakeGuiAheadOfTheEnd(ChunkRun& run, int percent, std::chrono::steady_clock::rep now) {
    const int firstPercent = run.firstPercent.load();
    if (percent <= firstPercent || percent >= 100 || run.wokeAhead.load())
        return;
    const auto elapsed = std::chrono::steady_clock::duration(now - run.firstAt.load());
    const auto remaining = elapsed * (100 - percent) / (percent - firstPercent);
    if (remaining > kWakeAhead)
        return;
    run.wokeAhead = true;
    WakeGuiAhead(remaining);
}
}  // namespace

void SendChunkProgress(int side, int percent) {
    if (side != SIDE_PC && side != SIDE_CARD)
        return;
    ChunkRun& run = g_chunks[side];
    const int last = g_lastProgress[side].load();
    // Most chunks repeat the last percentage; they cost no clock reading.
    if (percent == last || (last != -1 && run.seen.exchange(percent) == percent))
        return;
    using Clock = std::chrono::steady_clock;
    const Clock::rep now = Clock::now().time_since_epoch().count();
    if (last == -1) {
        run.firstAt = now;
        run.firstPercent = percent;
        run.seen = percent;
        run.wokeAhead = false;
    } else if (percent != 100 && Clock::duration(now - run.sentAt.load()) < kFrame) {
        WakeGuiAheadOfTheEnd(run, percent, now);
        return;
    }
    SendProgress(side, percent);
    // The frame counts from when the window has it.
    run.sentAt = Clock::now().time_since_epoch().count();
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
