// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The texts of the opened card's files as the browsers show them: the filtered comment lines, a
// card text in the ANSI code page, and the name an extracted save gets.
#include <cstddef>
#include <cstdint>
#include <string>

#include "card/CardLayout.h"

inline constexpr size_t comment_line_size = 32;

// 1 and 32 filtered comment bytes of line 0 or 1; 0 for a bad slot. A line outside the file is
// all zero.
int32_t GetComment(int32_t slot, int32_t line, uint8_t* output);
// Both lines, each cut to 31 characters when it holds no NUL; 1, or 0 for a bad slot.
int32_t GetComments(int32_t slot, uint8_t* line1, uint8_t* line2);
// The comment filter applied to one byte.
uint8_t FilterCommentByte(uint8_t b);

// A text of the card (a comment line, a file name, a code) up to its first NUL, at most max
// bytes, as the browsers show it: in the ANSI code page.
std::wstring CardTextToWide(const uint8_t* bytes, size_t max);
// What a save is called where it has no comment line to go by: its entry's file name, else its
// game and maker code.
std::wstring EntryLabel(const CardDirEntry& entry);

// The name the card browser's extraction gives a save: the entry's file name (in the save's own
// code page), its game and maker code and ".sav", with every character of \/:*?<>| and every
// control character (1-31, DEL and 0x80-0x9F) replaced by "_". Every ".sav" and ".gcs" name
// made for a card save comes from here.
std::wstring ExtractedFileName(const CardDirEntry& entry);
