// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CountText.h"

// Adds the "s" unless n is exactly 1: "0 saves".
std::wstring CountText(int64_t n, std::wstring_view noun) {
    return std::to_wstring(n) + L" " + std::wstring(noun) + (n == 1 ? L"" : L"s");
}
