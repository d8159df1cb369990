// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a drop onto the card, or onto a folder that stands for one, asks before anything is
// written: the overwrite question that names both saves and what differs, and whether the saves
// fit at all.
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/Codepage.h"

// One save as the questions show it.
struct SaveSummary {
    std::wstring name;
    // The entry's block count and modification time (seconds since 2000-01-01).
    int32_t blocks = 0;
    uint32_t modified = 0;
    // The game's file the save is, as its entry names it ("DobutsunomoriE_MURA"), and the game's
    // code: one game's saves often share a title, never a file.
    std::wstring fileName = {};
    std::wstring gameCode = {};
    // The file that holds a folder's namesake, which need not have the name a copy would get; for
    // the save that replaces it, the file it comes from, when the question names it.
    std::wstring file = {};
};

// The save of entry (file byte order) titled name; its texts in the save's code page, fallback
// where its region does not tell.
SaveSummary SummaryOfSave(const std::wstring& name, const uint8_t* entry, Codepage fallback);

// Where the save that a drop would replace is; FolderByExport: in a folder that an export off the
// card writes into; CardByImport: on the card, which the command line's import writes onto.
enum class ReplacedIn { Card, Folder, FolderByExport, CardByImport };

// "The save X already exists, would you like to overwrite the current entry?", then both saves
// with their blocks and dates (and files, where known), and what differs between them. Titles
// lose their trailing blanks.
std::wstring CardOverwriteQuestion(const SaveSummary& existing, const SaveSummary& dropped,
                                   ReplacedIn where = ReplacedIn::Card);
// Two saves of one drop that are the same card file: "The drop holds two copies of the save X:
// would you like the second to replace the first?", then both by their files' names (their
// paths when the names are alike).
std::wstring TwoCopiesQuestion(const SaveSummary& first, const std::filesystem::path& firstFile,
                               const SaveSummary& second, const std::filesystem::path& secondFile);

// The room a drop needs or the card has: blocks and directory entries.
struct CardRoom {
    int32_t blocks = 0;
    int32_t files = 0;
};

// Empty when need fits into room; otherwise the refusal with the numbers
// ("... needs 57 blocks, 12 free.").
std::wstring CardFitRefusal(CardRoom need, CardRoom room);
// The same for the folder labelled folder, which stands for a card of at most files files.
std::wstring FolderFitRefusal(CardRoom need, CardRoom room, const std::wstring& folder, int32_t files);
