// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's data folder (Saves, Temp, Kept and Drivers live in it).
#include <filesystem>
#include <string>

// The per-user data folder: $XDG_DATA_HOME/torvelin or ~/.local/share/torvelin; empty when
// neither variable is set.
std::filesystem::path DefaultDataFolder();
// g_appFolder once the program or a command has set it, else DefaultDataFolder().
std::filesystem::path DataFolder();
// Why folder is no folder to keep data in ("it is a file"), or empty when it is a folder or is
// missing (and can then be made).
std::string WhyNotAFolder(const std::filesystem::path& folder);
