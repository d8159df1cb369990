// SPDX-License-Identifier: GPL-3.0-or-later
// Work handed to the GUI thread: the sender waits for it, and at exit it stops waiting for good.
#include <gtest/gtest.h>

#include <QObject>
#include <atomic>
#include <csignal>
#include <thread>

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
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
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

TEST(SendToMainWindow, WithoutAWindowNothingIsDelivered) {
    QObject* previous = MainWindowTarget();
    SetMainWindowTarget(nullptr);
    EXPECT_EQ(SendToMainWindow(WM_APP_PROGRESS, 10, SIDE_PC), 0);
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
