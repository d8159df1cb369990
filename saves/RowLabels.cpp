// SPDX-License-Identifier: GPL-3.0-or-later
#include "saves/RowLabels.h"

#include <map>

namespace {
constexpr size_t kShortLine = 24;

std::map<std::wstring, int> Counts(const std::vector<std::wstring>& labels) {
    std::map<std::wstring, int> counts;
    for (const auto& l : labels) ++counts[l];
    return counts;
}
}  // namespace

std::wstring ShortenedLine(const std::wstring& line) {
    size_t from = line.find_first_not_of(L" \t");
    if (from == std::wstring::npos)
        return {};
    size_t to = line.find_last_not_of(L" \t");
    std::wstring out = line.substr(from, to - from + 1);
    if (out.size() > kShortLine)
        out = out.substr(0, kShortLine - 1) + L"\u2026";
    return out;
}

std::vector<std::wstring> DistinctLabels(const std::vector<RowTexts>& rows) {
    std::vector<std::wstring> labels;
    for (const auto& r : rows) labels.push_back(r.first);
    std::map<std::wstring, int> counts = Counts(labels);
    for (size_t i = 0; i < rows.size(); ++i) {
        std::wstring second = ShortenedLine(rows[i].second);
        if (counts[rows[i].first] > 1 && !second.empty())
            labels[i] = rows[i].first + L" (" + second + L")";
    }
    // Rows whose second lines are alike too: numbered in their order, the first left as it is.
    counts = Counts(labels);
    std::map<std::wstring, int> seen;
    for (auto& label : labels) {
        if (counts[label] < 2)
            continue;
        int n = ++seen[label];
        if (n > 1)
            label += L" #" + std::to_wstring(n);
    }
    return labels;
}
