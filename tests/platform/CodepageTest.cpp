// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "platform/Codepage.h"

TEST(Codepage, AnsiRoundTripsWindows1252) {
    // 0x80 is the euro sign and 0xE9 is e-acute in Windows-1252, not in Latin-1.
    std::string bytes = "Caf\xE9 \x80 5";
    std::wstring wide = AnsiToWide(bytes);
    EXPECT_EQ(wide, L"Caf\u00E9 \u20AC 5");
    EXPECT_EQ(WideToAnsi(wide), bytes);
}

TEST(Codepage, UnmappableCharacterBecomesQuestionMark) {
    EXPECT_EQ(WideToAnsi(L"a\u3042b"), "a?b");
}

TEST(Codepage, ShiftJisDecodesKana) {
    // "\x82\xa0" is HIRAGANA LETTER A.
    EXPECT_EQ(ShiftJisToWide("\x82\xa0"), L"\u3042");
    EXPECT_EQ(WideToShiftJis(L"\u3042"), "\x82\xa0");
}

TEST(Codepage, Utf8HandlesInvalidBytesAndAstralCharacters) {
    EXPECT_EQ(Utf8ToWide("a\xFF" "b"), L"a\uFFFDb");
    EXPECT_EQ(Utf8ToWide("\xC3"), L"\uFFFD");
    std::wstring astral(1, static_cast<wchar_t>(0x1F600));
    EXPECT_EQ(Utf8ToWide(WideToUtf8(astral)), astral);
    EXPECT_EQ(WideToUtf8(L"\u00E9"), "\xC3\xA9");
}
