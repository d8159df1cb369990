// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The vendor/product pairs accepted as the card reader: the two known adapters and the clones
// added at start-up with --usb-id. Set before any reader is used, read-only afterwards.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

struct UsbId {
    uint16_t vendor = 0;
    uint16_t product = 0;
    friend bool operator==(const UsbId&, const UsbId&) = default;
};

const std::vector<UsbId>& KnownAdapterIds();
const std::vector<UsbId>& CloneAdapterIds();
void AddCloneAdapterId(UsbId id);
void ClearCloneAdapterIds();

bool IsKnownAdapter(UsbId id);
// A known adapter or a clone.
bool IsAcceptedAdapter(UsbId id);

// "VID:PID" in hexadecimal, for example "46f4:0001".
std::optional<UsbId> ParseUsbId(std::string_view text);
