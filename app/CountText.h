// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A count with its noun, as the window's texts say it: the singular for one.
#include <cstdint>
#include <string>
#include <string_view>

// "1 save", "3 saves": the noun's plural is its singular with an "s".
std::wstring CountText(int64_t n, std::wstring_view noun);
