// SPDX-License-Identifier: GPL-3.0-or-later
#include "card/SaveArt.h"

#include <algorithm>
#include <cstring>

namespace {
// An image offset of all ones marks an entry without art; 0 is an ordinary offset.
constexpr uint32_t kNoImage = 0xFFFFFFFF;
constexpr uint32_t kPaletteBytes = 256 * 2;
constexpr uint8_t kBannerFlagsByte = 0x07;
constexpr uint8_t kPingPongBit = 0x04;

// Pixel bytes alone, a palette being added by the layout: 96 x 32 gives 3072 for CI8 and 6144 for
// RGB5A3. None yields 0, so whatever follows starts at the image offset itself.
uint32_t BannerBytes(BannerFormat format) {
    switch (format) {
        case BannerFormat::Ci8:
            return banner_width * banner_height;
        case BannerFormat::Rgb5a3:
            return banner_width * banner_height * 2;
        case BannerFormat::None:
            break;
    }
    return 0;
}

// 1024 bytes for either CI8 kind, 2048 for RGB5A3. The two CI8 kinds differ only in where their
// palette lies. None takes no room, so a blank frame does not move the frames after it.
uint32_t IconBytes(IconFormat format) {
    switch (format) {
        case IconFormat::Ci8Shared:
        case IconFormat::Ci8Own:
            return icon_size * icon_size;
        case IconFormat::Rgb5a3:
            return icon_size * icon_size * 2;
        case IconFormat::None:
            break;
    }
    return 0;
}

// Repeats the top bits in the low ones so that the full range is reached: 0x1F becomes 0xFF, not
// 0xF8, and 0x10 becomes 0x84. v must be at most 0x1F.
uint8_t Widen5(uint32_t v) {
    return static_cast<uint8_t>(v << 3 | v >> 2);
}

// R goes into the lowest byte, so copying the value to memory on a little-endian machine lays down
// R, G, B, A.
uint32_t PackedRgba(uint16_t texel) {
    uint8_t c[4];
    Rgb5a3ToRgba(texel, c);
    return static_cast<uint32_t>(c[0]) | static_cast<uint32_t>(c[1]) << 8 |
           static_cast<uint32_t>(c[2]) << 16 | static_cast<uint32_t>(c[3]) << 24;
}

// Texels come in tiles of TileW x TileH, tiles left to right, then top to bottom; put(texel
// index) gives the pixel, R G B A in memory order.
template <int32_t TileW, int32_t TileH, typename Pixel>
ArtPixels Untile(int32_t width, int32_t height, Pixel pixel) {
    // width and height must be multiples of the tile's sides, as the loops write whole tiles;
    // otherwise they would run past the row or the buffer.
    ArtPixels out{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4)};
    uint8_t* rows = out.rgba.data();
    int32_t index = 0;
    for (int32_t ty = 0; ty < height; ty += TileH)
        for (int32_t tx = 0; tx < width; tx += TileW)
            for (int32_t y = ty; y < ty + TileH; ++y) {
                uint8_t* to = rows + 4 * (static_cast<size_t>(y) * width + tx);
                for (int32_t x = 0; x < TileW; ++x) {
                    // The index runs on through the tiles and never restarts. At width 96 with 8 x
                    // 4 tiles, texel 32 lands at x 8, y 0, and texel 384, after twelve tiles, at x
                    // 0, y 4.
                    uint32_t v = pixel(index++);
                    std::memcpy(to + 4 * x, &v, 4);
                }
            }
    return out;
}

ArtPixels DecodeRgb5a3(const uint8_t* texels, int32_t width, int32_t height) {
    return Untile<4, 4>(width, height, [&](int32_t i) { return PackedRgba(GetBE16(texels + 2 * i)); });
}

// The palette is converted once before the texels are visited. It must hold all 256 entries, so
// that every index byte finds a colour.
ArtPixels DecodeCi8(const uint8_t* indices, const uint8_t* palette, int32_t width, int32_t height) {
    uint32_t colours[256];
    for (int i = 0; i < 256; ++i) colours[i] = PackedRgba(GetBE16(palette + 2 * i));
    return Untile<8, 4>(width, height, [&](int32_t i) { return colours[indices[i]]; });
}

// length bytes at offset: in place when they lie in one piece, else copied into scratch;
// nullptr when the data does not hold them all.
const uint8_t* Fetch(const SaveBytes& data, uint32_t offset, uint32_t length, std::vector<uint8_t>& scratch) {
    // The result may point into scratch, so it holds only until scratch is next used.
    if (const uint8_t* inPlace = data.InPlace(offset, length))
        return inPlace;
    scratch.resize(length);
    return data.Read(offset, length, scratch.data()) ? scratch.data() : nullptr;
}
}  // namespace

const char* BannerFormatName(BannerFormat format) {
    switch (format) {
        case BannerFormat::Ci8:
            return "CI8";
        case BannerFormat::Rgb5a3:
            return "RGB5A3";
        case BannerFormat::None:
            break;
    }
    return "none";
}

const char* IconFormatName(IconFormat format) {
    switch (format) {
        case IconFormat::Ci8Shared:
            return "CI8 shared palette";
        case IconFormat::Ci8Own:
            return "CI8 own palette";
        case IconFormat::Rgb5a3:
            return "RGB5A3";
        case IconFormat::None:
            break;
    }
    return "none";
}

void Rgb5a3ToRgba(uint16_t texel, uint8_t* out) {
    // The top bit chooses the layout: set, the texel is opaque with five bits a colour; clear, it
    // has three bits of alpha and four a colour.
    if (texel & 0x8000) {
        out[0] = Widen5(texel >> 10 & 0x1F);
        out[1] = Widen5(texel >> 5 & 0x1F);
        out[2] = Widen5(texel & 0x1F);
        out[3] = 0xFF;
    } else {
        uint32_t a = texel >> 12 & 0x7;
        // Times 17 repeats the four bits: 0xF becomes 255 and 8 becomes 136.
        out[0] = static_cast<uint8_t>((texel >> 8 & 0xF) * 17);
        out[1] = static_cast<uint8_t>((texel >> 4 & 0xF) * 17);
        out[2] = static_cast<uint8_t>((texel & 0xF) * 17);
        // Three bits repeated to fill eight: 7 becomes 255, 4 becomes 146 and 0 stays 0.
        out[3] = static_cast<uint8_t>(a << 5 | a << 2 | a >> 1);
    }
}

// Walks the art in stored order with a running offset: banner, its palette, each frame with its
// own palette behind it, then the shared palette. With image offset 0, a CI8 banner and two
// shared-palette frames, the banner palette is at 3072, the frames at 3584 and 4608, the shared
// palette at 5632 and the end at 6144.
SaveArtLayout SaveArtLayout::FromCardEntry(const uint8_t* e) {
    SaveArtLayout out;
    out.bannerFormat = static_cast<BannerFormat>(e[kBannerFlagsByte] & 0x3);
    // Two bits can hold 3, which no banner format uses; it counts as no banner.
    if (static_cast<uint8_t>(out.bannerFormat) == 3)
        out.bannerFormat = BannerFormat::None;
    out.pingPong = (e[kBannerFlagsByte] & kPingPongBit) != 0;
    out.imageOffset = GetBE32(e + CardDirEntry::ICON_OFFSET);
    out.hasImage = out.imageOffset != kNoImage;
    if (!out.hasImage)
        return out;
    uint16_t formats = GetBE16(e + CardDirEntry::ICON_FORMATS);
    uint16_t speeds = GetBE16(e + CardDirEntry::ANIM_SPEEDS);
    // 64-bit sums: an offset near the top of the range must not wrap round into the data.
    uint64_t at = out.imageOffset + uint64_t{BannerBytes(out.bannerFormat)};
    if (out.bannerFormat == BannerFormat::Ci8) {
        out.bannerPaletteOffset = static_cast<uint32_t>(at);
        at += kPaletteBytes;
    }
    bool shared = false;
    out.frames.reserve(max_icon_frames);
    for (int32_t i = 0; i < max_icon_frames; ++i) {
        Frame f;
        f.speed = static_cast<uint8_t>(speeds >> (2 * i) & 0x3);
        // Speed 0 ends the list, even if later frames have bits set. Speeds 0x0005 give two frames
        // of speed 1. A frame of format None with a speed is kept, since it still takes time.
        if (f.speed == 0)
            break;
        f.format = static_cast<IconFormat>(formats >> (2 * i) & 0x3);
        // An offset beyond 32 bits stays at the maximum instead of wrapping to a small one.
        f.offset = static_cast<uint32_t>(std::min<uint64_t>(at, UINT32_MAX));
        at += IconBytes(f.format);
        if (f.format == IconFormat::Ci8Own) {
            f.paletteOffset = static_cast<uint32_t>(std::min<uint64_t>(at, UINT32_MAX));
            at += kPaletteBytes;
        }
        shared = shared || f.format == IconFormat::Ci8Shared;
        out.frames.push_back(f);
    }
    // The shared palette's place is known only once all frames are measured, so its users are
    // filled in afterwards. It takes room once, however many frames use it.
    if (shared) {
        for (Frame& f : out.frames)
            if (f.format == IconFormat::Ci8Shared)
                f.paletteOffset = static_cast<uint32_t>(std::min<uint64_t>(at, UINT32_MAX));
        at += kPaletteBytes;
    }
    out.end = static_cast<uint32_t>(std::min<uint64_t>(at, UINT32_MAX));
    return out;
}

// Goes back to card order so that one parser serves both forms of an entry.
SaveArtLayout SaveArtLayout::FromEntry(const CardDirEntry& entry) {
    uint8_t card[dir_entry_size];
    EntryToCardOrder(entry, card);
    return FromCardEntry(card);
}

int32_t SaveArtLayout::PictureFrames() const {
    return static_cast<int32_t>(std::count_if(frames.begin(), frames.end(),
                                              [](const Frame& f) { return f.format != IconFormat::None; }));
}

// Looks at decoded pixels, whereas PictureFrames counts by the formats the entry declares.
bool SaveArt::HasIcon() const {
    return std::any_of(frames.begin(), frames.end(), [](const IconFrame& f) { return !f.pixels.Empty(); });
}

std::vector<AnimationStep> SaveArt::Animation() const {
    auto n = static_cast<int32_t>(frames.size());
    std::vector<int32_t> order;
    for (int32_t i = 0; i < n; ++i) order.push_back(i);
    // Four frames play 0, 1, 2, 3, 2, 1. With one or two frames the loop adds nothing.
    if (pingPong)
        for (int32_t i = n - 2; i > 0; --i) order.push_back(i);
    std::vector<AnimationStep> out;
    for (int32_t i : order) {
        int32_t shown = -1;
        // The search runs towards higher stored frames on the way back too. If only frame 1 of
        // three is blank, ping-pong shows 0, 2, 2, 2; a blank last frame shows -1.
        for (int32_t j = i; j < n && shown < 0; ++j)
            if (!frames[j].pixels.Empty())
                shown = j;
        // The time is that of the frame whose turn it is, not of the one shown.
        out.push_back({shown, ticks_per_speed * frames[i].speed});
    }
    return out;
}

SaveArt DecodeSaveArt(const SaveArtLayout& layout, const SaveBytes& data) {
    SaveArt art;
    // A save without art is no error: problem stays empty.
    if (!layout.hasImage)
        return art;
    art.bannerFormat = layout.bannerFormat;
    art.pingPong = layout.pingPong;
    auto missing = [&](const std::string& what) {
        // A fresh object drops whatever was decoded before the gap, so art is either whole or
        // absent.
        SaveArt none;
        none.problem = what + " lies past the end of the save's data";
        return none;
    };
    // Two buffers, because the texels may still lie in the first while the palette is fetched.
    // Each frame is decoded before the next fetch reuses them.
    std::vector<uint8_t> texelCopy, paletteCopy;
    if (layout.bannerFormat != BannerFormat::None) {
        const uint8_t* texels = Fetch(data, layout.imageOffset, BannerBytes(layout.bannerFormat), texelCopy);
        if (!texels)
            return missing("the banner");
        if (layout.bannerFormat == BannerFormat::Rgb5a3) {
            art.banner = DecodeRgb5a3(texels, banner_width, banner_height);
        } else {
            const uint8_t* palette = Fetch(data, layout.bannerPaletteOffset, kPaletteBytes, paletteCopy);
            if (!palette)
                return missing("the banner's palette");
            art.banner = DecodeCi8(texels, palette, banner_width, banner_height);
        }
    }
    for (size_t i = 0; i < layout.frames.size(); ++i) {
        const SaveArtLayout::Frame& f = layout.frames[i];
        IconFrame frame{f.format, f.speed, {}};
        if (f.format != IconFormat::None) {
            const uint8_t* texels = Fetch(data, f.offset, IconBytes(f.format), texelCopy);
            if (!texels)
                return missing("icon frame " + std::to_string(i));
            if (f.format == IconFormat::Rgb5a3) {
                frame.pixels = DecodeRgb5a3(texels, icon_size, icon_size);
            } else {
                // The layout has already set this offset to the frame's own palette or the shared
                // one, so both kinds take the same path.
                const uint8_t* palette = Fetch(data, f.paletteOffset, kPaletteBytes, paletteCopy);
                if (!palette)
                    return missing("the palette of icon frame " + std::to_string(i));
                frame.pixels = DecodeCi8(texels, palette, icon_size, icon_size);
            }
        }
        // Blank frames are added too, which keeps indices equal to the layout's and their time in
        // the animation.
        art.frames.push_back(std::move(frame));
    }
    return art;
}

SaveArt DecodeSaveArt(const CardDirEntry& entry, const SaveBytes& data) {
    return DecodeSaveArt(SaveArtLayout::FromEntry(entry), data);
}
