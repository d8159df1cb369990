// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/usb/AdapterPresence.h"

#include <fstream>
#include <optional>
#include <string>

#include "platform/usb/UsbIds.h"

namespace {
std::optional<uint16_t> ReadHexId(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string text;
    if (!(in >> text))
        return std::nullopt;
    try {
        unsigned long value = std::stoul(text, nullptr, 16);
        // USB ids are 16-bit: "1a2b" gives 0x1A2B, while "12345" is too large and counts as no id.
        if (value > 0xFFFF)
            return std::nullopt;
        return static_cast<uint16_t>(value);
    } catch (...) {
        return std::nullopt;
    }
}
}  // namespace

bool AcceptedAdapterInSysfs(const std::filesystem::path& sysfsRoot) {
    // With ec given, a missing or unreadable folder yields an empty walk and so false, not an
    // exception.
    std::error_code ec;
    for (const auto& device :
         std::filesystem::directory_iterator(sysfsRoot / "bus" / "usb" / "devices", ec)) {
        // Entries without both id files, such as interfaces, are passed over.
        auto vendor = ReadHexId(device.path() / "idVendor");
        auto product = ReadHexId(device.path() / "idProduct");
        if (vendor && product && IsAcceptedAdapter(UsbId{*vendor, *product}))
            return true;
    }
    return false;
}
