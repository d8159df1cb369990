// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "platform/DebugLog.h"

namespace {

// The switch is read once per process, so each case runs in a fresh one.
class DebugLog : public testing::Test {
protected:
    // The threadsafe style starts the test binary anew for each death test instead of continuing
    // from a fork, so the child can't inherit a switch value already read here.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
    void TearDown() override { unsetenv("TORVELIN_DEBUG"); }
};

void LogAndExit() {
    int formatted = 0;
    // The increment sits in the macro's argument, so the count printed next shows whether the
    // argument was evaluated: 1 when logging is on, 0 when the macro skips it.
    TORVELIN_LOG("claimed interface %d", ++formatted);
    std::fprintf(stderr, "formatted=%d\n", formatted);
    std::exit(0);
}

TEST_F(DebugLog, WritesATimedLineWhenSwitchedOn) {
    setenv("TORVELIN_DEBUG", "1", 1);
    EXPECT_EXIT(LogAndExit(), testing::ExitedWithCode(0),
                "^torvelin: [0-9]+\\.[0-9]{6} claimed interface 1\nformatted=1\n$");
}

TEST_F(DebugLog, IsSilentAndFormatsNothingOtherwise) {
    // Only the exact text "1" switches logging on; "10" would catch a check of the first character
    // alone.
    for (const char* value : {"", "0", "yes", "10"}) {
        setenv("TORVELIN_DEBUG", value, 1);
        EXPECT_EXIT(LogAndExit(), testing::ExitedWithCode(0), "^formatted=0\n$")
            << "TORVELIN_DEBUG=" << value;
    }
    unsetenv("TORVELIN_DEBUG");
    EXPECT_EXIT(LogAndExit(), testing::ExitedWithCode(0), "^formatted=0\n$");
}

}  // namespace
