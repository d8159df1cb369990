// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the Delete and Format questions say after the program's own words: the saves a delete
// takes, by the titles their rows show, and what a format erases. The question box stands over
// the tree, so the selection is out of sight while it is asked.
#include <string>
#include <vector>

#include "app/CountText.h"

// Delete with no save selected, where a Yes would delete nothing: on the card's row and on a
// PC folder (folders are never deleted).
inline constexpr wchar_t kNoSaveSelectedText[] =
    L"Only saves are deleted, and no save is selected. Format Card, on the card's row, erases the "
    L"whole card.";
inline constexpr wchar_t kFolderNotDeletedText[] =
    L"Folders are not deleted, only the saves in them, and no save is selected. Open the folder and "
    L"select the saves to delete.";

// A save a delete takes: its row's title and its blocks (negative when not known).
struct NamedSave {
    std::wstring title;
    int blocks = -1;
};

// "This will delete the selected item(s), do you want to continue?", the singular for one
// save, then the saves: a few by name with their blocks, the others as "and N more".
std::wstring DeleteQuestion(const std::vector<NamedSave>& saves);

// The Format question (string 108), then what is erased: "The card holds 6 saves.".
std::wstring FormatQuestion(const std::wstring& holds);
