// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The card's state kept in the card history before a change that takes something off the card (a
// delete, a replace, a format, a repair, a restore), so that `restore` can undo it, as the
// window's changes can be undone from the states it keeps.
#include <string>

class Args;
class CardSource;

class StateKeptFirst {
public:
    // The history of the data folder --data-dir names, else the default one.
    explicit StateKeptFirst(const Args& args) : args_(args) {}
    // Keeps the installed card, once; false after saying why when it cannot be kept, and then the
    // change must not be made. nothingChanged: whether the message may say nothing was changed.
    bool Keep(const CardSource& source, bool nothingChanged = true);
    // "kept as NAME" once kept; empty before.
    const std::string& Before() const { return before_; }

private:
    const Args& args_;
    bool kept_ = false;
    std::string before_;
};
