// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <string>

// What the store needs of the card browser that owns it.
class CardDatabaseOwner {
public:
    virtual ~CardDatabaseOwner() = default;
    // The card read's progress, 0-100, on the reading thread.
    virtual void ReadProgress(int percent) = 0;
    // The card image file standing in for the reader, named where the card does not open; empty
    // for a card in the adapter.
    virtual std::wstring StandInName() const { return {}; }
};
