// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// HOME pointed at a fresh folder, where Dolphin's card folders are looked for.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/TempFolder.h"

// HOME set to a fresh folder for as long as the object lives.
class FakeHome {
public:
    FakeHome() {
        const char* home = std::getenv("HOME");
        hadHome_ = home != nullptr;
        if (home)
            previous_ = home;
        setenv("HOME", folder_.Path().c_str(), 1);
    }
    ~FakeHome() {
        if (hadHome_)
            setenv("HOME", previous_.c_str(), 1);
        else
            unsetenv("HOME");
    }
    FakeHome(const FakeHome&) = delete;
    FakeHome& operator=(const FakeHome&) = delete;
    std::filesystem::path Make(const std::filesystem::path& relative) const {
        std::filesystem::create_directories(folder_.Path() / relative);
        return folder_.Path() / relative;
    }
    const std::filesystem::path& Path() const { return folder_.Path(); }

private:
    TempFolder folder_;
    std::string previous_;
    bool hadHome_ = false;
};
