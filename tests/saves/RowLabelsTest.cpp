// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <set>

#include "saves/RowLabels.h"

// Checks the labels given to rows of two texts each, where rows with the same first line need
// something added to tell them apart. Each case goes through DistinctLabels, which returns a label
// for each row, and through LabelChanges, which returns only the rows whose label is not their
// first line, with their index. The second result is worked out here from the first, so the two
// functions must agree.
TEST(RowLabels, RowsThatReadAlikeSayWhatDiffers) {
    struct Case {
        const char* name;
        std::vector<RowTexts> rows;
        // In row order. A second line is added only where first lines repeat, and a number only if
        // that still leaves two alike: "A" with "b" becomes "A (b)", which another row already
        // reads, hence "A (b) #2". The 30-character second line keeps 23 characters and an
        // ellipsis.
        std::vector<std::wstring> labels;
    } cases[] = {
        {"all different: first lines only",
         {{L"Zelda", L"4/7 Save Data"}, {L"Metroid Prime", L"08.03.03"}},
         {L"Zelda", L"Metroid Prime"}},
        {"three alike, second lines trimmed",
         {{L"Animal Crossing", L"NES Save Data           "},
          {L"Animal Crossing", L"Munchy Town Data"},
          {L"F-ZERO GX", L"x"},
          {L"Animal Crossing", L"  Bonus Letters:0"}},
         {L"Animal Crossing (NES Save Data)", L"Animal Crossing (Munchy Town Data)", L"F-ZERO GX",
          L"Animal Crossing (Bonus Letters:0)"}},
        {"long second lines shortened",
         {{L"SONIC", L"CHAO GARDEN DATA AND MORE DATA"}, {L"SONIC", L"FILE01:109 Emblems"}},
         {L"SONIC (CHAO GARDEN DATA AND MO\u2026)", L"SONIC (FILE01:109 Emblems)"}},
        {"first lines padded with spaces, as games pad their titles: what is added follows the title",
         {{L"SONIC ADVENTURE 2 BATTLE        ", L"FILE01:109 Emblems"},
          {L"SONIC ADVENTURE 2 BATTLE        ", L"CHAO GARDEN DATA                "},
          {L"PSO  ", L"SYSTEM"},
          {L"PSO  ", L"SYSTEM"}},
         {L"SONIC ADVENTURE 2 BATTLE (FILE01:109 Emblems)", L"SONIC ADVENTURE 2 BATTLE (CHAO GARDEN DATA)",
          L"PSO (SYSTEM)", L"PSO (SYSTEM) #2"}},
        {"alike in both lines: numbered",
         {{L"PSO", L"SYSTEM_FILE"}, {L"PSO", L"SYSTEM_FILE"}, {L"PSO", L"GUILDCARD_FILE"}},
         {L"PSO (SYSTEM_FILE)", L"PSO (SYSTEM_FILE) #2", L"PSO (GUILDCARD_FILE)"}},
        {"no second line: numbered",
         {{L"Save", L""}, {L"Save", L"  "}, {L"Save", L"B"}},
         {L"Save", L"Save #2", L"Save (B)"}},
        {"alike rows apart, out of order",
         {{L"Zoo", L"1"}, {L"Ark", L""}, {L"Zoo", L"1"}, {L"Ark", L""}, {L"Mid", L"x"}, {L"Zoo", L"2"}},
         {L"Zoo (1)", L"Ark", L"Zoo (1) #2", L"Ark #2", L"Mid", L"Zoo (2)"}},
        {"a second line that makes a row read as another row",
         {{L"A (b)", L"z"}, {L"A", L"b"}, {L"A", L"c"}},
         {L"A (b)", L"A (b) #2", L"A (c)"}},
    };
    for (const Case& c : cases) {
        std::vector<std::wstring> labels = DistinctLabels(c.rows);
        EXPECT_EQ(labels, c.labels) << c.name;
        // The changes name exactly the rows that do not read as their first line.
        std::vector<RowTextViews> views;
        // Taken by reference, so the texts handed on belong to c.rows and not to a copy that ends
        // with each pass.
        for (const auto& r : c.rows) views.push_back({r.first, r.second});
        std::vector<std::pair<size_t, std::wstring>> expected;
        // Compares with the first line as given, padding included. For the rows that are apart,
        // this gives indexes 0, 2, 3 and 5.
        for (size_t i = 0; i < labels.size(); ++i)
            if (labels[i] != c.rows[i].first)
                expected.emplace_back(i, labels[i]);
        EXPECT_EQ(LabelChanges(views), expected) << c.name;
        // Whatever the rows, no two labels are alike.
        std::set<std::wstring> unique(labels.begin(), labels.end());
        EXPECT_EQ(unique.size(), labels.size()) << c.name;
    }
}
