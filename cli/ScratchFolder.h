// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <filesystem>

#include "platform/Leftovers.h"

// A private folder for files converted on their way to the card, removed with everything in
// it when the object goes.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    // Empty when the folder could not be made.
    const std::filesystem::path& Path();

private:
    std::filesystem::path path_;
    bool tried_ = false;
    platform::Leftover leftover_;
};
