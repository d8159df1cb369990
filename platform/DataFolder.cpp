// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/DataFolder.h"

#include <cstdlib>

#include "platform/Globals.h"

std::filesystem::path DefaultDataFolder() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        return std::filesystem::path(xdg) / "torvelin";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / ".local/share/torvelin";
    return {};
}

std::filesystem::path DataFolder() {
    return g_appFolder.empty() ? DefaultDataFolder() : g_appFolder;
}
