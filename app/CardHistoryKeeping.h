// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The card history in the program: the card's image kept after every read and every change, on a
// thread of its own (the listing never waits for the disk, and a failure is told once and stops
// nothing); and kept at once before a restore or a repair.
#include <memory>
#include <string>

class CardHistory;
class HistoryKeeper;

class CardHistoryKeeping {
public:
    CardHistoryKeeping();
    ~CardHistoryKeeping();
    CardHistoryKeeping(const CardHistoryKeeping&) = delete;
    CardHistoryKeeping& operator=(const CardHistoryKeeping&) = delete;

    // A copy of the image in the image store, kept later; nothing without an image.
    void KeepLater();
    // Keeps the image now, after what is waiting; false after telling why. The name of the
    // state in kept (empty when the history already held it).
    bool KeepNow(std::string& kept);
    CardHistory& History();

private:
    void Start();

    std::unique_ptr<CardHistory> history_;
    std::unique_ptr<HistoryKeeper> keeper_;
};
