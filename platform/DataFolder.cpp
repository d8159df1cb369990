// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/DataFolder.h"

#include <cstdlib>

#include "platform/Globals.h"

// Picks the folder for the program's data, from g_appFolder or the environment, and words why a
// path cannot serve as one. An empty variable counts as unset, so an empty XDG_DATA_HOME falls
// through to HOME.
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

std::string WhyNotAFolder(const std::filesystem::path& folder) {
    std::error_code ec;
    const auto status = std::filesystem::status(folder, ec);
    // A path that runs through a regular file gives another error than a missing one, so its
    // system text is returned.
    if (ec && ec != std::errc::no_such_file_or_directory)
        return ec.message();
    if (!std::filesystem::exists(status) || std::filesystem::is_directory(status))
        return {};
    return std::filesystem::is_regular_file(status) ? "it is a file" : "it is not a folder";
}
