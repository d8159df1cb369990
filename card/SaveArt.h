// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A save's banner and animated icon, decoded to RGBA pixels. Where the art lies follows from the
// directory entry alone (SaveArtLayout); the pixels from the save's data, which may lie in
// sectors scattered over the card (SaveBytes).
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "card/CardLayout.h"
#include "card/SaveBytes.h"

inline constexpr int32_t banner_width = 96;
inline constexpr int32_t banner_height = 32;
inline constexpr int32_t icon_size = 32;
inline constexpr int32_t max_icon_frames = 8;
// One animation-speed unit shows a frame for this many ticks of the console's 60 Hz clock.
inline constexpr int32_t ticks_per_speed = 4;

// The formats as the entry stores them: two bits each.
enum class BannerFormat : uint8_t { None = 0, Ci8 = 1, Rgb5a3 = 2 };
enum class IconFormat : uint8_t { None = 0, Ci8Shared = 1, Rgb5a3 = 2, Ci8Own = 3 };

const char* BannerFormatName(BannerFormat format);
const char* IconFormatName(IconFormat format);

// Where a save's art lies, from its directory entry; no data needed.
struct SaveArtLayout {
    struct Frame {
        IconFormat format = IconFormat::None;
        uint8_t speed = 0;
        uint32_t offset = 0;         // pixels; meaningless for IconFormat::None
        uint32_t paletteOffset = 0;  // the frame's palette (its own, or the shared one)
    };

    BannerFormat bannerFormat = BannerFormat::None;
    bool pingPong = false;
    // No image offset (0xFFFFFFFF) means no art at all, whatever the format bits say.
    bool hasImage = false;
    uint32_t imageOffset = 0;
    uint32_t bannerPaletteOffset = 0;
    // The frames up to the first speed 0, at most eight.
    std::vector<Frame> frames;
    // One past the last byte of art.
    uint32_t end = 0;

    // From the 64-byte entry in card byte order (big-endian).
    static SaveArtLayout FromCardEntry(const uint8_t* cardEntry);
    static SaveArtLayout FromEntry(const CardDirEntry& entry);

    bool HasBanner() const { return hasImage && bannerFormat != BannerFormat::None; }
    // Frames that carry pixels.
    int32_t PictureFrames() const;
};

struct ArtPixels {
    int32_t width = 0;
    int32_t height = 0;
    // width * height pixels of R, G, B, A bytes, rows top to bottom; straight (not premultiplied).
    std::vector<uint8_t> rgba;

    bool Empty() const { return rgba.empty(); }
};

struct IconFrame {
    IconFormat format = IconFormat::None;
    uint8_t speed = 0;
    ArtPixels pixels;  // empty for IconFormat::None
};

// One step of the played animation: which stored frame's pixels show (-1: nothing) and for how long.
struct AnimationStep {
    int32_t frame = -1;
    int32_t ticks = 0;
    bool operator==(const AnimationStep&) const = default;
};

struct SaveArt {
    BannerFormat bannerFormat = BannerFormat::None;
    bool pingPong = false;
    ArtPixels banner;
    std::vector<IconFrame> frames;
    // Empty when the art decoded whole; else what was missing (the art is then left empty).
    std::string problem;

    bool HasIcon() const;
    // The steps of one cycle in play order: forward, and back again without repeating the end
    // frames when ping-pong. A frame without pixels still takes its time and shows the next stored
    // frame that has pixels.
    std::vector<AnimationStep> Animation() const;
};

// Decodes the art the layout describes. Art that runs past the data decodes as no art, with the
// reason in problem; nothing is read outside data.
SaveArt DecodeSaveArt(const SaveArtLayout& layout, const SaveBytes& data);
SaveArt DecodeSaveArt(const CardDirEntry& entry, const SaveBytes& data);

// One RGB5A3 texel into R, G, B, A.
void Rgb5a3ToRgba(uint16_t texel, uint8_t* out);
