// SPDX-License-Identifier: GPL-3.0-or-later
#include "saves/SaveMessages.h"

// Replaces only the first %s, so a %s inside value stays as text.
std::wstring FillText(std::wstring format, const std::wstring& value) {
    size_t at = format.find(L"%s");
    if (at != std::wstring::npos)
        format.replace(at, 2, value);
    return format;
}
