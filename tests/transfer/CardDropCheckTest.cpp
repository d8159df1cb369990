// SPDX-License-Identifier: GPL-3.0-or-later
// The questions and the refusal of a drop onto the card, asked before anything is written.
#include <gtest/gtest.h>

#include "transfer/CardDropCheck.h"

namespace {

// Checks the texts shown before a drop is written: the question for a save that would replace
// another, the one for two copies in a single drop, and the refusal when space runs out. The tests
// build summaries and space counts by hand and compare the returned strings, so no card or window
// is involved. Dates are seconds from 2000-01-01 00:00, so one kDay prints as 2000-01-02.
constexpr uint32_t kDay = 24 * 3600;

TEST(CardDropCheck, OverwriteQuestionNamesBothSavesAndWhatDiffers) {
    struct Case {
        SaveSummary card, dropped;
        std::wstring differs;
    };
    const Case cases[] = {
        {{L"Zelda", 3, kDay}, {L"Zelda new", 3, kDay}, L"Same blocks and date."},
        {{L"Zelda", 3, kDay}, {L"Zelda new", 5, kDay}, L"Differs in: blocks."},
        {{L"Zelda", 1, kDay}, {L"Zelda new", 1, 2 * kDay}, L"Differs in: date (the dropped save is newer)."},
        {{L"Zelda", 2, 2 * kDay},
         {L"Zelda new", 1, kDay},
         L"Differs in: blocks, date (the save on the card is newer)."},
    };
    for (const Case& c : cases) {
        const std::wstring q = CardOverwriteQuestion(c.card, c.dropped);
        SCOPED_TRACE(testing::Message() << c.differs.size() << " " << q.size());
        // With position 0, rfind can match only at the very start: 0 means the question begins
        // with this sentence, npos that it does not.
        EXPECT_EQ(
            q.rfind(L"The save Zelda new already exists, would you like to overwrite the current entry?", 0),
            0u);
        EXPECT_NE(q.find(L"On the card: Zelda - " + std::to_wstring(c.card.blocks)), std::wstring::npos);
        EXPECT_NE(q.find(L"Dropped: Zelda new - " + std::to_wstring(c.dropped.blocks)), std::wstring::npos);
        // The verdict has to end the question, so an extra difference listed after the expected
        // ones fails too.
        EXPECT_EQ(q.substr(q.size() - c.differs.size()), c.differs);
    }
    // 86400 + 3600 + 120 seconds is one day, one hour and two minutes into 2000.
    EXPECT_NE(
        CardOverwriteQuestion({L"A", 1, kDay + 3600 + 120}, {L"B", 2, 0}).find(L"saved 2000-01-02 01:02"),
        std::wstring::npos);
    // Two saves of one game often share a title: the file the replace goes by is named.
    EXPECT_NE(CardOverwriteQuestion({L"Dobutsu", 57, kDay, L"DobutsunomoriE_MURA", L"GAEJ01"},
                                    {L"Dobutsu", 57, kDay, L"DobutsunomoriE_MURA", L"GAEJ01"})
                  .find(L"?\n\nThe game's file: DobutsunomoriE_MURA (GAEJ01)\nOn the card: "),
              std::wstring::npos);
}

// A folder's namesake is named by its file; two copies in one drop by theirs, by their paths when
// the names are alike; a title's padding goes.
TEST(CardDropCheck, FolderAndTwoCopiesQuestionsNameTheFiles) {
    SaveSummary inFolder{L"Zelda  ", 3, 2 * kDay, L"zelda", L"GZLE01", L"01-GZLE-zelda_00.gci"};
    // An ideographic space and a plain one end this title; both must go for the texts below to
    // match.
    const SaveSummary dropped{L"Zelda\u3000 ", 3, kDay, L"zelda", L"GZLE01"};
    EXPECT_EQ(CardOverwriteQuestion(inFolder, dropped, ReplacedIn::Folder),
              L"The save Zelda already exists, would you like to overwrite the current entry?\n\n"
              L"The game's file: zelda (GZLE01)\n"
              L"In the folder: Zelda - 3 blocks, saved 2000-01-03 00:00, in 01-GZLE-zelda_00.gci\n"
              L"Dropped: Zelda - 3 blocks, saved 2000-01-02 00:00\n"
              L"Differs in: date (the save in the folder is newer).");
    const struct {
        // The first pair differs in file name, so the names suffice as labels; the second shares
        // z.sav and needs whole paths.
        const char *first, *second;
        const wchar_t *firstLabel, *secondLabel;
    } files[] = {{"/a/z.gci", "/a/z.sav", L"z.gci", L"z.sav"},
                 {"/a/z.sav", "/b/z.sav", L"/a/z.sav", L"/b/z.sav"}};
    for (const auto& f : files) {
        // The older save is the first copy, so the second is reported as newer. Its label comes
        // from the path given here, not from inFolder's own file name.
        const std::wstring q = TwoCopiesQuestion(dropped, f.first, inFolder, f.second);
        EXPECT_EQ(
            q.rfind(L"The drop holds two copies of the save Zelda: would you like the second to replace the "
                    L"first?\n\nThe game's file: zelda (GZLE01)\n",
                    0),
            0u)
            << q;
        EXPECT_NE(
            q.find(L"\nFirst copy: " + std::wstring(f.firstLabel) + L" - 3 blocks, saved 2000-01-02 00:00\n" +
                   L"Second copy: " + f.secondLabel + L" - 3 blocks, saved 2000-01-03 00:00\n" +
                   L"Differs in: date (the second copy is newer)."),
            std::wstring::npos)
            << q;
    }
}

TEST(CardDropCheck, RefusalGivesTheNumbers) {
    // Counts are blocks, then files: 57 blocks exceed 12 while 1 file fits in 100, so only blocks
    // are named.
    EXPECT_EQ(CardFitRefusal({57, 1}, {12, 100}),
              L"The saves do not fit on the card and nothing was written: needs 57 blocks, 12 free.");
    EXPECT_EQ(
        CardFitRefusal({2, 3}, {12, 1}),
        L"The saves do not fit on the card and nothing was written: needs 3 more files, 1 free of 127.");
    // An exact fit is accepted, and an empty string is the answer for it.
    EXPECT_EQ(CardFitRefusal({12, 1}, {12, 1}), L"");
    EXPECT_EQ(CardFitRefusal({-3, 0}, {0, 0}), L"") << "a replacement that frees blocks fits";
    EXPECT_EQ(FolderFitRefusal({2, 3}, {12, 1}, L"Dolphin USA Card A", 127),
              L"The saves do not fit in Dolphin USA Card A and nothing was written: needs 3 more files, 1 "
              L"free of 127.");
}

}  // namespace
