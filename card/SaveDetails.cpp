// SPDX-License-Identifier: GPL-3.0-or-later
#include "card/SaveDetails.h"

#include <chrono>
#include <cstdio>

namespace {
// The calendar parts of a time, counted from 2000-01-01 00:00:00 UTC.
struct Moment {
    int year;
    unsigned month, day;
    int64_t hour, minute, second;
};

// Lets the chrono calendar handle month lengths and leap years. The full 32-bit range ends in
// 2136, so the year always has four digits.
Moment MomentOf(uint32_t secondsSince2000) {
    using namespace std::chrono;
    constexpr sys_days kEpoch2000 = sys_days{year{2000} / January / 1};
    sys_seconds t = kEpoch2000 + seconds{secondsSince2000};
    sys_days day = floor<days>(t);
    year_month_day ymd{day};
    // Seconds since midnight, 0 to 86399, from which the clock parts are divided out: 43205 gives
    // 12 hours, 0 minutes, 5 seconds.
    int64_t inDay = (t - day).count();
    return {static_cast<int>(ymd.year()),
            static_cast<unsigned>(ymd.month()),
            static_cast<unsigned>(ymd.day()),
            inDay / 3600,
            inDay / 60 % 60,
            inDay % 60};
}
}  // namespace

const char* RegionName(char letter) {
    // The match is by exact capital letter; P, X and Y share one name, so the letter cannot be
    // recovered from the result.
    switch (letter) {
        case 'J':
            return "Japan";
        case 'E':
            return "USA";
        case 'P':
        case 'X':
        case 'Y':
            return "Europe";
        case 'D':
            return "Germany";
        case 'F':
            return "France";
        case 'S':
            return "Spain";
        case 'I':
            return "Italy";
        case 'U':
            return "Australia";
        case 'K':
            return "Korea";
        default:
            return "unknown";
    }
}

uint32_t ModificationTime(const CardDirEntry& entry) {
    // The entry's bytes are in file byte order, so the time is read low byte first; an entry in
    // card order must be converted before it comes here.
    return GetLE32(&entry.bytes[CardDirEntry::MOD_TIME]);
}

std::string IsoDate(uint32_t secondsSince2000) {
    Moment m = MomentOf(secondsSince2000);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02dZ", m.year, m.month, m.day,
                  static_cast<int>(m.hour), static_cast<int>(m.minute), static_cast<int>(m.second));
    return buf;
}

std::string ReadableDate(uint32_t secondsSince2000) {
    Moment m = MomentOf(secondsSince2000);
    char buf[32];
    // The seconds are cut off, not rounded: 12:00:59 still reads 12:00.
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02d:%02d UTC", m.year, m.month, m.day,
                  static_cast<int>(m.hour), static_cast<int>(m.minute));
    return buf;
}

uint8_t Permissions(const CardDirEntry& entry) {
    // File byte order keeps the permissions in the high byte of its word.
    return entry.bytes[CardDirEntry::PERMISSIONS_WORD + 1];
}

std::string PermissionsText(uint8_t permissions) {
    std::string out;
    // The names come out in this fixed order whatever the value: 0x14 gives "public, no move".
    // Bits outside the three are ignored, so 0x01 alone gives "none".
    for (auto [bit, name] : {std::pair{PERMISSION_PUBLIC, "public"}, std::pair{PERMISSION_NO_COPY, "no copy"},
                             std::pair{PERMISSION_NO_MOVE, "no move"}}) {
        if (permissions & bit)
            out += (out.empty() ? "" : ", ") + std::string(name);
    }
    return out.empty() ? "none" : out;
}
