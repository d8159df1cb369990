// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A free file name in a folder for a copied save.
#include <ctime>
#include <filesystem>
#include <functional>

// folder/fileName when nothing of that name exists; otherwise folder/<stem><ddmmyy_HHMMSS>.sav
// (stem = fileName without a final ".sav") in local time. When that name is taken too, it waits
// for the clock to move on to the next second and tries again.
std::filesystem::path MakeUniquePath(const std::filesystem::path& folder,
                                     const std::filesystem::path& fileName);

// The same with the clock and the wait supplied by the caller.
std::filesystem::path MakeUniquePath(const std::filesystem::path& folder,
                                     const std::filesystem::path& fileName,
                                     const std::function<std::time_t()>& now,
                                     const std::function<void()>& waitABit);
