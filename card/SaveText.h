// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The texts of a save (comment lines, file name) are in the code page of the save's region; for
// a region letter that names neither, the card's encoding decides.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "card/CardLayout.h"
#include "card/SaveBytes.h"
#include "platform/Codepage.h"

// The card header's encoding field: 1 Shift-JIS, anything else ANSI.
Codepage CardCodepage(uint16_t cardEncoding);
// From the game code's fourth character: 'J' Shift-JIS, a Western letter ANSI, else the card's.
Codepage SaveCodepage(const uint8_t* gameCode, Codepage cardDefault);
Codepage SaveCodepage(const CardDirEntry& entry, Codepage cardDefault);

// A text of the save up to its first NUL, at most max bytes, decoded.
std::wstring SaveTextToWide(const uint8_t* bytes, size_t max, Codepage codepage);

struct SaveComments {
    std::wstring line1;
    std::wstring line2;
};
// The save's two comment lines from its data, decoded in codepage. ANSI lines pass the card
// browser's comment filter and a line without a NUL keeps 31 characters, as the card browser has
// always shown them; Shift-JIS lines keep their double-byte characters whole (control bytes
// still show as spaces). Bytes past the end of the data read as NUL.
SaveComments DecodeComments(const CardDirEntry& entry, const SaveBytes& data, Codepage codepage);
// The same from the 64 bytes of both lines.
SaveComments DecodeCommentBytes(const uint8_t* lines, Codepage codepage);

// One comment byte as a save's lines are shown and kept in codepage: ANSI through the card
// browser's comment filter, Shift-JIS as it is (its double-byte characters use 0x80-0x9F) but
// for control bytes, which become spaces.
uint8_t CommentByteIn(uint8_t b, Codepage codepage);
// The two lines as a ".sav" header keeps them, in the save's own bytes: each byte through
// CommentByteIn, up to the line's first NUL; an ANSI line without one keeps 31 bytes, as the card
// browser shows it, a Shift-JIS one all 32, so that no character is cut in half.
std::pair<std::string, std::string> HeaderCommentLines(const uint8_t* lines, Codepage codepage);
// The same from the save's data, its lines at the entry's comment offset.
std::pair<std::string, std::string> HeaderCommentLines(const CardDirEntry& entry, const SaveBytes& data,
                                                       Codepage codepage);
