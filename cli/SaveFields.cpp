// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/SaveFields.h"

#include "card/SaveArt.h"
#include "card/SaveDetails.h"
#include "cli/CliSupport.h"
#include "platform/Codepage.h"

namespace {
// Writes the part of a JSON object that describes one save onto the end of a string.
// SaveJsonFields converts its two texts to UTF-8 and hands over to AppendSaveJsonFields, which
// takes the rest from the directory entry. The braces, and a comma towards other fields, are left
// to the caller.
void AppendPermissions(std::string& out, uint8_t permissions) {
    out += '[';
    bool first = true;
    for (auto [bit, name] : {std::pair{PERMISSION_PUBLIC, "public"}, std::pair{PERMISSION_NO_COPY, "no copy"},
                             std::pair{PERMISSION_NO_MOVE, "no move"}}) {
        if (!(permissions & bit))
            continue;
        // The comma goes before each name but the first: public and no move give ["public","no
        // move"], and no known bit gives [].
        out += first ? "\"" : ",\"";
        out += name;
        out += '"';
        first = false;
    }
    out += ']';
}
}  // namespace

void AppendSaveJsonFields(std::string& out, const CardDirEntry& entry, std::string_view titleUtf8,
                          std::string_view commentUtf8) {
    SaveArtLayout layout = SaveArtLayout::FromEntry(entry);
    // Frames are counted just when there is an image, so the field is still written, as 0, without
    // one.
    int frames = layout.hasImage ? layout.PictureFrames() : 0;
    const char* bannerFormat = layout.HasBanner() ? BannerFormatName(layout.bannerFormat) : "none";
    out += "\"title\":";
    AppendJsonString(out, titleUtf8);
    out += ",\"comment\":";
    AppendJsonString(out, commentUtf8);
    out += ",\"region\":";
    AppendJsonString(out, RegionName(RegionLetter(entry)));
    out += ",\"date\":";
    AppendJsonString(out, IsoDate(ModificationTime(entry)));
    out += ",\"permissions\":";
    AppendPermissions(out, Permissions(entry));
    out += ",\"banner_format\":";
    AppendJsonString(out, bannerFormat);
    out += ",\"icon_frames\":";
    out += std::to_string(frames);
}

std::string SaveJsonFields(const CardDirEntry& entry, const std::wstring& title,
                           const std::wstring& comment) {
    std::string out;
    AppendSaveJsonFields(out, entry, WideToUtf8(title), WideToUtf8(comment));
    return out;
}
