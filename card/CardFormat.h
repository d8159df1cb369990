// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Formatting the opened card from the format's templates (header, directory and table copies,
// the system file's sector), and putting the system file's sector back.
#include <cstdint>

// Formats the card with the identity template of encoding (1 Shift-JIS, else ANSI) and
// reopens the image. 1; 0 when there is no image to format (after a message naming it), when
// no buffer could be had, or when a write failed (the card may then hold the old saves or none).
int32_t FormatCard(uint16_t encoding);
// Rewrites the system file's first sector, when the current directory shows the system file
// there (a card formatted elsewhere may keep another file in sector 999). 0 when written or
// when there is nothing to write; -1 on a failed write (after WriteSector's message).
int32_t WriteSystemFileSector();
