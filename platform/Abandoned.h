// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a killed process of ours leaves behind: temporary files and private folders whose names
// carry the number of the process that made them. One is abandoned when that process is gone and
// nothing in it changed for a quarter of an hour; a live writer's, or a recent one, is never taken.
#include <sys/types.h>

#include <filesystem>
#include <string>

namespace platform {

// Whether path, made by process writer, is abandoned by the rule above. For a folder, the newest
// change of anything in it counts.
bool IsAbandoned(pid_t writer, const std::filesystem::path& path);

// Makes a private folder in parent named PREFIX-PID-XXXXXX, first removing the abandoned ones of
// that prefix. Empty when none could be made.
std::filesystem::path MakeScratchFolder(const std::filesystem::path& parent, const std::string& prefix);

// Removes the abandoned PREFIX-PID-XXXXXX folders of this user in parent; the number removed.
int RemoveAbandonedScratchFolders(const std::filesystem::path& parent, const std::string& prefix);

}  // namespace platform
