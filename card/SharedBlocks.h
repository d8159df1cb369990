// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Blocks that more than one save's chain reaches. A chain the table and its entry agree on keeps
// its blocks; a broken one stops where it runs into another save's, so that no save is copied
// or kept with blocks of another.
#include <vector>

#include "card/CardRescue.h"

// Settles the walked chains of saves (directory order) against each other: a chain gives up a
// block to a sounder one (whole over mendable over broken) and stops before it; two broken or
// two mendable chains meeting past the first block of each both stop there; two whole chains,
// or two that start at the same block, both keep it and are marked as sharing it.
void SettleSharedBlocks(std::vector<RescuedSave>& saves);
