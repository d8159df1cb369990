// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A save file cut short, longer than its blocks, with an impossible block count or an entry a
// card counts as free: refused before any question is asked or anything is written, since taking
// it would replace a good namesake with a stub or store a save other than the one the file holds.
#include <filesystem>
#include <string>

#include "saves/SaveFormat.h"

// Empty for a whole save, and for a file of no save format (that one is converted instead);
// otherwise "the file NAME is damaged: it holds N of the M blocks its header declares", "... it
// holds N bytes beyond the M blocks its header declares" and the like.
std::string SaveDamageText(const std::string& name, const SaveFileLayout& layout);

// Empty when path is a regular file the program may read; otherwise "The file PATH cannot be
// read: REASON. It was not copied." A dropped file that another program deleted since it was
// listed, or a folder, is refused so before any question, never taken for a file to convert.
std::string UnreadableFileText(const std::filesystem::path& path);
