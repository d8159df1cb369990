// SPDX-License-Identifier: GPL-3.0-or-later
// Every test process, and every program it starts, finds its default data folder under the build
// tree: the command line keeps card states and kept copies there, never in the user's own.
#include <cstdlib>
#include <filesystem>

namespace {
const bool g_isolated = [] {
    const std::filesystem::path home = std::filesystem::path(TORVELIN_TEST_TMP) / "data-home";
    std::error_code ignored;
    std::filesystem::create_directories(home, ignored);
    return setenv("XDG_DATA_HOME", home.c_str(), 1) == 0;
}();
}  // namespace
