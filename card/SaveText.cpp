// SPDX-License-Identifier: GPL-3.0-or-later
#include "card/SaveText.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "card/CardTexts.h"

namespace {
// The 64 bytes of both lines at the entry's comment offset; NUL past the end of the data.
void ReadCommentBytes(const CardDirEntry& entry, const SaveBytes& data, uint8_t* both) {
    // The buffer is cleared first so that whatever the read below does not fill counts as NUL and
    // ends a line.
    std::memset(both, 0, 2 * comment_line_size);
    uint32_t at = entry.CommentOffset();
    // An offset at or past the end leaves both lines empty. Otherwise the length is trimmed to
    // what is there, because Read copies nothing when asked for too much: with 40 bytes left, 40
    // are copied and the last 24 stay NUL.
    if (at < data.Size())
        data.Read(at, std::min<uint32_t>(2 * comment_line_size, data.Size() - at), both);
}
}  // namespace

Codepage CardCodepage(uint16_t cardEncoding) {
    return cardEncoding == 1 ? Codepage::ShiftJis : Codepage::Ansi;
}

Codepage SaveCodepage(const uint8_t* gameCode, Codepage cardDefault) {
    char region = static_cast<char>(gameCode[3]);
    if (region == 'J')
        return Codepage::ShiftJis;
    // A letter listed in neither test, such as 'K', falls through to the card's code page.
    if (std::string_view("EPDFSIUXY").find(region) != std::string_view::npos && region != '\0')
        return Codepage::Ansi;
    return cardDefault;
}

Codepage SaveCodepage(const CardDirEntry& entry, Codepage cardDefault) {
    return SaveCodepage(&entry.bytes[CardDirEntry::GAME_CODE], cardDefault);
}

std::wstring SaveTextToWide(const uint8_t* bytes, size_t max, Codepage codepage) {
    // The scan is bounded by max, so the text needs no NUL of its own.
    size_t n = strnlen(reinterpret_cast<const char*>(bytes), max);
    std::wstring out(n, L'\0');
    // Plain ASCII, the usual case, reads the same in both code pages but for two Shift-JIS
    // characters (0x5C yen, 0x7E overline), which ICU maps to ASCII anyway: no converter needed.
    for (size_t i = 0; i < n; ++i) {
        // The first byte above ASCII sends the whole text to the converter, not just the rest, and
        // drops the characters copied so far. The second byte of a Shift-JIS pair can itself lie
        // below 0x80, so the bytes cannot be judged one at a time from here on.
        if (bytes[i] >= 0x80)
            return BytesToWide(std::string_view(reinterpret_cast<const char*>(bytes), n), codepage);
        out[i] = static_cast<wchar_t>(bytes[i]);
    }
    return out;
}

SaveComments DecodeCommentBytes(const uint8_t* lines, Codepage codepage) {
    uint8_t both[2 * comment_line_size];
    // The filter works on a copy, which leaves the caller's bytes as they are.
    for (size_t i = 0; i < sizeof both; ++i) both[i] = CommentByteIn(lines[i], codepage);
    auto line = [&](const uint8_t* bytes) {
        size_t max = comment_line_size;
        // The search covers the filtered bytes of this line only, so a NUL in the second line does
        // not count as the end of the first.
        if (codepage == Codepage::Ansi && !std::memchr(bytes, 0, comment_line_size))
            max = comment_line_size - 1;
        return SaveTextToWide(bytes, max, codepage);
    };
    return {line(both), line(both + comment_line_size)};
}

uint8_t CommentByteIn(uint8_t b, Codepage codepage) {
    if (codepage == Codepage::Ansi)
        return FilterCommentByte(b);
    // NUL must pass unchanged because it ends the line; a line feed, 0x0A, becomes a space.
    return b != 0 && (b < 0x20 || b == 0x7F) ? 0x20 : b;
}

std::pair<std::string, std::string> HeaderCommentLines(const uint8_t* lines, Codepage codepage) {
    auto line = [&](const uint8_t* bytes) {
        std::string text;
        // The end of the line is looked for in the raw bytes, before the filter, whereas
        // DecodeCommentBytes looks for it after.
        for (size_t i = 0; i < comment_line_size && bytes[i] != 0; ++i)
            text += static_cast<char>(CommentByteIn(bytes[i], codepage));
        // One character is added for each byte, so a full 32 means that no NUL was found.
        if (codepage == Codepage::Ansi && text.size() == comment_line_size)
            text.pop_back();
        return text;
    };
    return {line(lines), line(lines + comment_line_size)};
}

std::pair<std::string, std::string> HeaderCommentLines(const CardDirEntry& entry, const SaveBytes& data,
                                                       Codepage codepage) {
    uint8_t both[2 * comment_line_size];
    ReadCommentBytes(entry, data, both);
    return HeaderCommentLines(both, codepage);
}

SaveComments DecodeComments(const CardDirEntry& entry, const SaveBytes& data, Codepage codepage) {
    uint8_t both[2 * comment_line_size];
    ReadCommentBytes(entry, data, both);
    return DecodeCommentBytes(both, codepage);
}
