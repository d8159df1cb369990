// SPDX-License-Identifier: GPL-3.0-or-later
// Work handed to the GUI thread: the sender waits for it, and at exit it stops waiting for good.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "AppTestSupport.h"
#include "app/AppMessages.h"
#include "app/ExitSignals.h"

namespace {

TEST(RunOnGuiThread, AbandonedWorkNeverRunsLater) {
    // A test before this one may have exited its window, which abandons delivery until the next.
    RestoreMainWindowMessages();
    std::atomic<bool> returned{false};
    std::atomic<bool> ran{false};
    std::atomic<bool> result{true};
    // The GUI thread does not spin its loop here, so the worker waits until it is let go.
    std::thread worker([&] {
        int onWorkerStack = 0;
        result = RunOnGuiThread([&] {
            ++onWorkerStack;
            ran = true;
        });
        returned = true;
    });
    // Until the worker waits, its work is queued but not run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (WaitingSenders() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    EXPECT_EQ(WaitingSenders(), 1);
    EXPECT_FALSE(returned);
    AbandonMainWindowMessages();
    worker.join();
    EXPECT_FALSE(result);

    // A later window restores delivery; the queued work of the gone sender must still not run.
    RestoreMainWindowMessages();
    QApplication::processEvents();
    EXPECT_FALSE(ran);

    std::atomic<bool> later{false};
    std::thread next([&] { RunOnGuiThread([&] { later = true; }); });
    EXPECT_TRUE(WaitUntil([&] { return later.load(); }));
    next.join();
}

// Work that waits in a nested event loop (a message box on the GUI thread) still lets the work
// other threads hand over meanwhile run, or the two would wait on each other for good.
TEST(RunOnGuiThread, WorkHandedOverDuringANestedLoopRunsInIt) {
    RestoreMainWindowMessages();
    std::atomic<bool> secondRan{false};
    std::atomic<bool> secondSent{false};
    bool sawSecondInside = false;
    std::thread first([&] {
        // Work handed over in a burst, as a job's progress comes: the nested loop's work follows
        // the others closely.
        for (int i = 0; i < 3; ++i) RunOnGuiThread([] {});
        RunOnGuiThread([&] {
            std::thread second([&] {
                RunOnGuiThread([&] { secondRan = true; });
                secondSent = true;
            });
            QEventLoop nested;
            QElapsedTimer timer;
            timer.start();
            while (!secondRan && timer.elapsed() < 5000) nested.processEvents(QEventLoop::AllEvents, 10);
            sawSecondInside = secondRan;
            second.join();
        });
    });
    EXPECT_TRUE(WaitUntil([&] { return secondSent.load(); }));
    first.join();
    EXPECT_TRUE(sawSecondInside);
}

// Several senders at once: each one's work runs once, in the order that sender handed it over.
TEST(RunOnGuiThread, BurstsFromTwoSendersEachRunOnceInOrder) {
    RestoreMainWindowMessages();
    std::vector<int> ran[2];
    std::atomic<int> finished{0};
    std::vector<std::thread> senders;
    for (int s = 0; s < 2; ++s) {
        senders.emplace_back([&, s] {
            for (int i = 0; i < 500; ++i) {
                if (!RunOnGuiThread([&] { ran[s].push_back(i); }))
                    break;
            }
            ++finished;
        });
    }
    const bool done = WaitUntil([&] { return finished == 2; });
    if (!done)
        AbandonMainWindowMessages();
    for (auto& t : senders) t.join();
    RestoreMainWindowMessages();
    ASSERT_TRUE(done);
    std::vector<int> expected(500);
    for (int i = 0; i < 500; ++i) expected[size_t(i)] = i;
    EXPECT_EQ(ran[0], expected);
    EXPECT_EQ(ran[1], expected);
}

TEST(SendToMainWindow, WithoutAWindowNothingIsDelivered) {
    QObject* previous = MainWindowTarget();
    SetMainWindowTarget(nullptr);
    EXPECT_EQ(SendToMainWindow(WM_APP_PROGRESS, 10, SIDE_PC), 0);
    SetMainWindowTarget(previous);
}

// Records the progress messages it is sent.
class ProgressTarget : public QObject {
public:
    bool event(QEvent* e) override {
        if (!CAppMessage::IsAppMessage(e))
            return QObject::event(e);
        auto* m = static_cast<CAppMessage*>(e);
        if (m->Message() == WM_APP_PROGRESS)
            received.push_back({int(m->lParam), int(m->wParam)});
        m->result = 1;
        return true;
    }
    std::vector<std::pair<int, int>> received;  // side, percent
};

TEST(SendProgress, EachPercentageGoesOncePerSideUntilTheBarStartsOver) {
    RestoreMainWindowMessages();
    QObject* previous = MainWindowTarget();
    ProgressTarget target;
    SetMainWindowTarget(&target);
    SendToMainWindow(WM_APP_PROGRESS_BEGIN, 0, SIDE_CARD);
    SendToMainWindow(WM_APP_PROGRESS_BEGIN, 0, SIDE_PC);
    // A read of 2000 chunks, the PC side's job reporting between them.
    std::thread worker([] {
        for (int chunk = 1; chunk <= 2000; ++chunk) {
            SendProgress(SIDE_CARD, chunk * 100 / 2000);
            if (chunk % 1000 == 0)
                SendProgress(SIDE_PC, chunk / 20);
        }
    });
    const bool reached = WaitUntil([&] { return target.received.size() >= 103; });
    if (!reached)
        AbandonMainWindowMessages();  // lets the worker end
    worker.join();
    RestoreMainWindowMessages();
    EXPECT_TRUE(reached);
    std::vector<std::pair<int, int>> expected;
    for (int p = 0; p <= 100; ++p) {
        expected.push_back({SIDE_CARD, p});
        if (p == 50 || p == 100)
            expected.push_back({SIDE_PC, p});
    }
    EXPECT_EQ(target.received, expected);

    // A new job's bar starts empty, so its first report goes even when it repeats the last one.
    target.received.clear();
    for (int message : {WM_APP_WORK_END, WM_APP_BUSY_BEGIN, WM_APP_PROGRESS_BEGIN}) {
        SendProgress(SIDE_CARD, 100);
        SendToMainWindow(message, 0, SIDE_CARD);
        SendProgress(SIDE_CARD, 100);
    }
    EXPECT_EQ(target.received, (std::vector<std::pair<int, int>>(3, {SIDE_CARD, 100})));
    SetMainWindowTarget(previous);
}

// A card read's chunks come far faster than a screen shows them: the reading thread waits on the
// window about once a frame, yet the bar still starts and ends where the read does, and reports
// spaced wider than a frame all reach it.
TEST(SendChunkProgress, AReadWaitsOnTheWindowOncePerFrameAndEndsAtItsLastReport) {
    RestoreMainWindowMessages();
    QObject* previous = MainWindowTarget();
    ProgressTarget target;
    SetMainWindowTarget(&target);
    auto runOnWorker = [&](const std::function<void()>& reports) {
        target.received.clear();
        SendToMainWindow(WM_APP_PROGRESS_BEGIN, 0, SIDE_CARD);
        std::atomic<bool> finished{false};
        std::thread worker([&] {
            reports();
            finished = true;
        });
        const bool done = WaitUntil([&] { return finished.load(); });
        if (!done)
            AbandonMainWindowMessages();
        worker.join();
        RestoreMainWindowMessages();
        return done;
    };

    std::chrono::steady_clock::duration took{};
    ASSERT_TRUE(runOnWorker([&] {
        const auto started = std::chrono::steady_clock::now();
        for (int chunk = 1; chunk <= 2000; ++chunk) SendChunkProgress(SIDE_CARD, chunk * 100 / 2000);
        took = std::chrono::steady_clock::now() - started;
    }));
    ASSERT_GE(target.received.size(), 2u);
    EXPECT_EQ(target.received.front(), std::make_pair(int(SIDE_CARD), 0));
    EXPECT_EQ(target.received.back(), std::make_pair(int(SIDE_CARD), 100));
    for (size_t i = 1; i < target.received.size(); ++i)
        EXPECT_LT(target.received[i - 1].second, target.received[i].second);
    // One for the start, one per frame the burst took, one for the end.
    const auto frames = std::chrono::duration_cast<std::chrono::milliseconds>(took).count() / 16;
    EXPECT_LE(target.received.size(), size_t(frames) + 2);

    ASSERT_TRUE(runOnWorker([] {
        for (int percent : {10, 20, 20}) {
            SendChunkProgress(SIDE_CARD, percent);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        SendChunkProgress(SIDE_CARD, 30);
        SendChunkProgress(SIDE_CARD, 31);  // within 30's frame: not shown
        SendChunkProgress(SIDE_CARD, 100);
    }));
    EXPECT_EQ(target.received, (std::vector<std::pair<int, int>>{
                                   {SIDE_CARD, 10}, {SIDE_CARD, 20}, {SIDE_CARD, 30}, {SIDE_CARD, 100}}));
    SetMainWindowTarget(previous);
}

}  // namespace

namespace {

TEST(ExitSignals, TerminationEndsThroughTheGivenExitOnTheGuiThread) {
    for (int s : {SIGTERM, SIGINT}) {
        int calls = 0;
        ExitSignals watcher([&] { ++calls; });
        ASSERT_TRUE(watcher.IsWatching());
        ::raise(s);
        EXPECT_TRUE(WaitUntil([&] { return calls == 1; })) << s;
    }
}

}  // namespace
