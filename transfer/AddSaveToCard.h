// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The bridge from a ".sav" file to the card: adds the save and shows the errors of an add.
#include <cstdint>
#include <string>

#include "card/CardFile.h"
#include "saves/SaveFileHeader.h"

class SaveNode;

// True when the save was added, and also after a write failure, whose text has been shown (the
// transfer then goes on with its next file). result, when given, receives AddCardFile's result,
// or AddResult::BadSector for a file refused before the add. expected, when given, is the entry
// the file held when the user was asked about it: a file that holds another now is refused.
bool AddSaveToCard(SaveNode* save, AddResult* result = nullptr, const SaveEntry* expected = nullptr);

// "FILE is a card's system file, which is never copied onto a card" for an entry (file byte
// order) that the card's add refuses with AddResult::SystemFile, else empty: said before any
// question about the file.
std::wstring SystemFileRefusal(const std::wstring& file, const SaveEntry& entry);
