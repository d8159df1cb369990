// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/ScratchFolder.h"

#include <system_error>

#include "platform/Abandoned.h"

ScratchFolder::ScratchFolder() = default;

ScratchFolder::~ScratchFolder() {
    if (path_.empty())
        return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

const std::filesystem::path& ScratchFolder::Path() {
    if (!tried_) {
        tried_ = true;
        std::error_code ec;
        // Named for this process, so that the next one can tell a killed run's folder from a live one.
        path_ = platform::MakeScratchFolder(std::filesystem::temp_directory_path(ec), "torvelin-cli");
        if (!path_.empty())
            leftover_ = platform::Leftover(path_, platform::LeftoverKind::Folder);
    }
    return path_;
}
