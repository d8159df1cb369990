// SPDX-License-Identifier: GPL-3.0-or-later
#include "transfer/CardDropCheck.h"

#include <chrono>
#include <cstdio>
#include <vector>

#include "card/CardLayout.h"

namespace {
// The card keeps local time without a zone, counted from 2000-01-01.
std::wstring CardDate(uint32_t seconds) {
    using namespace std::chrono;
    const sys_days day = sys_days(year(2000) / January / 1) + days(seconds / 86400);
    const year_month_day date(day);
    const uint32_t inDay = seconds % 86400;
    wchar_t text[32];
    std::swprintf(text, 32, L"%04d-%02u-%02u %02u:%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), inDay / 3600,
                  inDay / 60 % 60);
    return text;
}

std::wstring Line(const wchar_t* where, const SaveSummary& save) {
    return std::wstring(where) + save.name + L" - " + std::to_wstring(save.blocks) +
           (save.blocks == 1 ? L" block" : L" blocks") + L", saved " + CardDate(save.modified);
}

std::wstring Differences(const SaveSummary& a, const SaveSummary& b) {
    std::vector<std::wstring> parts;
    if (a.blocks != b.blocks)
        parts.push_back(L"blocks");
    if (a.modified != b.modified)
        parts.push_back(a.modified < b.modified ? L"date (the dropped save is newer)"
                                                : L"date (the save on the card is newer)");
    if (parts.empty())
        return L"Same blocks and date.";
    std::wstring text = L"Differs in: ";
    for (size_t i = 0; i < parts.size(); ++i) text += (i ? L", " : L"") + parts[i];
    return text + L".";
}
}  // namespace

std::wstring CardOverwriteQuestion(const SaveSummary& onCard, const SaveSummary& dropped) {
    // Both are the one file of one game: what a replace goes by.
    const std::wstring file = dropped.fileName.empty() ? L""
                                                       : L"The game's file: " + dropped.fileName + L" (" +
                                                             dropped.gameCode + L")\n";
    return L"The save " + dropped.name +
           L" already exists, would you like to overwrite the current entry?\n\n" + file +
           Line(L"On the card: ", onCard) + L"\n" + Line(L"Dropped: ", dropped) + L"\n" +
           Differences(onCard, dropped);
}

std::wstring CardFitRefusal(CardRoom need, CardRoom room) {
    if (need.blocks > room.blocks)
        return L"The saves do not fit on the card and nothing was written: needs " +
               std::to_wstring(need.blocks) + L" blocks, " + std::to_wstring(room.blocks) + L" free.";
    if (need.files > room.files)
        return L"The saves do not fit on the card and nothing was written: needs " +
               std::to_wstring(need.files) + L" more files, " + std::to_wstring(room.files) + L" free of " +
               std::to_wstring(dir_entry_count) + L".";
    return {};
}
