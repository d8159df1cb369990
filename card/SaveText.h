// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The texts of a save (comment lines, file name) are in the code page of the save's region; for
// a region letter that names neither, the card's encoding decides.
#include <cstddef>
#include <cstdint>
#include <string>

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
