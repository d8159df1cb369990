// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "card/CardAllocation.h"
#include "card/CardFile.h"
#include "card/CardFormat.h"
#include "card/CardImage.h"
#include "card/CardTexts.h"
#include "card/SystemFile.h"
#include "tests/card/CardTestSupport.h"
#include "tests/support/MessageRecorder.h"

namespace {
// The buffer starts as 32 zeros and the return value is dropped, so a call that writes nothing
// looks the same as an empty line. Tests that need to tell the two apart call GetComment
// themselves.
std::vector<uint8_t> Comment(int32_t slot, int32_t line) {
    std::vector<uint8_t> out(32);
    GetComment(slot, line, out.data());
    return out;
}

// Follows the links from the entry's first sector but stops by the entry's sector count, not at
// the end mark, so even links that loop can't hang it. For a file in 5, 6 and 7 the link read from
// 7 is dropped, which is why the end mark needs a check of its own.
std::vector<uint16_t> Chain(const CardDirEntry& e) {
    std::vector<uint16_t> out;
    int32_t s = e.FirstSector();
    for (int i = 0; i < e.SectorCount(); ++i) {
        out.push_back(static_cast<uint16_t>(s));
        s = GetLink(s);
    }
    return out;
}

// The result of GetDirEntry is ignored, so the slot has to exist. Callers get it from SlotOf or
// FindCardFile first.
CardDirEntry EntryOf(int32_t slot) {
    CardDirEntry e;
    GetDirEntry(slot, e);
    return e;
}
}  // namespace

TEST_F(CardTest, AddingToAFreshCard) {
    OpenFormatted();
    GciFile f = MadeUpSave("THREE", 3, 0x33);
    ASSERT_EQ(Add(f), AddResult::Added);
    // The system file that the format puts on the card already counts as one.
    ASSERT_EQ(GetFileCount(), 2);
    int32_t slot = SlotOf(f.entry);
    ASSERT_GE(slot, 0);
    // Sectors 0 to 4 hold the header, two directory copies and two table copies, so 5 is the first
    // one a save can get.
    EXPECT_EQ(Chain(EntryOf(slot)), (std::vector<uint16_t>{5, 6, 7}));
    EXPECT_EQ(GetLink(7), LINK_LAST);
    // The format leaves directory copy 2 and table copy 4 current, so the add writes the other
    // two, 1 and 3. Both kinds draw on one update counter: the format's newest directory has 1,
    // then the table takes 2 and the directory 3, which shows that an add numbers the table before
    // the directory.
    EXPECT_EQ(CurrentCard().State().bat_copy, 3u);
    EXPECT_EQ(CurrentCard().State().dir_copy, 1u);
    EXPECT_EQ(GetBE16(CurrentCard().State().system_sectors[3] + BAT_COUNTER), 2);
    EXPECT_EQ(GetBE16(CurrentCard().State().system_sectors[1] + DIR_COUNTER), 3);
    EXPECT_EQ(CurrentCard().State().search_start, 7);
    EXPECT_EQ(CurrentCard().State().last_allocated, 7);
    EXPECT_EQ(GetFreeSectors(), 991);
    // The card byte order entry: reserved word set, comment offset's high half cleared.
    const uint8_t* card = CurrentCard().State().system_sectors[1] + GetSlotDirIndex(slot) * 64;
    EXPECT_EQ(GetBE16(card + 58), 0xFFFF);
    EXPECT_EQ(GetBE16(card + 60), 0x0000);
    EXPECT_EQ(GetBE16(card + 54), 5);
    // Reopening the image gives the same state.
    std::vector<uint8_t> bytes = ImageBytes();
    // Reopening parses the raw bytes again, so it succeeds only if the stored checksums, counters
    // and links agree with the state checked above.
    EXPECT_EQ(OpenCopy(bytes), Opened(2));
    EXPECT_EQ(GetFreeSectors(), 991);
}

TEST_F(CardTest, AllocationWrapsToTheStart) {
    OpenFormatted();
    // Fill every free sector but 10 and 900, then search from 901.
    uint8_t* table = CurrentCard().State().system_sectors[CurrentCard().State().bat_copy];
    // The link of sector s is the 16-bit word at byte 2 * s, and 0 marks it free. The loop stops
    // at 998 because the system file holds 999 to 1023, so nothing is free from 901 to the end.
    for (int s = 5; s < 999; ++s) PutBE16(table + 2 * s, s == 10 || s == 900 ? 0 : LINK_LAST);
    // Writing the raw table does not touch the values kept beside it, so the free count and the
    // start of the search are set by hand to match.
    CurrentCard().State().free_sectors = 2;
    CurrentCard().State().search_start = 901;
    // The refused request must leave the table as it was, or the next call could not find both
    // sectors still free.
    EXPECT_EQ(AllocateChain(3), no_free_sector);
    // Nothing is free from 901 up, so the search wraps, meets 10 first and then 900. The chain
    // follows the order of the search.
    EXPECT_EQ(AllocateChain(2), 10);
    EXPECT_EQ(GetLink(10), 900);
    EXPECT_EQ(GetLink(900), LINK_LAST);
}

TEST_F(CardTest, APartialLastSectorIsFilledWithZeros) {
    OpenFormatted();
    GciFile f = MadeUpSave("ODD", 2, 0x77);
    // 8193 bytes are one full sector and one byte, so the file takes sectors 5 and 6, and sector 6
    // holds one byte of data and 8191 of filling.
    f.data.resize(8193);
    // Leave garbage where the rest of the last sector goes.
    std::memset(CurrentCard().Bytes() + 6 * sector_size, 0xEE, sector_size);
    ASSERT_EQ(AddCardFile(f.entry, f.data.data(), 8193), AddResult::Added);
    ASSERT_EQ(GetFileCount(), 2);
    CardDirEntry e = EntryOf(SlotOf(f.entry));
    EXPECT_EQ(e.SectorCount(), 2);
    EXPECT_EQ(CurrentCard().Bytes()[6 * sector_size], 0x77);
    for (int i = 1; i < sector_size; ++i) ASSERT_EQ(CurrentCard().Bytes()[6 * sector_size + i], 0) << i;
    EXPECT_EQ(AddCardFile(f.entry, f.data.data(), 0), AddResult::BadSector) << "nothing to store";
}

TEST_F(CardTest, ReplacingANamesake) {
    OpenFormatted();
    GciFile old = MadeUpSave("SAME", 4, 0x01);
    GciFile other = MadeUpSave("OTHER", 2, 0x02);
    ASSERT_EQ(Add(old), AddResult::Added);
    ASSERT_EQ(GetFileCount(), 2);
    ASSERT_EQ(Add(other), AddResult::Added);
    ASSERT_EQ(GetFileCount(), 3);
    GciFile bigger = MadeUpSave("SAME", 6, 0x03);
    ASSERT_EQ(Add(bigger), AddResult::Added);
    ASSERT_EQ(GetFileCount(), 3);
    CardState state = ReadCardState();
    // A value in the card state is the 64-byte directory entry followed by the file's data, so the
    // comparison skips the entry.
    EXPECT_EQ(std::vector<uint8_t>(state[KeyOf(bigger.entry)].begin() + 64, state[KeyOf(bigger.entry)].end()),
              bigger.data);
    EXPECT_EQ(GetFreeSectors(), 994 - 6 - 2) << "the old chain is freed";
    EXPECT_EQ(CheckChains(GetFileCount(), 0), -1);

    // With no room for both the old file goes first; with no room at all it stays.
    int32_t free = GetFreeSectors();
    // 986 sectors are free and the old SAME holds 6, so a file of 992 fits only when the old chain
    // is released before the new one is allocated.
    GciFile huge = MadeUpSave("SAME", static_cast<uint16_t>(free + 6), 0x04);
    ASSERT_EQ(Add(huge), AddResult::Added);
    ASSERT_EQ(GetFileCount(), 3);
    EXPECT_EQ(GetFreeSectors(), 0);
    // Nothing is free and OTHER holds 2 sectors, so 3 can't fit even after a delete. The refusal
    // has to come before the old file is touched.
    GciFile tooBig = MadeUpSave("OTHER", 3, 0x05);
    EXPECT_EQ(Add(tooBig), AddResult::NoSpace);
    EXPECT_EQ(EntryOf(SlotOf(other.entry)).SectorCount(), 2) << "the old file stays";
}

TEST_F(CardTest, TheDirectoryHoldsAtMost127Files) {
    OpenFormatted();
    // The system file takes one of the 127 entries, which leaves 126 for saves.
    for (int i = 0; i < 126; ++i) {
        ASSERT_EQ(Add(MadeUpSave("F" + std::to_string(i), 1, uint8_t(i))), AddResult::Added);
        ASSERT_EQ(GetFileCount(), i + 2);
    }
    int32_t free = GetFreeSectors();
    EXPECT_EQ(Add(MadeUpSave("ONE MORE", 1, 0)), AddResult::DirFull);
    // A full directory has to be noticed before sectors are allocated, or the refused save would
    // leave a chain that no entry owns.
    EXPECT_EQ(GetFreeSectors(), free);
    // A namesake is still replaced on a full directory.
    EXPECT_EQ(Add(MadeUpSave("F7", 2, 0x70)), AddResult::Added);
    EXPECT_EQ(GetFileCount(), 127);
    ASSERT_TRUE(DeleteCardFile(5));
    EXPECT_EQ(GetFileCount(), 126);
}

TEST_F(CardTest, DeletingRenumbersTheSlots) {
    const auto& g = GciFixtures();
    std::vector<PlacedFile> files = {{g[2].entry, g[2].data, {700}, 0},
                                     {g[1].entry, g[1].data, {30, 12, 800}, 5},
                                     {g[13].entry, g[13].data, {40, 41}, 9}};
    ASSERT_EQ(OpenCopy(BuildForeignCard(files)), Opened(3));
    uint32_t oldDir = CurrentCard().State().dir_copy;
    ASSERT_TRUE(DeleteCardFile(0));
    EXPECT_EQ(GetFileCount(), 2);
    // Slots are numbered without gaps in directory order, while the entries stay where they are.
    // Slots 0, 1 and 2 stood for indexes 0, 5 and 9, so deleting the first makes slot 0 stand for
    // 5 and slot 1 for 9. A slot number kept from before a delete may mean another file.
    EXPECT_EQ(GetSlotDirIndex(0), 5);
    EXPECT_EQ(GetSlotDirIndex(1), 9);
    // The deleted file had index 0, so its erased entry is the first 64 bytes of the directory
    // copy that is now current.
    const uint8_t* entry0 = CurrentCard().State().system_sectors[CurrentCard().State().dir_copy];
    for (int i = 0; i < 64; ++i) EXPECT_EQ(entry0[i], 0xFF);
    EXPECT_NE(CurrentCard().State().dir_copy, oldDir) << "a delete writes the other copy";
    EXPECT_EQ(GetLink(700), LINK_FREE);
    // This card has no system file, so all 1019 data sectors start out free, and the two remaining
    // files use 3 + 2 of them.
    EXPECT_EQ(GetFreeSectors(), 1019 - 5);
    // Slot 2 existed before the delete, but with two files left it is past the end.
    EXPECT_FALSE(DeleteCardFile(2));
    EXPECT_FALSE(DeleteCardFile(-1));
}

TEST_F(CardTest, CommentsAreFilteredAndCut) {
    OpenFormatted();
    // The data is filled with zeros, so the second comment line ends right after the three bytes
    // written below. The offset's low byte comes first in the entry as held in memory.
    GciFile f = MadeUpSave("COMMENTS", 2, 0);
    f.entry.bytes[62] = 0xF0;  // comment offset 0x1FF0: line 0 crosses into the second sector
    f.entry.bytes[63] = 0x1F;
    const char* line0 =
        "ABCDEFGHIJKLMNOP"
        "QRSTUVWXYZ012345";  // 32 letters, no NUL
    std::memcpy(&f.data[0x1FF0], line0, 32);
    // The second line starts 32 bytes after the first, at 0x2010, wholly inside the second sector.
    f.data[0x1FF0 + 32] = 'A';
    f.data[0x1FF0 + 33] = 0x85;
    f.data[0x1FF0 + 34] = 0x07;
    ASSERT_EQ(Add(f), AddResult::Added);
    ASSERT_EQ(GetFileCount(), 2);
    int32_t slot = SlotOf(f.entry);
    // GetComment hands back all 32 bytes of the line and adds no terminator, so the string is
    // built with an explicit length.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Comment(slot, 0).data()), 32),
              std::string(line0, 32));
    uint8_t l1[32], l2[32];
    ASSERT_EQ(GetComments(slot, l1, l2), 1);
    // GetComments terminates its lines within the same 32 bytes, so a full line loses its last
    // character.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(l1)), std::string(line0, 31));
    // 0x85 is turned into '!' and the control byte 0x07 into a space. The zero after them is kept
    // and ends the string.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(l2)), "A! ");
    // Only two files are on the card, so slot 7 does not exist.
    EXPECT_EQ(GetComment(7, 0, l1), 0);

    // A comment offset past the file gives empty lines.
    GciFile past = MadeUpSave("PAST", 1, 'x');
    past.entry.bytes[62] = 0x00;
    past.entry.bytes[63] = 0x20;  // 8192
    ASSERT_EQ(Add(past), AddResult::Added);
    ASSERT_EQ(GetFileCount(), 3);
    EXPECT_EQ(Comment(SlotOf(past.entry), 0), std::vector<uint8_t>(32, 0));
}

TEST(CommentFilter, Table) {
    // Zero passes through because it ends the text. The rows pin the edges of the ranges: 0x98 and
    // 0x9A become '!' while 0x99 between them becomes a space, and 0xFE is kept while 0xFF is not.
    struct Case {
        uint8_t in, out;
    } cases[] = {{0x00, 0x00}, {0x01, 0x20}, {0x1F, 0x20}, {0x7F, 0x20}, {0x99, 0x20},
                 {0xFF, 0x20}, {0x80, 0x21}, {0x98, 0x21}, {0x9A, 0x21}, {0x9F, 0x21},
                 {0x20, 0x20}, {0x7E, 0x7E}, {0xA0, 0xA0}, {0xFE, 0xFE}};
    for (const auto& c : cases) EXPECT_EQ(FilterCommentByte(c.in), c.out) << int(c.in);
}

TEST_F(CardTest, FindMatchesWholeNamesAndFindsTheSystemFile) {
    OpenFormatted();
    GciFile f = MadeUpSave("ABCDEFGHIJK", 1, 0);
    ASSERT_EQ(Add(f), AddResult::Added);
    ASSERT_EQ(GetFileCount(), 2);
    // The names differ only in their eleventh and last character, so a comparison of a shorter
    // prefix would wrongly match. The rest of the array is zero, as the padding of a name has to
    // be.
    uint8_t name[32] = "ABCDEFGHIJX";
    EXPECT_EQ(FindCardFile(f.entry.bytes.data(), name), -1);
    std::memcpy(name, "ABCDEFGHIJK", 11);
    EXPECT_GE(FindCardFile(f.entry.bytes.data(), name), 0);
    uint8_t sys[32] = "TORVELIN.SYS";
    int32_t slot = FindCardFile(reinterpret_cast<const uint8_t*>("D3GCXX"), sys);
    ASSERT_GE(slot, 0);
    // The system file covers 999 to 1023, the last 25 sectors of the card.
    EXPECT_EQ(EntryOf(slot).FirstSector(), 999);
    EXPECT_EQ(EntryOf(slot).SectorCount(), 25);
}

TEST_F(CardTest, SystemFileSector) {
    OpenFormatted();
    const uint8_t* s = CurrentCard().Bytes() + 999 * sector_size;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s)), "TORVELIN SYSTEM FILE");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s + 0x20)), "Do not delete");
    EXPECT_EQ(0, std::memcmp(s + 0x40, SYSTEM_ICON.data(), 2048));
    // The icon starts at 0x40 and is 0x800 bytes long, so 0x840 is the first byte after it.
    EXPECT_EQ(s[0x840], 0x69);
    EXPECT_EQ(s[0x1FCF], 0x69);
    EXPECT_EQ(s[0x1FD0], 0x00);
    EXPECT_EQ(s[0x1FFF], 0x3F);
    // Every pixel of the icon is opaque (RGB555) and it uses more than two colours.
    std::set<uint16_t> colours;
    for (size_t i = 0; i < 2048; i += 2) {
        // Pixels are two bytes each, high byte first, so the opaque bit is the top bit of every
        // even byte.
        EXPECT_TRUE(SYSTEM_ICON[i] & 0x80);
        colours.insert(GetBE16(&SYSTEM_ICON[i]));
    }
    EXPECT_GE(colours.size(), 4u);
}

TEST_F(CardTest, SectorNineHundredNinetyNineOfAnotherFileIsKept) {
    const GciFile& g = GciFixtures()[1];
    std::vector<PlacedFile> files = {{g.entry, g.data, {998, 999, 1000}, 0}};
    ASSERT_EQ(OpenCopy(BuildForeignCard(files)), Opened(1));
    std::vector<uint8_t> before = ImageBytes();
    // Leaving the sector alone counts as success, so the result is 0 although nothing is written.
    EXPECT_EQ(WriteSystemFileSector(), 0);
    EXPECT_EQ(ImageBytes(), before);
    CardState state = ReadCardState();
    EXPECT_EQ(std::vector<uint8_t>(state.begin()->second.begin() + 64, state.begin()->second.end()), g.data);
}

// A card's system file is never added: on a formatted card it replaced the card's own (which the
// card's reserved blocks then lost, and saves went past the adapter's medium), on any card it
// stayed for good, as nothing deletes a system file.
TEST_F(CardTest, TheSystemFileIsNeverAdded) {
    const GciFile& g = GciFixtures()[1];
    for (const bool formatted : {true, false}) {
        SCOPED_TRACE(formatted ? "formatted" : "formatted elsewhere");
        if (formatted)
            OpenFormatted();
        else
            ASSERT_EQ(OpenCopy(BuildForeignCard({{g.entry, g.data, {5, 6, 7}, 0}})), Opened(1));
        const std::vector<uint8_t> before = ImageBytes();
        // Both names carry the system file's code, so the refusal can't depend on the name. The
        // image is compared as a whole because a refused add must not even advance a counter.
        for (const char* name : {"TORVELIN.SYS", "OTHER"}) {
            EXPECT_EQ(Add(MadeUpSave(name, 25, 0x69, SYSTEM_FILE_CODE)), AddResult::SystemFile) << name;
            EXPECT_TRUE(ImageBytes() == before) << name;
        }
    }
}

TEST_F(CardTest, RealSavesFillAFormattedCardAndReadBackExactly) {
    OpenFormatted();
    const auto& g = GciFixtures();
    for (const auto& f : g) ASSERT_EQ(Add(f), AddResult::Added) << f.fileName;
    // Fill the rest but 10 sectors, drop every third save and put them back in reverse order: they
    // have to go into the holes the others left, split across several.
    GciFile filler = MadeUpSave("FILLER", static_cast<uint16_t>(GetFreeSectors() - 10), 0xF1);
    ASSERT_EQ(Add(filler), AddResult::Added);
    for (size_t i = 0; i < g.size(); i += 3) ASSERT_TRUE(DeleteCardFile(SlotOf(g[i].entry))) << g[i].fileName;
    // The index is unsigned, so it is lowered inside the body and the loop ends before it could
    // pass below zero. With 30 saves it starts at 30 and visits 27, 24 and so on down to 0, the
    // same saves that were deleted.
    for (size_t i = (g.size() - 1) / 3 * 3 + 3; i >= 3;) {
        i -= 3;
        ASSERT_EQ(Add(g[i]), AddResult::Added) << g[i].fileName;
    }
    std::vector<uint8_t> bytes = ImageBytes();
    // The two extra files are the filler and the system file.
    ASSERT_EQ(OpenCopy(bytes), Opened(static_cast<int32_t>(g.size()) + 2));
    CardState state = ReadCardState();
    bool fragmented = false;
    for (const auto& f : g) {
        const auto& got = state[KeyOf(f.entry)];
        ASSERT_EQ(got.size(), 64 + f.data.size()) << f.fileName;
        EXPECT_TRUE(std::equal(f.data.begin(), f.data.end(), got.begin() + 64)) << f.fileName;
        // The entry comes back as it went in, but for the fields the card assigns.
        CardDirEntry e = EntryOf(SlotOf(f.entry));
        // Bytes from 54 on start with the first sector, which depends on where the card had room,
        // so only the bytes before it are compared directly.
        for (int i = 0; i < 54; ++i) EXPECT_EQ(e.bytes[i], f.entry.bytes[i]) << f.fileName << " byte " << i;
        EXPECT_EQ(e.CommentOffset(), f.entry.CommentOffset());
        std::vector<uint16_t> chain = Chain(e);
        // One step to a sector that is not the next one is enough. Without it the test would pass
        // without having read a split file back.
        for (size_t k = 1; k < chain.size(); ++k) fragmented |= chain[k] != chain[k - 1] + 1;
    }
    EXPECT_TRUE(fragmented);
    EXPECT_EQ(GetFreeSectors(), 10);
}

TEST_F(CardTest, OnTheAdaptersMediumNothingGoesAbove999) {
    // A card formatted elsewhere: sectors 1000-1023 are free. Fill it with made-up saves.
    const GciFile& g = GciFixtures()[0];
    std::vector<uint16_t> sectors;
    for (uint16_t s = 5; s < 5 + g.entry.SectorCount(); ++s) sectors.push_back(s);
    ASSERT_EQ(OpenCopy(BuildForeignCard({{g.entry, g.data, sectors, 0}})), Opened(1));
    SetMediumSectors(medium_sector_count);
    // Sectors 5 to 999 are the 995 that both the card and the medium have.
    EXPECT_EQ(GetUsableFreeSectors(), 995 - g.entry.SectorCount());
    // Each name is new, so no save replaces an earlier one, and the loop ends at the first add
    // that is refused.
    int i = 0;
    while (Add(MadeUpSave("FILL" + std::to_string(i), 100, uint8_t(i))) == AddResult::Added) ++i;
    int32_t left = GetUsableFreeSectors();
    EXPECT_LT(left, 100);
    // One sector more than the medium has left is refused although the card's own table still
    // shows 24 further free sectors.
    EXPECT_EQ(Add(MadeUpSave("LAST", static_cast<uint16_t>(left + 1), 1)), AddResult::NoSpace);
    ASSERT_EQ(Add(MadeUpSave("LAST", static_cast<uint16_t>(left), 1)), AddResult::Added);
    EXPECT_EQ(GetUsableFreeSectors(), 0);
    EXPECT_EQ(GetFreeSectors(), 24) << "1000-1023 stay free";
    for (int s = 1000; s < 1024; ++s) EXPECT_EQ(GetLink(s), LINK_FREE) << s;
    EXPECT_EQ(Add(MadeUpSave("MORE", 1, 1)), AddResult::NoSpace);
}

TEST_F(CardTest, FormatWritesTheIdentityOfTheEncoding) {
    for (uint16_t enc : {0, 1}) {
        OpenFormatted(enc);
        const uint8_t* h = CurrentCard().Bytes();
        EXPECT_EQ(h[0], enc == 1 ? 0xaa : 0xa1);
        EXPECT_EQ(h[0x1F], enc == 1 ? 0x02 : 0x00);
        EXPECT_EQ(GetBE16(h + 0x22), 0x40);
        EXPECT_EQ(GetBE16(h + HEADER_ENCODING), enc);
        EXPECT_EQ(CurrentCard().State().encoding, enc);
        EXPECT_TRUE(HeaderSound(h));
        EXPECT_EQ(h[0x26], 0xFF);
        EXPECT_EQ(GetFileCount(), 1);
        EXPECT_EQ(GetFreeSectors(), 994);
        // The format numbers directory copy A 0 and copy B 1, so B is the newer one and the first
        // change afterwards goes to A.
        EXPECT_EQ(GetBE16(CurrentCard().Bytes() + sector_size + DIR_COUNTER), 0);
        EXPECT_EQ(GetBE16(CurrentCard().Bytes() + 2 * sector_size + DIR_COUNTER), 1);
    }
}

TEST_F(CardTest, ExtractedFileNames) {
    // An extracted name is the save's name, then its six code characters, with characters a file
    // name can't hold replaced by '_'. The fourth code character picks the code page: J reads 0x82
    // 0xA0 as one Japanese character, E as two ANSI ones. A code byte does not go through the code
    // page, so 0x85 comes out as 0xFF85. Some literals are split because a hex escape would
    // otherwise swallow the letters or digits after it.
    struct Case {
        const char* name;
        const char* codes;
        std::wstring expected;
    } cases[] = {
        {"MarioSun", "GMSE01", L"MarioSunGMSE01.sav"},
        {"a/b:c", "GXXE01", L"a_b_cGXXE01.sav"},
        {"x\x01y*?", "G\x85XE01", std::wstring(L"x_y__G") + wchar_t(0xFF85) + L"XE01.sav"},
        // The name in the save's own code page: Shift-JIS for a Japanese save, else ANSI.
        {"\x82\xA0/", "GAEJ01", L"\u3042_GAEJ01.sav"},
        {"\x82\xA0/", "GAEE01", L"\u201A\u00A0_GAEE01.sav"},
        // Every control character, DEL and the C1 ones (an undefined ANSI byte) included.
        {"\x7F"
         "del\tx\x81",
         "GM8\x7F"
         "01",
         L"_del_x_GM8_01.sav"},
    };
    for (const auto& c : cases) {
        // Starting from zeros ends the name after the bytes copied in. The six code bytes have no
        // terminator, so exactly six are copied.
        CardDirEntry e = CardDirEntry::Filled(0);
        std::memcpy(&e.bytes[0], c.codes, 6);
        std::memcpy(&e.bytes[8], c.name, std::strlen(c.name));
        EXPECT_EQ(ExtractedFileName(e), c.expected) << c.name;
    }
}
