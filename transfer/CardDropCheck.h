// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a drop onto the card asks before anything is written: the overwrite question that names
// both saves and what differs, and whether the saves fit at all.
#include <cstdint>
#include <string>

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
};

// "The save X already exists, would you like to overwrite the current entry?", then both saves
// with their blocks and dates, and what differs between them.
std::wstring CardOverwriteQuestion(const SaveSummary& onCard, const SaveSummary& dropped);

// The room a drop needs or the card has: blocks and directory entries.
struct CardRoom {
    int32_t blocks = 0;
    int32_t files = 0;
};

// Empty when need fits into room; otherwise the refusal with the numbers
// ("... needs 57 blocks, 12 free.").
std::wstring CardFitRefusal(CardRoom need, CardRoom room);
