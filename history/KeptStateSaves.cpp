// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/KeptStateSaves.h"

#include <algorithm>

#include "card/CardRescue.h"
#include "card/CardTexts.h"

namespace {
// Lists and reads the intact saves of a card image, leaving out the system file. KeptStateSaves
// makes the list, KeptSaveData analyses the image again to find a listed save and its bytes, and
// KeptSaveLines takes two comment lines from those bytes.
bool Offered(const RescuedSave& s) {
    return s.intact && !s.system;
}
}  // namespace

std::vector<KeptSave> KeptStateSaves(std::span<const uint8_t> image) {
    std::vector<KeptSave> out;
    for (const RescuedSave& s : AnalyseCard(image).saves)
        if (Offered(s))
            out.push_back({s.dirIndex, s.entry, static_cast<uint16_t>(s.sectors.size())});
    return out;
}

std::vector<uint8_t> KeptSaveData(std::span<const uint8_t> image, const KeptSave& save) {
    RescueReport report = AnalyseCard(image);
    auto it = std::find_if(report.saves.begin(), report.saves.end(), [&](const RescuedSave& s) {
        // A save only a damaged directory copy holds may share its index.
        return s.dirIndex == save.dirIndex && s.entry.bytes == save.entry.bytes;
    });
    if (it == report.saves.end() || !Offered(*it))
        return {};
    std::vector<uint8_t> bytes = RescuedFileBytes(image, *it);
    if (bytes.size() < dir_entry_size)
        return {};
    // The file's bytes begin with its directory entry; without it, the data starts where
    // CommentOffset counts from.
    return std::vector<uint8_t>(bytes.begin() + dir_entry_size, bytes.end());
}

std::pair<std::string, std::string> KeptSaveLines(const KeptSave& save, std::span<const uint8_t> data) {
    auto line = [&](size_t at) {
        std::string out;
        // A line ends at a zero byte, at the end of data or after comment_line_size - 1
        // characters, so an offset beyond the data gives an empty line.
        for (size_t i = 0; i + 1 < comment_line_size && at + i < data.size() && data[at + i]; ++i)
            out += static_cast<char>(FilterCommentByte(data[at + i]));
        return out;
    };
    const size_t at = save.entry.CommentOffset();
    return {line(at), line(at + comment_line_size)};
}
