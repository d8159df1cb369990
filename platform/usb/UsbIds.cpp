// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/usb/UsbIds.h"

#include <algorithm>
#include <charconv>

namespace {
// Holds the accepted vendor/product pairs in two lists, a fixed one and a clone list that can
// grow, and parses such pairs from text. IsAcceptedAdapter looks in both lists, and
// AddCloneAdapterId uses it to drop duplicates. No lock guards the clone list.
std::vector<UsbId>& Clones() {
    static std::vector<UsbId> clones;
    return clones;
}

bool Contains(const std::vector<UsbId>& ids, UsbId id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Takes one to four hex digits and nothing else: "5fd" gives 0x05FD, while "0x5f" fails because
// parsing stops at the x. Four digits are at most 0xFFFF, so the final cast loses nothing.
std::optional<uint16_t> ParseHex16(std::string_view text) {
    if (text.empty() || text.size() > 4)
        return std::nullopt;
    unsigned value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return static_cast<uint16_t>(value);
}
}  // namespace

const std::vector<UsbId>& KnownAdapterIds() {
    static const std::vector<UsbId> known = {{0x05FD, 0x9031}, {0x058F, 0x9380}};
    return known;
}

const std::vector<UsbId>& CloneAdapterIds() {
    return Clones();
}

void AddCloneAdapterId(UsbId id) {
    if (!IsAcceptedAdapter(id))
        Clones().push_back(id);
}

void ClearCloneAdapterIds() {
    Clones().clear();
}

bool IsKnownAdapter(UsbId id) {
    return Contains(KnownAdapterIds(), id);
}

bool IsAcceptedAdapter(UsbId id) {
    return IsKnownAdapter(id) || Contains(Clones(), id);
}

std::optional<UsbId> ParseUsbId(std::string_view text) {
    auto colon = text.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    auto vendor = ParseHex16(text.substr(0, colon));
    // A second colon ends up in this part and makes it fail, as in "1:2:3".
    auto product = ParseHex16(text.substr(colon + 1));
    if (!vendor || !product)
        return std::nullopt;
    return UsbId{*vendor, *product};
}
