// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's data folder (Saves, Temp, Kept and Drivers live in it).
#include <filesystem>

// The per-user data folder: $XDG_DATA_HOME/torvelin or ~/.local/share/torvelin; empty when
// neither variable is set.
std::filesystem::path DefaultDataFolder();
// g_appFolder once the program or a command has set it, else DefaultDataFolder().
std::filesystem::path DataFolder();
