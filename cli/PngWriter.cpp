// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/PngWriter.h"

#include <zlib.h>

#include <cstring>
#include <stdexcept>
#include <string_view>

namespace {
// Builds a complete PNG in memory from RGBA pixels, with zlib doing the compression and the
// checksums. EncodePng writes the signature and then the IHDR, IDAT and IEND chunks in that order,
// each framed by PutChunk, with PutBE32 storing numbers high byte first. A size that does not fit
// the pixels, or a failed compression, throws.
void PutBE32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void PutChunk(std::vector<uint8_t>& out, std::string_view type, const std::vector<uint8_t>& body) {
    PutBE32(out, static_cast<uint32_t>(body.size()));
    // An offset, not a pointer, because the inserts below may move the buffer. The checksum covers
    // type and body but not the length before them.
    size_t typeAt = out.size();
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), body.begin(), body.end());
    uLong crc = crc32(0L, out.data() + typeAt, static_cast<uInt>(out.size() - typeAt));
    PutBE32(out, static_cast<uint32_t>(crc));
}
}  // namespace

std::vector<uint8_t> EncodePng(int32_t width, int32_t height, std::span<const uint8_t> rgba) {
    if (width <= 0 || height <= 0 || rgba.size() != static_cast<size_t>(width) * height * 4)
        throw std::invalid_argument("EncodePng: pixel count does not match the size");
    static constexpr uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> out(std::begin(kSignature), std::end(kSignature));

    std::vector<uint8_t> header;
    PutBE32(header, static_cast<uint32_t>(width));
    PutBE32(header, static_cast<uint32_t>(height));
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, filters, no interlace
    PutChunk(out, "IHDR", header);

    size_t stride = static_cast<size_t>(width) * 4;
    std::vector<uint8_t> raw;
    // Each row takes one filter byte more than its pixels: 2 by 3 pixels need (8 + 1) * 3 = 27
    // bytes.
    raw.reserve((stride + 1) * height);
    for (int32_t y = 0; y < height; ++y) {
        raw.push_back(0);  // filter: none
        raw.insert(raw.end(), rgba.begin() + y * stride, rgba.begin() + (y + 1) * stride);
    }
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK)
        throw std::runtime_error("EncodePng: compression failed");
    // compress2 replaced the upper bound in packedSize with the real length, so this cuts off the
    // unused tail.
    packed.resize(packedSize);
    PutChunk(out, "IDAT", packed);
    PutChunk(out, "IEND", {});
    return out;
}
