// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/ScratchFolder.h"

#include <stdlib.h>

#include <string>
#include <system_error>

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
        std::string pattern = (std::filesystem::temp_directory_path(ec) / "torvelin-cli-XXXXXX").string();
        if (::mkdtemp(pattern.data())) {
            path_ = pattern;
            leftover_ = platform::Leftover(path_, platform::LeftoverKind::Folder);
        }
    }
    return path_;
}
