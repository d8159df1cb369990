// SPDX-License-Identifier: GPL-3.0-or-later
// art: a save's banner and icon frames as PNG files, with art.json describing the animation.
#include <algorithm>
#include <cstdio>
#include <span>

#include "card/CardImage.h"
#include "card/SaveArt.h"
#include "cli/Args.h"
#include "cli/CardSource.h"
#include "cli/Commands.h"
#include "cli/PngWriter.h"
#include "platform/AtomicFile.h"
#include "saves/SaveDamage.h"
#include "saves/SaveNode.h"

namespace fs = std::filesystem;

namespace {
// Whole or not at all, with the system's reason ("NAME: No space left on device") on failure.
bool WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::string error;
    if (platform::WriteFileAtomically(path, {std::span<const uint8_t>(bytes)}, &error))
        return true;
    PrintError(error);
    return false;
}

bool WritePng(const fs::path& path, const ArtPixels& pixels) {
    return WriteFile(path, EncodePng(pixels.width, pixels.height, pixels.rgba));
}

// A tick is a sixtieth of a second: 8 ticks print as 133.3.
std::string Milliseconds(int32_t ticks) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", ticks * 1000.0 / 60.0);
    return buf;
}

std::string ArtJson(const SaveArt& art) {
    std::string out = "{\"banner_format\":" + JsonString(BannerFormatName(art.bannerFormat)) +
                      ",\"banner\":" + (art.banner.Empty() ? std::string("null") : "\"banner.png\"") +
                      ",\"ping_pong\":" + (art.pingPong ? "true" : "false") + ",\"frames\":[";
    // The "frames" list holds the stored icon frames, while "animation" holds the steps in the
    // order they are shown and refers to frames by index.
    std::vector<AnimationStep> steps = art.Animation();
    for (size_t i = 0; i < art.frames.size(); ++i) {
        // A frame without pixels still gets its entry, with a null file, so that the indexes used
        // by the animation steps keep their meaning.
        const IconFrame& f = art.frames[i];
        int32_t ticks = ticks_per_speed * f.speed;
        out += (i ? "," : "") + std::string("\n  {\"format\":") + JsonString(IconFormatName(f.format)) +
               ",\"file\":" +
               (f.pixels.Empty() ? std::string("null") : JsonString("icon-" + std::to_string(i) + ".png")) +
               ",\"speed\":" + std::to_string(f.speed) + ",\"ticks\":" + std::to_string(ticks) +
               ",\"ms\":" + Milliseconds(ticks) + "}";
    }
    out += std::string(art.frames.empty() ? "" : "\n") + "],\"animation\":[";
    int32_t cycle = 0;
    for (size_t i = 0; i < steps.size(); ++i) {
        // A negative frame number means that the step has no frame to show, which is written as
        // null.
        out += (i ? "," : "") + std::string("{\"shows\":") +
               (steps[i].frame < 0 ? std::string("null") : std::to_string(steps[i].frame)) +
               ",\"ms\":" + Milliseconds(steps[i].ticks) + "}";
        // The cycle is summed in ticks and converted once, so rounding does not add up: three
        // steps of 4 ticks give 200.0, where adding the printed 66.7 three times would give 200.1.
        cycle += steps[i].ticks;
    }
    return out + "],\"cycle_ms\":" + Milliseconds(cycle) + "}\n";
}

int WriteArt(const std::string& name, const CardDirEntry& entry, const SaveBytes& data, const fs::path& dir) {
    // Decoding comes before the folder is made, so a save whose art cannot be decoded leaves no
    // new folder behind.
    SaveArt art = DecodeSaveArt(entry, data);
    if (!art.problem.empty()) {
        PrintError(name + ": " + art.problem);
        return EXIT_FAILED;
    }
    std::error_code ec;
    fs::create_directories(dir, ec);
    // What counts is whether the folder is there afterwards, so one that existed before is fine.
    // The check uses its own error code to keep the one from create_directories for the message.
    if (std::error_code isDir; !fs::is_directory(dir, isDir)) {
        PrintError(TerminalPath(dir) + ": cannot make the folder: " + (ec ? ec.message() : "not a folder"));
        return EXIT_FAILED;
    }
    // The pictures go first and art.json last, so a new art.json is written only once the PNG
    // files it names are in place. A failure part way leaves the pictures already written in the
    // folder.
    if (!art.banner.Empty() && !WritePng(dir / "banner.png", art.banner))
        return EXIT_FAILED;
    // The number in the file name is the frame's index, the same one ArtJson writes: if frame 1
    // has no pixels, the files are icon-0.png and icon-2.png.
    for (size_t i = 0; i < art.frames.size(); ++i)
        if (!art.frames[i].pixels.Empty() &&
            !WritePng(dir / ("icon-" + std::to_string(i) + ".png"), art.frames[i].pixels))
            return EXIT_FAILED;
    std::string json = ArtJson(art);
    if (!WriteFile(dir / "art.json", std::vector<uint8_t>(json.begin(), json.end())))
        return EXIT_FAILED;
    // A save without art is not a failure: art.json has been written by now and the command still
    // succeeds.
    if (art.banner.Empty() && !art.HasIcon())
        std::printf("%s: no art\n", name.c_str());
    else
        std::printf("%s: banner %s, %zu icon frame%s -> %s\n", name.c_str(),
                    BannerFormatName(art.bannerFormat), art.frames.size(), art.frames.size() == 1 ? "" : "s",
                    TerminalPath(dir).c_str());
    return EXIT_OK;
}

int SavArt(const fs::path& path, const fs::path& dir) {
    SaveNode node(path);
    if (!node.IsValidSaveFile()) {
        PrintError(TerminalPath(path) + ": not a \".sav\" file");
        return EXIT_FAILED;
    }
    // Damage is reported before the data is read, so nothing is decoded from a file that fails
    // this check.
    if (std::string damage = SaveDamageText(TerminalPath(path), node.Layout()); !damage.empty()) {
        PrintError(damage);
        return EXIT_FAILED;
    }
    std::vector<uint8_t> bytes(node.GetDataSize());
    // The size test has to pass before the entry is copied out and before the subtraction below,
    // which would wrap to a huge length on a shorter file.
    if (bytes.size() < dir_entry_size || !node.ReadData(bytes)) {
        PrintError(TerminalPath(path) + ": the file ends inside its directory entry");
        return EXIT_FAILED;
    }
    CardDirEntry entry;
    std::copy(bytes.begin(), bytes.begin() + dir_entry_size, entry.bytes.begin());
    // The save's data follows its entry. The span only points into bytes, which stays alive until
    // WriteArt returns.
    std::span<const uint8_t> data(bytes.data() + dir_entry_size, bytes.size() - dir_entry_size);
    return WriteArt(TerminalPath(path), entry, SaveBytes::Contiguous(data), dir);
}
}  // namespace

// Both routes, a ".sav" file or a slot on a card, end in WriteArt and differ only in where the
// entry and the data come from.
int ArtCommand(const std::vector<std::string>& raw) {
    // Two plain arguments are a ".sav" file and a folder; anything else names a card.
    bool options =
        std::any_of(raw.begin(), raw.end(), [](const std::string& a) { return a.starts_with("--"); });
    if (raw.size() == 2 && !options)
        return SavArt(raw[0], raw[1]);
    Args args;
    auto source = ParseImageCommand(raw, KnownArgs{}, args);
    if (!source)
        return EXIT_UNUSABLE;
    // The image path, if one was given, has already been taken off the front, so the slot and the
    // folder are what remains.
    if (args.positional.size() != 2)
        return UsageError("art",
                          "give the image, the slot and the destination folder, or a \".sav\" file "
                          "and the destination folder");
    int32_t slot = -1;
    // The slot is parsed before the card is opened, so a mistyped number is reported without
    // loading the card.
    if (!ParseSlot(args.positional[0], slot))
        return UsageError("art", "not a slot number: " + args.positional[0]);
    if (int rc = OpenCard(*source); rc != EXIT_OK)
        return rc;
    CardDirEntry entry;
    if (!GetDirEntry(slot, entry)) {
        PrintError(NoSlotText(source->Name(), slot, GetFileCount()));
        return EXIT_FAILED;
    }
    // OnCard points into the opened card image instead of copying it, so the card must stay open
    // until WriteArt is done.
    return WriteArt(source->Name() + " slot " + std::to_string(slot), entry, SaveBytes::OnCard(entry),
                    args.positional[1]);
}
