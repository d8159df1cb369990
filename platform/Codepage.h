// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// 8-bit texts on cards and in ".sav" files are in the ANSI code page (Windows-1252)
// or, on Japanese cards, Shift-JIS. In memory every text is a wide string.
#include <string>
#include <string_view>

enum class Codepage { Ansi, ShiftJis };

// A byte with no character becomes U+FFFD only where the code page has none (never in 1252).
std::wstring AnsiToWide(std::string_view bytes);
// A character with no Windows-1252 byte becomes '?'.
std::string WideToAnsi(std::wstring_view text);

std::wstring ShiftJisToWide(std::string_view bytes);
std::string WideToShiftJis(std::wstring_view text);

std::wstring BytesToWide(std::string_view bytes, Codepage cp);
std::string WideToBytes(std::wstring_view text, Codepage cp);

// UTF-8 for terminals, JSON and Qt; invalid input is replaced, never rejected.
std::string WideToUtf8(std::wstring_view text);
std::wstring Utf8ToWide(std::string_view bytes);
