// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's string table, keyed by resource id. Header-only and free of Qt so that the core
// libraries and the command line can use it too.
#include <string>
#include <string_view>

inline constexpr struct {
    unsigned id;
    std::wstring_view text;
} kStringTable[] = {
    {101, L"&About GC Torvelin..."},
    {106, L"Could not open file."},
    {108, L"This will format the drive and erase all of its contents! \n Do you want to continue?"},
    {111, L"An error occured copying the file."},
    {115, L"An error occured deleting the file."},
};

// The text of string id; empty when the table has no such string (as for 159 and 160).
inline std::wstring LoadResString(unsigned id) {
    for (const auto& entry : kStringTable) {
        if (entry.id == id)
            return std::wstring(entry.text);
    }
    return {};
}
