// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Saves the adapter cannot read whole: a card formatted by another tool may hold a save in
// blocks 1000-1023, which the adapter's medium does not hold. Copying one off would back up
// zeros, so it is marked and refused instead.
#include <cstdint>
#include <string>

// True when the chain of the card file in slot uses a block past the medium.
bool BeyondMedium(int32_t slot);
// Why such a save is not copied off, naming it.
std::wstring BeyondMediumText(const std::wstring& name);
