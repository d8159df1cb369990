// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Labels for the save rows of one folder (or of the card) that no two rows share: a row reads
// as its first line; rows that would read alike add their second line, shortened, and rows still
// alike a number.
#include <string>
#include <vector>

struct RowTexts {
    std::wstring first;
    std::wstring second;
};

// One label per row, in the rows' order.
std::vector<std::wstring> DistinctLabels(const std::vector<RowTexts>& rows);
// The second line as a label adds it: spaces trimmed, at most 24 characters with an ellipsis.
std::wstring ShortenedLine(const std::wstring& line);
