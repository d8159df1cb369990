// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/EraseQuestions.h"

#include "res/StringTable.h"

namespace {
constexpr wchar_t kDeleteOneText[] = L"This will delete the selected item, do you want to continue?";
constexpr wchar_t kDeleteManyText[] = L"This will delete the selected items, do you want to continue?";
// Named one a line: more would push the buttons off a small screen.
constexpr size_t kNamedAtMost = 5;
}  // namespace

std::wstring DeleteQuestion(const std::vector<NamedSave>& saves) {
    std::wstring text = saves.size() >= 2 ? kDeleteManyText : kDeleteOneText;
    // "and 1 more" would take the line the save's own name needs.
    const size_t named = saves.size() <= kNamedAtMost ? saves.size() : kNamedAtMost - 1;
    text += L"\n";
    for (size_t i = 0; i < named; ++i) {
        text += L"\n" + saves[i].title;
        if (saves[i].blocks >= 0)
            text += L" - " + CountText(saves[i].blocks, L"block");
    }
    if (named < saves.size())
        text += L"\nand " + std::to_wstring(saves.size() - named) + L" more";
    return text;
}

std::wstring FormatQuestion(const std::wstring& holds) {
    return LoadResString(108) + L"\n\n" + holds;
}
