// SPDX-License-Identifier: GPL-3.0-or-later
#include "saves/SaveDescription.h"

#include <algorithm>
#include <cstring>

#include "platform/AtomicFile.h"
#include "platform/Codepage.h"
#include "platform/ReadOnlyFile.h"
#include "saves/SaveConversion.h"

// Reads and rewrites the fixed-size text fields of a save file held in memory, and moves such a
// file between disk and memory. ReadTextField decodes a field's bytes to wide text; the writers go
// back through AnsiPrefix, which cuts the text to whole characters that leave room for a NUL.
// Offsets are checked against the buffer, so a short one is read or written only as far as it
// reaches. ReplaceUnchangedFile compares the disk with the bytes an edit began from, so the caller
// must keep an unedited copy of them.
bool IsConvertedEntry(const SaveEntry& entry) {
    return std::memcmp(entry.data() + CardDirEntry::GAME_CODE, kConvertedCodes, CardDirEntry::CODES_LENGTH) ==
           0;
}

std::wstring ReadTextField(std::span<const uint8_t> bytes, size_t offset, size_t fieldSize, size_t maxChars,
                           Codepage codepage) {
    // Must come before the subtraction below, which is unsigned and would wrap to a huge length. A
    // 32-byte field at 224 in a 240-byte buffer yields 16 bytes.
    if (offset >= bytes.size())
        return {};
    size_t available = std::min(fieldSize, bytes.size() - offset);
    const char* start = reinterpret_cast<const char*>(bytes.data() + offset);
    // Without a NUL, find returns the end, so a field filled to its last byte is taken whole.
    size_t length = std::find(start, start + available, '\0') - start;
    std::wstring text = BytesToWide(std::string_view(start, length), codepage);
    // The limit counts decoded characters, which can be fewer than the bytes they came from.
    if (text.size() > maxChars)
        text.resize(maxChars);
    return text;
}

std::string AnsiPrefix(std::wstring_view text, size_t maxBytes, Codepage codepage) {
    std::string out;
    for (wchar_t c : text) {
        // Encoding one character at a time keeps a multi-byte one from being split: with 30 of 31
        // bytes used, a two-byte character ends the text, and nothing after it is pulled forward.
        std::string one = WideToBytes(std::wstring_view(&c, 1), codepage);
        if (out.size() + one.size() > maxBytes)
            break;
        out += one;
    }
    return out;
}

std::wstring UnstorableCharacters(std::wstring_view text, Codepage codepage) {
    std::wstring out;
    for (wchar_t c : text) {
        const std::wstring_view one(&c, 1);
        // A character is storable when it survives the trip to bytes and back. A real "?" does;
        // one replaced by "?" comes back different.
        if (out.find(c) == std::wstring::npos && BytesToWide(WideToBytes(one, codepage), codepage) != one)
            out += c;
    }
    return out;
}

namespace {
// The field clipped to the buffer, so a short buffer is never written past its end.
std::span<uint8_t> FieldOf(std::span<uint8_t> bytes, size_t offset, size_t fieldSize) {
    if (offset >= bytes.size())
        return {};
    return bytes.subspan(offset, std::min(fieldSize, bytes.size() - offset));
}
}  // namespace

void WriteTextField(std::span<uint8_t> bytes, size_t offset, size_t fieldSize, std::wstring_view text) {
    std::span<uint8_t> field = FieldOf(bytes, offset, fieldSize);
    if (field.empty())
        return;
    std::fill(field.begin(), field.end(), 0);
    // The size is at least 1 here, so the subtraction cannot wrap, and the byte held back stays
    // the NUL that the fill put there.
    std::string ansi = AnsiPrefix(text, field.size() - 1);
    std::copy(ansi.begin(), ansi.end(), field.begin());
}

void WriteTextKeepTail(std::span<uint8_t> bytes, size_t offset, size_t fieldSize, std::wstring_view text,
                       Codepage codepage) {
    std::span<uint8_t> field = FieldOf(bytes, offset, fieldSize);
    if (field.empty())
        return;
    std::string ansi = AnsiPrefix(text, field.size() - 1, codepage);
    std::copy(ansi.begin(), ansi.end(), field.begin());
    // In range, because the prefix is at most one byte shorter than the field.
    field[ansi.size()] = 0;
}

ConvertedDescription ReadConvertedDescription(std::span<const uint8_t> bytes) {
    // The order must follow the members of ConvertedDescription, since all four are strings and a
    // swap would still compile.
    return {
        ReadTextField(bytes, kFirstCommentOffset, kCommentField, kCommentField - 1),
        ReadTextField(bytes, kSecondCommentOffset, kCommentField, kCommentField - 1),
        ReadTextField(bytes, kLongNameOffset, kSaveNameField, kSaveNameMaxBytes),
        ReadTextField(bytes, kSaveNameOffset, kSaveNameField, kSaveNameMaxBytes),
    };
}

void WriteConvertedDescription(std::span<uint8_t> bytes, const ConvertedDescription& description) {
    WriteTextField(bytes, kLongNameOffset, kSaveNameField, description.longName);
    WriteTextField(bytes, kSaveNameOffset, kSaveNameField, description.saveName);
    WriteTextField(bytes, kFirstCommentOffset, kCommentField, description.gameCubeName);
    WriteTextField(bytes, kEntryFileNameOffset, kCommentField, description.gameCubeName);
    WriteTextField(bytes, kSecondCommentOffset, kCommentField, description.secondLine);
}

std::optional<std::vector<uint8_t>> ReadWholeFile(const std::filesystem::path& path) {
    platform::ReadOnlyFile file(path);
    if (!file.IsOpen())
        return std::nullopt;
    int64_t size = file.Size();
    if (size < 0)
        return std::nullopt;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    // A short read gives none, so a partial file is never edited or compared as if it were whole.
    if (file.ReadAt(0, bytes) != bytes.size())
        return std::nullopt;
    return bytes;
}

WriteBack ReplaceUnchangedFile(const std::filesystem::path& path, std::span<const uint8_t> original,
                               std::span<const uint8_t> bytes, std::string& error) {
    std::optional<std::vector<uint8_t>> now = ReadWholeFile(path);
    // This form of equal also compares the lengths. A file that is gone or unreadable counts as
    // changed too, and error is then left as it was.
    if (!now || !std::equal(now->begin(), now->end(), original.begin(), original.end()))
        return WriteBack::ChangedMeanwhile;
    return platform::WriteFileAtomically(path, {bytes}, &error) ? WriteBack::Written : WriteBack::Failed;
}
