// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The USB mass-storage bulk-only transport's two wrappers: the command block wrapper (CBW) the
// host sends on the OUT pipe and the command status wrapper (CSW) the device answers on the IN
// pipe. One definition for the reader and the simulated adapter.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

#include "platform/ByteOrder.h"

namespace bulkonly {

inline constexpr uint32_t kCbwSignature = 0x43425355;  // "USBC"
inline constexpr uint32_t kCswSignature = 0x53425355;  // "USBS"
inline constexpr uint32_t kCbwLength = 31;
inline constexpr uint32_t kCswLength = 13;
inline constexpr uint8_t kDirectionToHost = 0x80;
inline constexpr uint8_t kMaxCommandBlock = 16;

// Field offsets in a CBW, for code that reads recorded wrappers.
inline constexpr size_t kCbwTagAt = 4;
inline constexpr size_t kCbwDataLengthAt = 8;
inline constexpr size_t kCbwFlagsAt = 12;
inline constexpr size_t kCbwLunAt = 13;
inline constexpr size_t kCbwCommandLengthAt = 14;
inline constexpr size_t kCbwCommandAt = 15;

// The CSW's status byte.
enum class CswStatus : uint8_t { Passed = 0, Failed = 1, PhaseError = 2 };

struct CommandBlockWrapper {
    uint32_t tag = 0;
    uint32_t dataLength = 0;
    bool toHost = false;
    uint8_t lun = 0;
    uint8_t commandLength = 0;
    std::array<uint8_t, kMaxCommandBlock> command{};

    void Encode(uint8_t (&out)[kCbwLength]) const {
        std::memset(out, 0, kCbwLength);
        PutLE32(out, kCbwSignature);
        PutLE32(out + kCbwTagAt, tag);
        PutLE32(out + kCbwDataLengthAt, dataLength);
        out[kCbwFlagsAt] = toHost ? kDirectionToHost : 0x00;
        out[kCbwLunAt] = lun;
        out[kCbwCommandLengthAt] = commandLength;
        std::memcpy(out + kCbwCommandAt, command.data(), kMaxCommandBlock);
    }
    // A wrapper of the right length and signature, with a command of 1 to 16 bytes; nothing
    // otherwise.
    static std::optional<CommandBlockWrapper> Decode(const uint8_t* data, uint32_t length) {
        if (length != kCbwLength || GetLE32(data) != kCbwSignature || data[kCbwCommandLengthAt] < 1 ||
            data[kCbwCommandLengthAt] > kMaxCommandBlock)
            return std::nullopt;
        CommandBlockWrapper w;
        w.tag = GetLE32(data + kCbwTagAt);
        w.dataLength = GetLE32(data + kCbwDataLengthAt);
        w.toHost = (data[kCbwFlagsAt] & kDirectionToHost) != 0;
        w.lun = data[kCbwLunAt];
        w.commandLength = data[kCbwCommandLengthAt];
        std::memcpy(w.command.data(), data + kCbwCommandAt, kMaxCommandBlock);
        return w;
    }
};

struct CommandStatusWrapper {
    uint32_t tag = 0;
    uint32_t residue = 0;  // bytes of the data stage that did not move
    uint8_t status = 0;    // a CswStatus, or what the device sent

    void Encode(uint8_t* out) const {
        std::memset(out, 0, kCswLength);
        PutLE32(out, kCswSignature);
        PutLE32(out + 4, tag);
        PutLE32(out + 8, residue);
        out[12] = status;
    }
    // A wrapper of at least kCswLength bytes with the signature; nothing otherwise.
    static std::optional<CommandStatusWrapper> Decode(const uint8_t* data, uint32_t length) {
        if (length < kCswLength || GetLE32(data) != kCswSignature)
            return std::nullopt;
        return CommandStatusWrapper{GetLE32(data + 4), GetLE32(data + 8), data[12]};
    }
};

}  // namespace bulkonly
