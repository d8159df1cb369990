// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "card/SaveArt.h"
#include "tests/card/CardTestSupport.h"
#include "tests/card/PngFile.h"

namespace {
using Rgba = std::array<uint8_t, 4>;

// Checks how the banner and icon of a memory card save are located and decoded, from single texels
// up to real saves. The synthetic tests build a 64-byte directory entry with CardEntry, pack its
// per-frame fields with PerFrame and lay out the picture data by hand. Decode derives the layout
// from that entry and decodes the data, and PixelAt reads the result one pixel at a time. The test
// with scattered sectors reads through the process-wide card image instead, so it uses the
// CardTest fixture, which closes the image afterwards. The real saves come from the shared
// fixtures, some compared with stored PNG files.
Rgba PixelAt(const ArtPixels& p, int32_t x, int32_t y) {
    const uint8_t* at = &p.rgba[4 * static_cast<size_t>(y * p.width + x)];
    return {at[0], at[1], at[2], at[3]};
}

// An entry in card byte order with the art fields set.
std::array<uint8_t, 64> CardEntry(uint8_t bannerFlags, uint32_t imageOffset, uint16_t formats,
                                  uint16_t speeds) {
    // Starts all zero, so a field that is not set below reads as 0; a frame with speed 0 ends the
    // icon list.
    std::array<uint8_t, 64> e{};
    std::memcpy(e.data(), "GTSE01", 6);
    e[7] = bannerFlags;
    // Stores the offset high byte first, as the card does: 0x40 becomes 00 00 00 40.
    for (int i = 0; i < 4; ++i)
        e[CardDirEntry::ICON_OFFSET + i] = static_cast<uint8_t>(imageOffset >> (24 - 8 * i));
    PutBE16(&e[CardDirEntry::ICON_FORMATS], formats);
    PutBE16(&e[CardDirEntry::ANIM_SPEEDS], speeds);
    return e;
}

// Two bits per frame, frame 0 lowest.
uint16_t PerFrame(std::initializer_list<int> values) {
    // PerFrame({1, 0, 3}) gives 1 | 0 << 2 | 3 << 4 = 0x31. Each value must be 0 to 3, or it
    // spills into the next frame's bits, and 16 bits hold at most eight frames. Frames left out
    // get 0.
    uint16_t out = 0, shift = 0;
    for (int v : values) {
        out = static_cast<uint16_t>(out | v << shift);
        shift += 2;
    }
    return out;
}

// Writes 512 bytes from at, which data must already hold. Entry i is colour + i, so index 0 shows
// colour itself and a wrong index shows up as a different texel value.
void FillPalette(std::vector<uint8_t>& data, uint32_t at, uint16_t colour) {
    for (int i = 0; i < 256; ++i) PutBE16(&data[at + 2 * i], static_cast<uint16_t>(colour + i));
}

// Takes the entry in card byte order. Tests that hold a CardDirEntry, which is in file byte order,
// call DecodeSaveArt with it directly.
SaveArt Decode(const std::array<uint8_t, 64>& cardEntry, const std::vector<uint8_t>& data) {
    return DecodeSaveArt(SaveArtLayout::FromCardEntry(cardEntry.data()), SaveBytes::Contiguous(data));
}
}  // namespace

// The top bit picks the form of a texel: set, it is opaque with 5 bits per colour; clear, it has 3
// bits of alpha and 4 bits per colour. 0x3ABC has alpha 3 and colours 10, 11 and 12, which widen
// by a factor of 17 to 170, 187 and 204. Widening repeats the high bits at the bottom, so that the
// largest value reaches 255.
TEST(SaveArt, Rgb5a3Texels) {
    struct Case {
        uint16_t texel;
        Rgba rgba;
    } cases[] = {
        {0xFFFF, {255, 255, 255, 255}},                          // opaque white
        {0x8000, {0, 0, 0, 255}},                                // opaque black
        {0x8421, {8, 8, 8, 255}},                                // 5-bit 1 widens to 8
        {0xFC00, {255, 0, 0, 255}},     {0x0000, {0, 0, 0, 0}},  // transparent, kept transparent
        {0x7FFF, {255, 255, 255, 255}},                          // alpha 7 widens to 255
        {0x3ABC, {170, 187, 204, 109}},                          // alpha 3 widens to 0b01101101
        {0x1F00, {255, 0, 0, 36}},                               // alpha 1 widens to 0b00100100
    };
    for (const Case& c : cases) {
        Rgba out{};
        Rgb5a3ToRgba(c.texel, out.data());
        EXPECT_EQ(out, c.rgba) << std::hex << c.texel;
    }
}

TEST(SaveArt, TilesLandWhereTheyBelong) {
    // An RGB5A3 banner (4 x 4 tiles) whose texel k has the value k | 0x8000, and one CI8 frame
    // (8 x 4 tiles) whose index k is k % 256, with the palette entry i = 0x8000 | i.
    std::array<uint8_t, 64> e = CardEntry(2, 0, PerFrame({3}), PerFrame({1}));
    // The banner takes 96 * 32 * 2 = 6144 bytes, the icon 32 * 32 = 1024 one-byte indices and its
    // own palette 256 * 2 = 512, in that order.
    std::vector<uint8_t> data(6144 + 1024 + 512);
    // k stays below 0x8000, so the top bit is free to make each texel opaque and no two texels
    // share a value.
    for (int k = 0; k < 3072; ++k) PutBE16(&data[2 * k], static_cast<uint16_t>(0x8000 | k));
    for (int k = 0; k < 1024; ++k) data[6144 + k] = static_cast<uint8_t>(k);
    FillPalette(data, 6144 + 1024, 0x8000);
    SaveArt art = Decode(e, data);
    // Must stop here on failure, because the pixel checks below index into the decoded bytes.
    ASSERT_TRUE(art.problem.empty()) << art.problem;
    ASSERT_EQ(art.banner.width, 96);
    ASSERT_EQ(art.banner.height, 32);
    auto rgb5a3 = [](uint16_t v) {
        Rgba out{};
        Rgb5a3ToRgba(v, out.data());
        return out;
    };
    struct Where {
        // texel is the position in the stored data, counted tile by tile. Banner pixel (5, 1) is
        // in tile 1 at column 1, row 1, so its texel is 16 + 4 + 1 = 21.
        int32_t x, y, texel;
    };
    // Banner: 24 tiles to a row, each 16 texels.
    for (Where w : {Where{0, 0, 0}, Where{3, 0, 3}, Where{0, 1, 4}, Where{4, 0, 16}, Where{5, 1, 21},
                    Where{95, 3, 23 * 16 + 15}, Where{0, 4, 24 * 16}, Where{95, 31, 3071}})
        EXPECT_EQ(PixelAt(art.banner, w.x, w.y), rgb5a3(static_cast<uint16_t>(0x8000 | w.texel)))
            << w.x << "," << w.y;
    // Icon: 4 tiles to a row, each 32 indices.
    ASSERT_EQ(art.frames.size(), 1u);
    const ArtPixels& icon = art.frames[0].pixels;
    // Pixel (9, 5) is in tile 5, the second tile of the second tile row, at column 1, row 1: 5 *
    // 32 + 8 + 1 = 169. The last index, 1023, wraps to palette entry 255.
    for (Where w : {Where{0, 0, 0}, Where{7, 0, 7}, Where{0, 1, 8}, Where{8, 0, 32}, Where{9, 5, 169},
                    Where{0, 4, 128}, Where{31, 31, 1023}})
        EXPECT_EQ(PixelAt(icon, w.x, w.y), rgb5a3(static_cast<uint16_t>(0x8000 | (w.texel % 256))))
            << w.x << "," << w.y;
}

// Pins down the order of the art data: banner, banner palette, then each frame's pixels followed
// by its own palette if it has one. The single palette for all shared frames comes after the last
// frame.
TEST(SaveArt, LayoutOfMixedFrames) {
    // CI8 banner; frames: shared, none, own palette, RGB5A3, shared; then speed 0 ends the list
    // although frame 6 has a speed again.
    std::array<uint8_t, 64> e =
        CardEntry(1, 0x40, PerFrame({1, 0, 3, 2, 1, 2, 2}), PerFrame({1, 2, 3, 1, 2, 0, 3}));
    SaveArtLayout l = SaveArtLayout::FromCardEntry(e.data());
    EXPECT_EQ(l.bannerFormat, BannerFormat::Ci8);
    EXPECT_FALSE(l.pingPong);
    // A CI8 banner has one byte per pixel, 96 * 32 = 3072, and its palette follows at once.
    EXPECT_EQ(l.bannerPaletteOffset, 0x40u + 3072);
    ASSERT_EQ(l.frames.size(), 5u);
    uint32_t f0 = 0x40 + 3072 + 512;
    // Frame 1 has no picture and takes no bytes, so frame 2 follows frame 0 directly. With f0 at
    // 3648, f2 is 4672, f3 is 6208 after a palette of its own, f4 is 8256 and the shared palette
    // is at 9280.
    uint32_t f2 = f0 + 1024, f3 = f2 + 1024 + 512, f4 = f3 + 2048, shared = f4 + 1024;
    EXPECT_EQ(l.frames[0].offset, f0);
    EXPECT_EQ(l.frames[0].paletteOffset, shared);
    EXPECT_EQ(l.frames[1].format, IconFormat::None);
    EXPECT_EQ(l.frames[2].offset, f2);
    EXPECT_EQ(l.frames[2].paletteOffset, f2 + 1024);
    EXPECT_EQ(l.frames[3].offset, f3);
    EXPECT_EQ(l.frames[4].offset, f4);
    EXPECT_EQ(l.frames[4].paletteOffset, shared);
    EXPECT_EQ(l.end, shared + 512);
    // Frame 1 stays in the list to keep its time in the animation but does not count as a picture.
    EXPECT_EQ(l.PictureFrames(), 4);

    // Each palette a colour of its own: the frames must pick the right one.
    std::vector<uint8_t> data(l.end, 0);
    FillPalette(data, l.bannerPaletteOffset, 0x8000);
    FillPalette(data, f2 + 1024, 0x8400);
    FillPalette(data, shared, 0xFC00);
    SaveArt art = Decode(e, data);
    ASSERT_TRUE(art.problem.empty()) << art.problem;
    ASSERT_EQ(art.frames.size(), 5u);
    // The pixel data is all zero, so an indexed picture shows entry 0 of whichever palette it
    // uses: black for the banner, red 8 for frame 2 and full red for the shared one. Frame 3 has
    // no palette, and its zero texels are transparent.
    EXPECT_EQ(PixelAt(art.banner, 10, 10), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(PixelAt(art.frames[0].pixels, 3, 3), (Rgba{255, 0, 0, 255}));
    EXPECT_TRUE(art.frames[1].pixels.Empty());
    EXPECT_EQ(PixelAt(art.frames[2].pixels, 3, 3), (Rgba{8, 0, 0, 255}));
    EXPECT_EQ(PixelAt(art.frames[3].pixels, 3, 3), (Rgba{0, 0, 0, 0}));
    EXPECT_EQ(PixelAt(art.frames[4].pixels, 3, 3), (Rgba{255, 0, 0, 255}));
}

// The low two bits choose the banner format, with 3 counting as none, and bit 2 means ping-pong.
// Higher bits must be ignored: 0xFA ends in binary 010, so it is an RGB5A3 banner without
// ping-pong.
TEST(SaveArt, FormatFlags) {
    struct Case {
        uint8_t flags;
        uint32_t offset;
        BannerFormat banner;
        bool pingPong;
        bool hasImage;
    } cases[] = {
        {0x00, 0, BannerFormat::None, false, true},
        {0x01, 0, BannerFormat::Ci8, false, true},
        {0x02, 0, BannerFormat::Rgb5a3, false, true},
        {0x03, 0, BannerFormat::None, false, true},
        {0x06, 0, BannerFormat::Rgb5a3, true, true},
        {0xFA, 0, BannerFormat::Rgb5a3, false, true},
        {0x02, 0xFFFFFFFF, BannerFormat::Rgb5a3, false, false},
    };
    for (const Case& c : cases) {
        SaveArtLayout l = SaveArtLayout::FromCardEntry(CardEntry(c.flags, c.offset, 0, 0).data());
        EXPECT_EQ(l.bannerFormat, c.banner) << int{c.flags};
        EXPECT_EQ(l.pingPong, c.pingPong) << int{c.flags};
        EXPECT_EQ(l.hasImage, c.hasImage) << int{c.flags};
        // A banner needs both a format and an image offset; the last case has only the format.
        EXPECT_EQ(l.HasBanner(), c.hasImage && c.banner != BannerFormat::None) << int{c.flags};
    }
    // No image offset: nothing is read, whatever the formats say.
    SaveArt none = Decode(CardEntry(2, 0xFFFFFFFF, PerFrame({2}), PerFrame({1})), {});
    // A save without art is valid, so it must not be reported as a problem.
    EXPECT_TRUE(none.problem.empty());
    EXPECT_TRUE(none.banner.Empty());
    EXPECT_FALSE(none.HasIcon());
}

// One picture that does not fit voids all the art. In the second case the banner fits its 6144
// bytes exactly and the frame lacks one byte of its 2048, yet the banner must come back empty too.
TEST(SaveArt, ArtPastTheDataIsNoArt) {
    struct Case {
        const char* name;
        uint32_t offset;
        size_t dataSize;
    } cases[] = {
        {"banner cut short", 0, 6143},
        {"frame cut short", 0, 6144 + 2047},
        {"offset past the end", 9000, 8192},
        // An offset near the top must not wrap round to the start of the data.
        {"offset wraps", 0xFFFFF000, 16384},
    };
    for (const Case& c : cases) {
        // For the wrapping case, 0xFFFFF000 + 6144 is 0x800 in 32 bits, which would seem to lie
        // inside these 16384 bytes. The bounds check has to hold without that wrap.
        std::vector<uint8_t> data(c.dataSize, 0xFF);
        SaveArt art = Decode(CardEntry(2, c.offset, PerFrame({2}), PerFrame({1})), data);
        EXPECT_FALSE(art.problem.empty()) << c.name;
        EXPECT_TRUE(art.banner.Empty()) << c.name;
        EXPECT_TRUE(art.frames.empty()) << c.name;
    }
}

TEST(SaveArt, AnimationSteps) {
    auto frames = [](std::initializer_list<std::pair<IconFormat, uint8_t>> list) {
        std::vector<IconFrame> out;
        for (auto [format, speed] : list) {
            IconFrame f{format, speed, {}};
            // The animation depends on whether a frame has pixels and not on their values, so 32 *
            // 32 * 4 zero bytes will do.
            if (format != IconFormat::None)
                f.pixels = ArtPixels{32, 32, std::vector<uint8_t>(4096)};
            out.push_back(std::move(f));
        }
        return out;
    };
    constexpr auto P = IconFormat::Rgb5a3;
    constexpr auto N = IconFormat::None;
    struct Case {
        const char* name;
        bool pingPong;
        std::vector<IconFrame> frames;
        // A step is the frame to show and its duration, four times the speed. An empty frame
        // borrows the next picture but keeps its own duration, so {N, 3} before a picture in frame
        // 3 gives {3, 12}. With no picture after it, the frame is -1. On the way back of a
        // ping-pong an empty frame still looks forward in frame order, which is why the last case
        // shows frame 2 three times.
        std::vector<AnimationStep> steps;
    } cases[] = {
        {"one frame", false, frames({{P, 2}}), {{0, 8}}},
        {"forward", false, frames({{P, 1}, {P, 2}, {P, 3}}), {{0, 4}, {1, 8}, {2, 12}}},
        {"ping-pong keeps the ends once",
         true,
         frames({{P, 1}, {P, 2}, {P, 3}, {P, 1}}),
         {{0, 4}, {1, 8}, {2, 12}, {3, 4}, {2, 12}, {1, 8}}},
        {"ping-pong of two", true, frames({{P, 1}, {P, 2}}), {{0, 4}, {1, 8}}},
        {"an empty frame shows the next picture",
         false,
         frames({{P, 1}, {N, 3}, {N, 2}, {P, 1}}),
         {{0, 4}, {3, 12}, {3, 8}, {3, 4}}},
        {"an empty last frame shows nothing", false, frames({{P, 1}, {N, 2}}), {{0, 4}, {-1, 8}}},
        {"empty frames going back",
         true,
         frames({{P, 3}, {N, 3}, {P, 3}}),
         {{0, 12}, {2, 12}, {2, 12}, {2, 12}}},
    };
    // Ping-pong goes back over the inner frames only: four frames give 0, 1, 2, 3, 2, 1, and two
    // frames give the same steps as playing forward.
    for (const Case& c : cases) {
        SaveArt art;
        art.pingPong = c.pingPong;
        art.frames = c.frames;
        EXPECT_EQ(art.Animation(), c.steps) << c.name;
    }
}

TEST_F(CardTest, ArtAcrossScatteredSectors) {
    // A two-sector save whose second sector lies before its first on the card; the RGB5A3 icon
    // starts 100 bytes before the end of the first sector.
    PlacedFile f;
    // Without a banner the icon starts right at the image offset. Of its 2048 bytes, 100 lie in
    // the first sector and 1948 in the second.
    std::array<uint8_t, 64> card = CardEntry(0, sector_size - 100, PerFrame({2}), PerFrame({1}));
    std::memcpy(&card[CardDirEntry::FILE_NAME], "TEST", 4);
    f.entry = EntryFromCardOrder(card.data());
    f.data.assign(2 * sector_size, 0);
    for (int k = 0; k < 1024; ++k)
        PutBE16(&f.data[sector_size - 100 + 2 * k], static_cast<uint16_t>(0x8000 | k));
    // File order, not card order: the builder links sector 10 to 7. A reader that went on to
    // sector 11 would find zeros.
    f.sectors = {10, 7};
    f.dirIndex = 0;
    ASSERT_EQ(OpenCopy(BuildForeignCard({f})), Opened(1));
    CardDirEntry e;
    // The entry has to be read back from the card, because BuildForeignCard sets the first sector
    // on its own copy and f.entry does not get it.
    ASSERT_EQ(GetDirEntry(0, e), 1);
    // Only the entry is passed, so the card image must already be open.
    SaveBytes bytes = SaveBytes::OnCard(e);
    EXPECT_EQ(bytes.Size(), 2u * sector_size);
    SaveArt art = DecodeSaveArt(e, bytes);
    ASSERT_TRUE(art.problem.empty()) << art.problem;
    ASSERT_TRUE(art.HasIcon());
    Rgba last{}, first{};
    Rgb5a3ToRgba(0x8000 | 1023, last.data());
    // Texel 60 starts 120 bytes into the icon, 20 bytes into the second sector.
    Rgb5a3ToRgba(0x8000 | 60, first.data());
    EXPECT_EQ(PixelAt(art.frames[0].pixels, 31, 31), last);
    // 50 texels lie in the first sector; texel 60 (tile 3, its texel 12: x 12, y 3) comes from
    // the second, sector 7.
    EXPECT_EQ(PixelAt(art.frames[0].pixels, 12, 3), first);
}

TEST(SaveArt, RealSaves) {
    struct Case {
        const char* file;
        BannerFormat banner;
        bool pingPong;
        std::vector<IconFormat> frames;
    } cases[] = {
        {"01-D43E-ZELDA_00.gci",
         BannerFormat::Rgb5a3,
         true,
         {IconFormat::Rgb5a3, IconFormat::Rgb5a3, IconFormat::Rgb5a3}},
        {"01-G2ME-MetroidPrime2_00.gci", BannerFormat::Ci8, false, {IconFormat::Ci8Shared}},
        {"01-GAEJ-DobutsunomoriE_F_SAVE.gci", BannerFormat::None, false, {IconFormat::Ci8Shared}},
        {"01-GLME-LUIGI_MANSION_SAVEDATA_v3_00.gci",
         BannerFormat::Ci8,
         true,
         {IconFormat::Ci8Shared, IconFormat::None, IconFormat::None, IconFormat::Ci8Shared, IconFormat::None,
          IconFormat::None, IconFormat::None, IconFormat::Ci8Shared}},
        {"8P-GPOE-PSO_SYSTEM_00.gci", BannerFormat::Rgb5a3, false, {IconFormat::Rgb5a3}},
        {"8P-GSNE-SONIC2B_ALF_00.gci", BannerFormat::Ci8, true,
         std::vector<IconFormat>(8, IconFormat::Ci8Shared)},
    };
    // The pointers stay valid because GciFixtures returns one static list that is not changed
    // after it is built.
    std::map<std::string, const GciFile*> byName;
    for (const GciFile& f : GciFixtures()) byName[f.fileName] = &f;
    for (const Case& c : cases) {
        ASSERT_TRUE(byName.count(c.file)) << c.file;
        const GciFile& f = *byName[c.file];
        SaveArt art = DecodeSaveArt(f.entry, SaveBytes::Contiguous(f.data));
        ASSERT_TRUE(art.problem.empty()) << c.file << ": " << art.problem;
        EXPECT_EQ(art.bannerFormat, c.banner) << c.file;
        EXPECT_EQ(art.banner.Empty(), c.banner == BannerFormat::None) << c.file;
        EXPECT_EQ(art.pingPong, c.pingPong) << c.file;
        // The sizes must agree before the loop indexes both lists.
        ASSERT_EQ(art.frames.size(), c.frames.size()) << c.file;
        for (size_t i = 0; i < c.frames.size(); ++i) {
            EXPECT_EQ(art.frames[i].format, c.frames[i]) << c.file << " frame " << i;
            // Empty frames are kept in place, so frame numbers still match the entry's per-frame
            // fields.
            EXPECT_EQ(art.frames[i].pixels.Empty(), c.frames[i] == IconFormat::None)
                << c.file << " frame " << i;
        }
    }
    // Every real save has an icon, and its art lies inside its data.
    for (const GciFile& f : GciFixtures()) {
        SaveArt art = DecodeSaveArt(f.entry, SaveBytes::Contiguous(f.data));
        EXPECT_TRUE(art.problem.empty()) << f.fileName << ": " << art.problem;
        EXPECT_TRUE(art.HasIcon()) << f.fileName;
    }
}

TEST(SaveArt, RealSavesMatchTheImagesCheckedByEye) {
    struct Case {
        const char* file;
        const char* expected;
        int32_t frame;  // -1: the banner
    } cases[] = {
        {"01-D43E-ZELDA_00.gci", "D43E-ZELDA-banner.png", -1},
        {"01-D43E-ZELDA_00.gci", "D43E-ZELDA-icon-0.png", 0},
        {"01-G2ME-MetroidPrime2_00.gci", "G2ME-MetroidPrime2-banner.png", -1},
    };
    for (const Case& c : cases) {
        const GciFile* f = nullptr;
        for (const GciFile& g : GciFixtures())
            if (g.fileName == c.file)
                f = &g;
        ASSERT_NE(f, nullptr) << c.file;
        SaveArt art = DecodeSaveArt(f->entry, SaveBytes::Contiguous(f->data));
        // Both branches name objects inside art, so got refers to them without a copy and art must
        // outlive it. at() throws if the save has fewer frames than expected.
        const ArtPixels& got = c.frame < 0 ? art.banner : art.frames.at(static_cast<size_t>(c.frame)).pixels;
        PngPixels want = ReadPng(std::filesystem::path(TORVELIN_ART_EXPECTED) / c.expected);
        EXPECT_EQ(got.width, want.width) << c.expected;
        EXPECT_EQ(got.height, want.height) << c.expected;
        // Compared inside EXPECT_TRUE, so a mismatch names the expected image and does not print
        // the pixel bytes.
        EXPECT_TRUE(got.rgba == want.rgba) << c.expected;
    }
}
