// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "platform/FilePath.h"

namespace fs = std::filesystem;

// A path kept as its text answers as std::filesystem::path does.
TEST(FilePath, AnswersAsTheStandardPath) {
    for (const char* text : {"", "/", "a", "/a/b.sav", "a/b/", "//x//y.gci", "/a/.", "/a/..", "rel/name.sav"}) {
        const fs::path standard(text);
        const FilePath kept(standard);
        EXPECT_EQ(kept.native(), standard.native()) << text;
        EXPECT_EQ(kept.empty(), standard.empty()) << text;
        EXPECT_EQ(kept.filename(), standard.filename()) << text;
        EXPECT_EQ(kept.Path(), standard) << text;
        EXPECT_TRUE(kept == standard) << text;
    }
    // Compared as paths, not as texts.
    EXPECT_TRUE(FilePath(fs::path("/a//b")) == FilePath(fs::path("/a/b")));
    EXPECT_FALSE(FilePath(fs::path("/a/b")) == fs::path("/a/c"));
}
