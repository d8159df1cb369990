// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstring>

#include "card/SaveDetails.h"
#include "card/SaveText.h"
#include "tests/card/CardTestSupport.h"

// Checks how the raw fields of a save become readable text. SaveCodepage picks Shift-JIS or ANSI
// from the fourth letter of the game code, falling back on the card's own code page, and
// SaveTextToWide decodes the bytes with that choice. The SaveDetails tests cover dates, permission
// bits and region names.
TEST(SaveText, CodepageFromTheRegionLetter) {
    struct Case {
        const char* code;
        // For the letters that decide, this is the opposite of the expected result, so falling
        // back on the card cannot pass by accident.
        Codepage cardDefault;
        Codepage expected;
    } cases[] = {
        {"GAEJ", Codepage::Ansi, Codepage::ShiftJis},
        {"GAFE", Codepage::ShiftJis, Codepage::Ansi},
        {"GM8P", Codepage::ShiftJis, Codepage::Ansi},
        {"GZLD", Codepage::ShiftJis, Codepage::Ansi},
        {"GZLF", Codepage::ShiftJis, Codepage::Ansi},
        {"GZLS", Codepage::ShiftJis, Codepage::Ansi},
        {"GZLI", Codepage::ShiftJis, Codepage::Ansi},
        {"GZLU", Codepage::ShiftJis, Codepage::Ansi},
        {"GZLX", Codepage::ShiftJis, Codepage::Ansi},
        {"GZLY", Codepage::ShiftJis, Codepage::Ansi},
        // Other letters, lower case and a short code follow the card.
        {"GZLK", Codepage::ShiftJis, Codepage::ShiftJis},
        {"GZLK", Codepage::Ansi, Codepage::Ansi},
        {"GZLj", Codepage::Ansi, Codepage::Ansi},
        {"GZL", Codepage::ShiftJis, Codepage::ShiftJis},
    };
    for (const Case& c : cases) {
        // Exactly four bytes with no terminator; the short code leaves the fourth at zero.
        uint8_t code[4] = {};
        std::memcpy(code, c.code, std::strlen(c.code));
        EXPECT_EQ(SaveCodepage(code, c.cardDefault), c.expected) << c.code;
    }
    EXPECT_EQ(CardCodepage(1), Codepage::ShiftJis);
    EXPECT_EQ(CardCodepage(0), Codepage::Ansi);
}

TEST(SaveText, JapaneseSaveReadsAsWritten) {
    const GciFile* save = nullptr;
    for (const GciFile& f : GciFixtures())
        if (f.fileName == "01-GAEJ-DobutsunomoriE_F_SAVE.gci")
            save = &f;
    ASSERT_NE(save, nullptr);
    uint32_t at = GetLE16(&save->entry.bytes[CardDirEntry::COMMENT_OFFSET + 2]);
    // The fallback is ANSI, so Shift-JIS can only come from the J in the game code.
    Codepage cp = SaveCodepage(save->entry, Codepage::Ansi);
    EXPECT_EQ(SaveTextToWide(&save->data[at], 32, cp), L"どうぶつの森ｅ＋");
    // The same bytes in the ANSI code page are what the trees showed before.
    EXPECT_NE(SaveTextToWide(&save->data[at], 32, Codepage::Ansi), L"どうぶつの森ｅ＋");
}

TEST(SaveText, TextStopsAtNulOrMax) {
    // The first check ends at the zero, before C. The second ends after two bytes, before 0xE9,
    // which would start a two-byte character in Shift-JIS.
    const uint8_t bytes[] = {'A', 'B', 0xE9, 0, 'C'};
    EXPECT_EQ(SaveTextToWide(bytes, sizeof bytes, Codepage::Ansi), L"AB\u00E9");
    EXPECT_EQ(SaveTextToWide(bytes, 2, Codepage::ShiftJis), L"AB");
}

// Seconds count from the start of 2000. Day 59 is 31 + 28 days in, 29 February, and 3661 seconds
// are 01:01:01. The largest value needs unsigned arithmetic to reach 2136.
TEST(SaveDetails, Dates) {
    struct Case {
        uint32_t seconds;
        const char* iso;
    } cases[] = {
        {0, "2000-01-01T00:00:00Z"},
        {59 * 86400 + 3661, "2000-02-29T01:01:01Z"},  // 2000 is a leap year
        {366 * 86400, "2001-01-01T00:00:00Z"},
        {0xFFFFFFFF, "2136-02-07T06:28:15Z"},
    };
    for (const Case& c : cases) EXPECT_EQ(IsoDate(c.seconds), c.iso) << c.seconds;
    EXPECT_EQ(ReadableDate(59 * 86400 + 3661), "2000-02-29 01:01 UTC");
}

TEST(SaveDetails, PermissionsAndRegion) {
    CardDirEntry e = CardDirEntry::Filled(0);
    uint8_t card[64];
    // Offsets 52 and 53 and the code are card order positions, so the entry is converted, edited
    // and converted back.
    EntryToCardOrder(e, card);
    card[52] = PERMISSION_PUBLIC | PERMISSION_NO_MOVE;
    // A nonzero neighbour shows that the counter does not leak into the permissions.
    card[53] = 0x07;  // the copy counter beside it
    std::memcpy(card, "GM8P", 4);
    e = EntryFromCardOrder(card);
    EXPECT_EQ(Permissions(e), PERMISSION_PUBLIC | PERMISSION_NO_MOVE);
    EXPECT_EQ(PermissionsText(Permissions(e)), "public, no move");
    EXPECT_EQ(PermissionsText(0), "none");
    EXPECT_EQ(PermissionsText(0x1C), "public, no copy, no move");
    EXPECT_STREQ(RegionName(RegionLetter(e)), "Europe");
    EXPECT_STREQ(RegionName('J'), "Japan");
    EXPECT_STREQ(RegionName('E'), "USA");
    EXPECT_STREQ(RegionName('Q'), "unknown");
}
