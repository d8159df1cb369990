// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Labels for the save rows of one folder (or of the card) that no two rows share: a row reads
// as its first line; rows that would read alike add their second line, shortened, and rows still
// alike a number.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct RowTexts {
    std::wstring first;
    std::wstring second;
};

// The same texts held elsewhere.
struct RowTextViews {
    std::wstring_view first;
    std::wstring_view second;
};

// One label per row, in the rows' order.
std::vector<std::wstring> DistinctLabels(const std::vector<RowTexts>& rows);
// The labels of DistinctLabels that are not their row's first line, as (row, label) in the rows'
// order; none when every row reads as its first line, as in most folders.
std::vector<std::pair<size_t, std::wstring>> LabelChanges(std::span<const RowTextViews> rows);
