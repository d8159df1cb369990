// SPDX-License-Identifier: GPL-3.0-or-later
#include "card/CardTexts.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "card/CardCopies.h"
#include "card/CardImage.h"
#include "card/SaveText.h"
#include "platform/Codepage.h"

using namespace card_copies;

uint8_t FilterCommentByte(uint8_t b) {
    if (b == 0x00)
        return 0x00;
    if (b < 0x20 || b == 0x7F || b == 0x99 || b == 0xFF)
        return 0x20;
    if (b >= 0x80 && b <= 0x9F)
        return 0x21;
    return b;
}

namespace {
// The comment filter without a table, so that the compiler can do many bytes at once.
void FilterRun(const uint8_t* from, uint8_t* to, size_t n) {
    for (size_t k = 0; k < n; ++k) {
        uint8_t b = from[k];
        bool space = static_cast<uint8_t>(b - 1) < 0x1F || b == 0x7F || b == 0x99 || b == 0xFF;
        bool bang = static_cast<uint8_t>(b - 0x80) < 0x20 && b != 0x99;
        to[k] = space ? 0x20 : bang ? 0x21 : b;
    }
}

// n filtered bytes of a file from byte start on, along its chain; zero past the file's end.
void ReadFiltered(const CardDirEntry& e, uint32_t start, uint8_t* output, size_t n) {
    std::memset(output, 0, n);
    uint32_t fileBytes = static_cast<uint32_t>(std::max<uint16_t>(e.SectorCount(), 1)) * sector_size;
    if (start >= fileBytes)
        return;
    n = std::min<size_t>(n, fileBytes - start);
    FileLocation at = LocateOffset(e, start);
    const uint8_t* image = CurrentCard().Bytes();
    for (size_t i = 0; i < n && IsDataSector(at.sector);) {
        // As much as this sector holds, then on along the chain.
        size_t run = std::min<size_t>(n - i, sector_size - at.offset);
        const uint8_t* from = image + static_cast<size_t>(at.sector) * sector_size + at.offset;
        FilterRun(from, output + i, run);
        i += run;
        at.sector = GetLink(at.sector);
        at.offset = 0;
    }
}

bool CutLine(uint8_t* line) {
    if (std::memchr(line, 0, comment_line_size))
        return false;
    line[comment_line_size - 1] = 0;
    return true;
}
}  // namespace

int32_t GetComment(int32_t slot, int32_t line, uint8_t* output) {
    std::memset(output, 0, comment_line_size);
    if (!ValidSlot(slot))
        return 0;
    const CardDirEntry& e = ParsedEntry(slot);
    ReadFiltered(e, e.CommentOffset() + (line == 0 ? 0u : uint32_t{comment_line_size}), output,
                 comment_line_size);
    return 1;
}

int32_t GetComments(int32_t slot, uint8_t* line1, uint8_t* line2) {
    uint8_t both[2 * comment_line_size];
    if (!ValidSlot(slot)) {
        std::memset(line1, 0, comment_line_size);
        std::memset(line2, 0, comment_line_size);
        return 0;
    }
    const CardDirEntry& e = ParsedEntry(slot);
    ReadFiltered(e, e.CommentOffset(), both, sizeof both);
    std::memcpy(line1, both, comment_line_size);
    std::memcpy(line2, both + comment_line_size, comment_line_size);
    CutLine(line1);
    CutLine(line2);
    return 1;
}

std::wstring EntryLabel(const CardDirEntry& entry) {
    const std::wstring name = CardTextToWide(entry.FileName(), CardDirEntry::FILE_NAME_LENGTH);
    return name.empty() ? CardTextToWide(entry.GameCode(), CardDirEntry::CODES_LENGTH) : name;
}

std::wstring CardTextToWide(const uint8_t* bytes, size_t max) {
    size_t n = strnlen(reinterpret_cast<const char*>(bytes), max);
    // Plain ASCII, the usual case, is the same in the ANSI code page: no converter needed.
    std::wstring out(n, L'\0');
    for (size_t i = 0; i < n; ++i) {
        if (bytes[i] >= 0x80)
            return AnsiToWide(std::string_view(reinterpret_cast<const char*>(bytes), n));
        out[i] = static_cast<wchar_t>(bytes[i]);
    }
    return out;
}

std::wstring ExtractedFileName(const CardDirEntry& entry) {
    // The name in the save's own code page; the file system gets it as UTF-8.
    std::wstring out = SaveTextToWide(entry.FileName(), CardDirEntry::FILE_NAME_LENGTH,
                                      SaveCodepage(entry, CardCodepage(CurrentCard().State().encoding)));
    for (size_t i = 0; i < CardDirEntry::CODES_LENGTH && entry.bytes[i] != 0; ++i) {
        // Widened as a signed character, as the extraction always has.
        auto c = static_cast<signed char>(entry.bytes[i]);
        out.push_back(c < 0 ? static_cast<wchar_t>(0xFF00 + static_cast<uint8_t>(c))
                            : static_cast<wchar_t>(c));
    }
    out += L".sav";
    // Control characters (DEL and the C1 range too) would reach the file system raw.
    for (wchar_t& c : out) {
        const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
        if (control || std::wstring_view(L"\\/:*?<>|").find(c) != std::wstring_view::npos)
            c = L'_';
    }
    return out;
}
