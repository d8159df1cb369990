// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>

#include "app/BrowserSupport.h"

// The rows' own conversion gives what Qt's gives, for every kind of text a label may hold.
TEST(RowLabelText, SameAsQtConversion) {
    const std::wstring cases[] = {
        L"",
        L"Metroid Prime",
        L"Caf\u00e9 \u30bc\u30eb\u30c0 \u2026",
        std::wstring(1, wchar_t(0x1F600)) + L" after a pair",
        std::wstring(1, wchar_t(0xFEFF)) + L"leading mark",
        L"inner" + std::wstring(1, wchar_t(0xFEFF)) + L"mark",
        std::wstring(1, wchar_t(0xD800)) + L"lone surrogate",
        std::wstring(1, wchar_t(0x110000)) + L"beyond Unicode",
        std::wstring(1, wchar_t(0x10FFFF)),
        std::wstring(L"nul\0inside", 10),
    };
    for (const std::wstring& text : cases)
        EXPECT_EQ(RowLabelText(text), QString::fromStdWString(text)) << QString::fromStdWString(text).toStdString();
}
