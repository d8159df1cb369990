// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reads back the PNG files the art tests keep as expected images: 8-bit RGBA, unfiltered rows,
// as the command line writes them. Anything else fails the test.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <vector>

#include "card/CardLayout.h"
#include "tests/card/CardTestSupport.h"

// Turns a stored PNG into its size and one contiguous run of RGBA bytes that a test can compare
// directly with decoded art. ReadPng walks the chunks, joins the compressed bodies, inflates them
// in one call and drops the filter byte in front of each row.
struct PngPixels {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgba;
};

inline PngPixels ReadPng(const std::filesystem::path& path) {
    PngPixels out;
    std::vector<uint8_t> file = ReadBytes(path);
    EXPECT_GT(file.size(), 8u) << path;
    std::vector<uint8_t> packed;
    // Skips the 8-byte signature. A chunk is length, type, body and checksum, so it takes 12 bytes
    // more than its body.
    for (size_t at = 8; at + 12 <= file.size();) {
        uint32_t length = GetBE32(&file[at]);
        std::string type(reinterpret_cast<const char*>(&file[at + 4]), 4);
        const uint8_t* body = &file[at + 8];
        if (type == "IHDR") {
            out.width = static_cast<int32_t>(GetBE32(body));
            out.height = static_cast<int32_t>(GetBE32(body + 4));
            EXPECT_EQ(body[8], 8) << path;
            EXPECT_EQ(body[9], 6) << path;
        } else if (type == "IDAT") {
            // A PNG may split one zlib stream over several IDAT chunks, so the pieces must be
            // joined in file order before inflating.
            packed.insert(packed.end(), body, body + length);
        }
        at += 12 + length;
    }
    size_t stride = static_cast<size_t>(out.width) * 4;
    // One filter byte precedes each row: a 96 x 32 image has a stride of 384 and inflates to 385 *
    // 32 = 12320 bytes.
    std::vector<uint8_t> raw((stride + 1) * out.height);
    uLongf rawSize = raw.size();
    EXPECT_EQ(uncompress(raw.data(), &rawSize, packed.data(), packed.size()), Z_OK) << path;
    for (int32_t y = 0; y < out.height; ++y) {
        EXPECT_EQ(raw[y * (stride + 1)], 0) << path << ": row " << y << " is filtered";
        out.rgba.insert(out.rgba.end(), raw.begin() + y * (stride + 1) + 1,
                        raw.begin() + (y + 1) * (stride + 1));
    }
    return out;
}
