// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the store needs of the card browser that owns it.
class CardDatabaseOwner {
public:
    virtual ~CardDatabaseOwner() = default;
    // The card read's progress, 0-100, on the reading thread.
    virtual void ReadProgress(int percent) = 0;
};
