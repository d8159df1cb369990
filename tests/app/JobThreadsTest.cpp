// SPDX-License-Identifier: GPL-3.0-or-later
// A browser's job threads: jobs in turn reuse a waiting thread, a job started while another runs
// never waits for it, and the program's exit waits for every job.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "AppTestSupport.h"
#include "app/AppMessages.h"
#include "app/JobThreads.h"

namespace {

bool WaitFor(const std::atomic<bool>& flag) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!flag && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    return flag;
}

TEST(JobThreads, JobsInTurnShareAThreadAndLetGoOfWhatTheyHeld) {
    RestoreMainWindowMessages();
    JobThreads jobs;
    std::thread::id ranOn[2];
    std::thread::id endedOn[2];
    for (int i = 0; i < 2; ++i) {
        // What a job holds (a card image, say) must not stay alive while its thread waits.
        auto held = std::make_shared<int>(i);
        std::weak_ptr<int> watch = held;
        jobs.Start([&, i, held = std::move(held)] { ranOn[i] = std::this_thread::get_id(); },
                   [&, i] { endedOn[i] = std::this_thread::get_id(); });
        EXPECT_EQ(jobs.Active(), 1);
        ASSERT_TRUE(WaitUntil([&] { return jobs.Active() == 0; }));
        EXPECT_TRUE(WaitUntil([&] { return watch.expired(); }));
        EXPECT_EQ(endedOn[i], std::this_thread::get_id());
        EXPECT_NE(ranOn[i], std::this_thread::get_id());
    }
    EXPECT_EQ(ranOn[0], ranOn[1]);
}

TEST(JobThreads, AJobStartedWhileAnotherRunsRunsBesideIt) {
    RestoreMainWindowMessages();
    JobThreads jobs;
    std::atomic<bool> secondRan{false};
    std::atomic<bool> firstSawSecond{false};
    // Two rounds: the second starts both jobs with a thread already waiting.
    for (int round = 0; round < 2; ++round) {
        secondRan = false;
        firstSawSecond = false;
        jobs.Start([&] { firstSawSecond = WaitFor(secondRan); }, [] {});
        jobs.Start([&] { secondRan = true; }, [] {});
        ASSERT_TRUE(WaitUntil([&] { return jobs.Active() == 0; }, 10000));
        EXPECT_TRUE(firstSawSecond) << "round " << round;
    }
}

TEST(JobThreads, JoinAllWaitsForRunningJobsAndJobsStartAgainAfter) {
    RestoreMainWindowMessages();
    JobThreads jobs;
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    jobs.Start(
        [&] {
            started = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            finished = true;
        },
        [] {});
    ASSERT_TRUE(WaitFor(started));
    // At exit the GUI thread takes no more work before it waits for the jobs.
    AbandonMainWindowMessages();
    jobs.JoinAll();
    EXPECT_TRUE(finished);
    EXPECT_EQ(jobs.Active(), 0);

    RestoreMainWindowMessages();
    std::atomic<bool> again{false};
    jobs.Start([&] { again = true; }, [] {});
    EXPECT_TRUE(WaitUntil([&] { return jobs.Active() == 0; }));
    EXPECT_TRUE(again);
}

}  // namespace
