// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "saves/UniquePath.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// Checks that MakeUniquePath keeps a free name and otherwise adds a local time stamp, waiting
// while the stamped name is taken too. The clock and the wait are passed in as callables, so these
// tests fix the time with LocalTime and count the waits; the last one runs on the real clock.
std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // Lets mktime work out daylight saving for the date, so the hour stays as given in any time
    // zone.
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

TEST(MakeUniquePathTest, FreeNameIsKept) {
    TempFolder dir;
    int waits = 0;
    auto p = MakeUniquePath(
        dir.Path(), "abc.sav", [] { return std::time_t(0); }, [&] { ++waits; });
    EXPECT_EQ(p, dir / "abc.sav");
    EXPECT_EQ(waits, 0);
}

TEST(MakeUniquePathTest, ClashGetsTheTimeStamp) {
    TempFolder dir;
    std::time_t t = LocalTime(2005, 2, 3, 14, 5, 9);
    auto now = [&] { return t; };
    auto never = [] { FAIL() << "no wait expected"; };
    dir.Write("abc.sav", {1});
    // The stamp is day, month, year, then the time: 3 February 2005, 14:05:09 gives 030205_140509.
    EXPECT_EQ(MakeUniquePath(dir.Path(), "abc.sav", now, never), dir / "abc030205_140509.sav");
    // A file or a folder of the name is a clash; the stem drops only a final ".sav".
    fs::create_directory(dir / "data.bin.sav");
    EXPECT_EQ(MakeUniquePath(dir.Path(), "data.bin.sav", now, never), dir / "data.bin030205_140509.sav");
    dir.Write("x.sav.bak", {1});
    EXPECT_EQ(MakeUniquePath(dir.Path(), "x.sav.bak", now, never), dir / "x.sav.bak030205_140509.sav");
}

TEST(MakeUniquePathTest, SameSecondClashWaitsForTheNextSecond) {
    TempFolder dir;
    std::time_t t = LocalTime(2031, 12, 31, 23, 59, 59);
    int calls = 0, waits = 0;
    // The first three clock readings give the taken second, the fourth the next one, which also
    // rolls over day, month and year: 311231_235959 becomes 010132_000000.
    auto now = [&] { return ++calls < 4 ? t : t + 1; };
    dir.Write("abc.sav", {1});
    dir.Write("abc311231_235959.sav", {1});
    EXPECT_EQ(MakeUniquePath(dir.Path(), "abc.sav", now, [&] { ++waits; }), dir / "abc010132_000000.sav");
    EXPECT_GE(waits, 2);
}

TEST(MakeUniquePathTest, RealClockGivesAFreeName) {
    TempFolder dir;
    dir.Write("r.sav", {1});
    fs::path first = MakeUniquePath(dir.Path(), "r.sav");
    ASSERT_FALSE(fs::exists(first));
    // MakeUniquePath returns a path without creating the file, so the name must be taken here for
    // the second call to clash with it.
    dir.Write(first.filename(), {1});
    fs::path second = MakeUniquePath(dir.Path(), "r.sav");
    EXPECT_FALSE(fs::exists(second));
    EXPECT_NE(first, second);
}

}  // namespace
