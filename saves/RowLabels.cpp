// SPDX-License-Identifier: GPL-3.0-or-later
#include "saves/RowLabels.h"

#include <algorithm>
#include <cstdint>
#include <numeric>

namespace {
constexpr size_t kShortLine = 24;

// The second line as a label adds it: spaces trimmed, at most 24 characters with an ellipsis.
std::wstring ShortenedLine(std::wstring_view line) {
    size_t from = line.find_first_not_of(L" \t");
    if (from == std::wstring_view::npos)
        return {};
    size_t to = line.find_last_not_of(L" \t");
    std::wstring out(line.substr(from, to - from + 1));
    if (out.size() > kShortLine)
        out = out.substr(0, kShortLine - 1) + L"\u2026";
    return out;
}

// A first line as a label's start: games pad their titles with spaces, which would push what
// the label adds far to the right, past the edge of the tree.
std::wstring_view WithoutTrailingSpaces(std::wstring_view line) {
    const size_t end = line.find_last_not_of(L" \t");
    return end == std::wstring_view::npos ? std::wstring_view() : line.substr(0, end + 1);
}

// The rows' indices with equal keys next to each other, each run in the rows' order. Rows that
// come sorted (a folder's saves are, by long name) need no sort.
template <class KeyOf>
std::vector<uint32_t> Grouped(size_t count, KeyOf key) {
    std::vector<uint32_t> order(count);
    std::iota(order.begin(), order.end(), 0u);
    bool sorted = true;
    for (size_t i = 1; i < count && sorted; ++i) sorted = !(key(i) < key(i - 1));
    if (!sorted)
        std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return key(a) < key(b); });
    return order;
}

// Calls run(begin, end) for every run of two or more equal keys in order.
template <class KeyOf, class Run>
void ForEachRun(const std::vector<uint32_t>& order, KeyOf key, Run run) {
    for (size_t begin = 0; begin < order.size();) {
        size_t end = begin + 1;
        while (end < order.size() && key(order[end]) == key(order[begin])) ++end;
        if (end - begin > 1)
            run(begin, end);
        begin = end;
    }
}
}  // namespace

std::vector<std::pair<size_t, std::wstring>> LabelChanges(std::span<const RowTextViews> rows) {
    std::vector<std::pair<size_t, std::wstring>> changes;
    auto first = [&](size_t i) { return rows[i].first; };
    const std::vector<uint32_t> byFirst = Grouped(rows.size(), first);
    bool alike = false;
    ForEachRun(byFirst, first, [&](size_t begin, size_t end) {
        alike = true;
        for (size_t k = begin; k < end; ++k) {
            const RowTextViews& row = rows[byFirst[k]];
            std::wstring second = ShortenedLine(row.second);
            if (!second.empty())
                changes.emplace_back(byFirst[k],
                                     std::wstring(WithoutTrailingSpaces(row.first)) + L" (" + second + L")");
        }
    });
    if (!alike)
        return changes;
    // Rows whose second lines are alike too: numbered in their order, the first left as it is.
    std::vector<std::wstring_view> labels(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) labels[i] = rows[i].first;
    std::vector<int32_t> changeOf(rows.size(), -1);
    for (size_t c = 0; c < changes.size(); ++c) {
        labels[changes[c].first] = changes[c].second;
        changeOf[changes[c].first] = static_cast<int32_t>(c);
    }
    auto label = [&](size_t i) { return labels[i]; };
    const std::vector<uint32_t> byLabel = Grouped(rows.size(), label);
    // Found first and applied after, as the labels' texts change with their numbers.
    std::vector<std::pair<uint32_t, size_t>> numbers;
    ForEachRun(byLabel, label, [&](size_t begin, size_t end) {
        for (size_t k = begin + 1; k < end; ++k) numbers.emplace_back(byLabel[k], k - begin + 1);
    });
    for (const auto& [row, n] : numbers) {
        const std::wstring suffix = L" #" + std::to_wstring(n);
        if (changeOf[row] >= 0)
            changes[static_cast<size_t>(changeOf[row])].second += suffix;
        else
            changes.emplace_back(row, std::wstring(WithoutTrailingSpaces(rows[row].first)) + suffix);
    }
    std::sort(changes.begin(), changes.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return changes;
}

std::vector<std::wstring> DistinctLabels(const std::vector<RowTexts>& rows) {
    std::vector<RowTextViews> views;
    views.reserve(rows.size());
    for (const auto& r : rows) views.push_back({r.first, r.second});
    std::vector<std::wstring> labels;
    labels.reserve(rows.size());
    for (const auto& r : rows) labels.push_back(r.first);
    for (auto& [row, label] : LabelChanges(views)) labels[row] = std::move(label);
    return labels;
}
