// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The descriptive texts of a ".sav" file at the byte level: the header's two names and, in a save
// made by conversion, the two comment lines at the start of its data and the entry's file name.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "card/CardLayout.h"
#include "platform/Codepage.h"
#include "saves/SaveFileHeader.h"

inline constexpr size_t kLongNameOffset = 16;
inline constexpr size_t kSaveNameOffset = 72;
inline constexpr size_t kEntryFileNameOffset = kSaveEntryOffset + CardDirEntry::FILE_NAME;
inline constexpr size_t kFirstCommentOffset = 192;
inline constexpr size_t kSecondCommentOffset = 224;
inline constexpr size_t kCommentField = 32;
// A converted save's file must reach past its second comment line.
inline constexpr size_t kConvertedMinFileSize = 256;

// Saves made by conversion carry game code "D3GC" and maker code "69" in their entry.
bool IsConvertedEntry(const SaveEntry& entry);

// The field's bytes up to the first NUL or its end, from the code page (ANSI unless told), at
// most maxChars characters (no limit with npos). A field reaching past the end of bytes reads
// what is there.
std::wstring ReadTextField(std::span<const uint8_t> bytes, size_t offset, size_t fieldSize,
                           size_t maxChars = std::wstring::npos, Codepage codepage = Codepage::Ansi);

// The longest prefix of whole characters of text whose form in the code page fits in maxBytes.
std::string AnsiPrefix(std::wstring_view text, size_t maxBytes, Codepage codepage = Codepage::Ansi);

// The characters of text, each once, that the code page has no bytes for (they would be
// written as "?"); empty when all of it can be stored.
std::wstring UnstorableCharacters(std::wstring_view text, Codepage codepage);

// Zero-fills the field, then puts text in, cut so that at least one NUL stays inside the field.
void WriteTextField(std::span<uint8_t> bytes, size_t offset, size_t fieldSize, std::wstring_view text);

// Puts text (at most fieldSize - 1 bytes in the code page) and one NUL at offset; the field's
// later bytes keep their values.
void WriteTextKeepTail(std::span<uint8_t> bytes, size_t offset, size_t fieldSize, std::wstring_view text,
                       Codepage codepage = Codepage::Ansi);

// The four texts of a converted save.
struct ConvertedDescription {
    std::wstring gameCubeName;
    std::wstring secondLine;
    std::wstring longName;
    std::wstring saveName;
};

// From a file of at least kConvertedMinFileSize bytes.
ConvertedDescription ReadConvertedDescription(std::span<const uint8_t> bytes);
// The GameCube name goes to the first comment line and to the entry's file name.
void WriteConvertedDescription(std::span<uint8_t> bytes, const ConvertedDescription& description);

// The whole file, or none when it cannot be opened or read.
std::optional<std::vector<uint8_t>> ReadWholeFile(const std::filesystem::path& path);
enum class WriteBack { Written, ChangedMeanwhile, Failed };
// Replaces the file with bytes through a temporary file and a rename, when it still holds
// original, the content the edit began from: another program may have put a newer save there
// while the dialog was open. Failed sets error ("NAME: system text"); the old file is then
// untouched.
WriteBack ReplaceUnchangedFile(const std::filesystem::path& path, std::span<const uint8_t> original,
                               std::span<const uint8_t> bytes, std::string& error);
