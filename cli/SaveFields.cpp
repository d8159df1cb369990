// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/SaveFields.h"

#include "card/SaveArt.h"
#include "card/SaveDetails.h"
#include "cli/CliSupport.h"
#include "platform/Codepage.h"

namespace {
std::string PermissionsJson(uint8_t permissions) {
    std::string out = "[";
    for (auto [bit, name] : {std::pair{PERMISSION_PUBLIC, "public"}, std::pair{PERMISSION_NO_COPY, "no copy"},
                             std::pair{PERMISSION_NO_MOVE, "no move"}}) {
        if (permissions & bit)
            out += (out.size() > 1 ? ",\"" : "\"") + std::string(name) + "\"";
    }
    return out + "]";
}
}  // namespace

std::string SaveJsonFields(const CardDirEntry& entry, const std::wstring& title,
                           const std::wstring& comment) {
    SaveArtLayout layout = SaveArtLayout::FromEntry(entry);
    int frames = layout.hasImage ? layout.PictureFrames() : 0;
    std::string bannerFormat = layout.HasBanner() ? BannerFormatName(layout.bannerFormat) : "none";
    return "\"title\":" + JsonString(WideToUtf8(title)) + ",\"comment\":" + JsonString(WideToUtf8(comment)) +
           ",\"region\":" + JsonString(RegionName(RegionLetter(entry))) +
           ",\"date\":" + JsonString(IsoDate(ModificationTime(entry))) +
           ",\"permissions\":" + PermissionsJson(Permissions(entry)) +
           ",\"banner_format\":" + JsonString(bannerFormat) + ",\"icon_frames\":" + std::to_string(frames);
}
