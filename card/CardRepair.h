// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Rewrites a damaged card's system structures from what the rescue analysis trusts: the intact
// files kept byte for byte at their directory places, damaged entries dropped, every block no
// intact file uses freed, counters and checksums set, both copies of each kind written.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "card/CardLayout.h"
#include "card/CardRescue.h"

struct SectorWrite {
    int32_t sector;
    std::vector<uint8_t> bytes;  // sector_size bytes
};

// The sectors a repair writes, in the order it writes them: the header when its checksum or its
// size field is wrong (alone when nothing else is); then the new directory over the copy not trusted now, the
// new table likewise, and then both again over the trusted copies, each newer than the last. Every step
// leaves a card with the same intact files: a cut before the first directory write leaves it as it was, one
// after it a card that opens.
std::vector<SectorWrite> PlanRepair(std::span<const uint8_t> image, const RescueReport& report);

// Why the header's size field (in megabits) is not the size of the card image holds (Dolphin
// refuses such a card): "the header gives the card's size as 4 Mbit, but the card is one of
// 64 Mbit (8388608 bytes)"; empty when they agree.
std::string HeaderSizeProblem(std::span<const uint8_t> image);

enum class RepairResult { Repaired, WriteFailed, NoImage };

// Repairs the image installed in the image store (which may have failed to open), writing
// through WriteSector, and reopens it. WriteFailed after the write's own message: the sectors
// before it are written, and a new repair goes on from there.
RepairResult RepairInstalledImage();

// The question a repair asks first: what is kept, what is dropped, what is freed.
std::wstring RepairQuestion(const RescueReport& report);
