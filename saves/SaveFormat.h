// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The save-file formats a save travels in, recognised by their content: ".sav" (our own),
// ".gci" (the entry in card byte order, then the blocks) and ".gcs" (a 0x110-byte header
// beginning "GCSAVE", the entry, the blocks). Reads any of them into one entry and its data,
// and writes each of them.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/AtomicFile.h"
#include "saves/SaveFileHeader.h"

enum class SaveFormat { Sav, Gci, Gcs, Foreign };

inline constexpr size_t kGcsHeaderSize = 0x110;
inline constexpr size_t kGcsDataOffset = kGcsHeaderSize + 64;
inline constexpr char kGcsMagic[6] = {'G', 'C', 'S', 'A', 'V', 'E'};
// Enough of a file's start to recognise it.
inline constexpr size_t kSaveProbeBytes = kGcsDataOffset;

// Where a save file's parts lie.
struct SaveFileLayout {
    SaveFormat format = SaveFormat::Foreign;
    uint64_t entryOffset = 0;
    uint64_t dataOffset = 0;
    // The entry as stored is in card byte order (".gci", ".gcs"), not in file byte order.
    bool entryInCardOrder = false;
    // The blocks the entry declares and the whole blocks the file holds after its entry; for a
    // ".gcs" both are taken from its size.
    uint32_t declaredBlocks = 0;
    uint32_t heldBlocks = 0;
    // A ".gcs": the bytes after its last whole block. Its blocks are counted from its size, so
    // a file cut short shows only here.
    uint32_t strayBytes = 0;
    // Bytes of data after the entry: for a ".sav" and a ".gci" whatever the file holds, for a
    // ".gcs" heldBlocks whole blocks.
    uint64_t dataBytes = 0;
    // A ".sav" or a ".gcs": the file's size, less than dataOffset when it is cut inside its header
    // or entry.
    uint64_t fileBytes = 0;
    // The entry's game code is FF FF FF FF, which marks a free entry on a card: there the save
    // would be no save and its blocks lost.
    bool unusedEntry = false;

    bool IsSave() const { return format != SaveFormat::Foreign; }
    // The file holds exactly the blocks its entry declares, from 1 to what the largest card
    // holds, and its entry is one a card counts as used; a ".gcs" holds whole blocks only.
    bool Complete() const;
};

// Recognises a file from its first bytes (up to kSaveProbeBytes; fewer when the file is
// shorter) and its size. ".sav": more than 128 bytes beginning with its magic. ".gcs": beginning
// with "GCSAVE" (one too short for its 0x150 bytes of header and entry is cut short, damaged,
// never a foreign file to convert). ".gci": exactly 64 + 8192 x the entry's block count (at least
// 1) bytes. Anything else is foreign.
SaveFileLayout DetectSaveFormat(std::span<const uint8_t> head, uint64_t size);
// As above for a file of the given name: one named ".gci" (in any case) whose entry has printable
// codes and declares blocks the file does not hold exactly (cut short, or with bytes beyond them)
// is a damaged ".gci", never a foreign file to convert.
SaveFileLayout DetectSaveFormat(std::span<const uint8_t> head, uint64_t size,
                                const std::filesystem::path& name);
// The same for a file on disk; foreign when it cannot be read or is not a regular file.
SaveFileLayout DetectSaveFormat(const std::filesystem::path& path);

// One save, whatever file it came in.
struct SaveContents {
    SaveEntry entry{};  // file byte order
    std::vector<uint8_t> data;
    // The ".sav" header's two texts (ANSI); empty for the other formats, which have none.
    std::string longName;
    std::string saveName;
};

// Reads the whole save; none when the file is not a save, is damaged (SaveDamageText) or cannot
// be read whole. A ".gcs" entry's block count is set to the blocks the file holds.
std::optional<SaveContents> ReadSaveContents(const std::filesystem::path& path);
// The save's entry in file byte order from the first bytes of its file; none for a foreign file.
std::optional<SaveEntry> EntryFromHead(const SaveFileLayout& layout, std::span<const uint8_t> head);

// The bytes of the save in the given format (not Foreign).
std::vector<uint8_t> EncodeSave(SaveFormat format, const SaveContents& save);
// Writes them to dest atomically; false, with dest as it was and the reason in error ("NAME:
// No space left on device"), on failure. onExisting: see platform::AtomicFile.
bool WriteSave(SaveFormat format, const SaveContents& save, const std::filesystem::path& dest,
               std::string* error = nullptr, platform::OnExisting onExisting = platform::OnExisting::Replace);

// ".sav", ".gci", ".gcs"; empty for Foreign.
const char* SaveFormatExtension(SaveFormat format);
// "sav", "gci", "gcs" to a format; none for another text.
std::optional<SaveFormat> SaveFormatFromName(const std::string& name);
// The format a file's name ends in: ".sav", ".gci" or ".gcs" in any case; none for another.
std::optional<SaveFormat> SaveFormatOfFileName(const std::filesystem::path& path);

// The name Dolphin gives the save in its card folders: maker code, game code and file name
// joined by hyphens, ".gci", with the characters unsafe in file names escaped as "__xx__".
std::string DolphinFileName(const SaveEntry& entry);

namespace platform {
class ReadOnlyFile;
}

// A save's two names as the PC database shows them: a ".sav" header's two texts; for ".gci" and
// ".gcs", which hold no such texts, its two comment lines, as the card browser names a save.
struct SaveNames {
    std::wstring longName;
    std::wstring saveName;
};
// Reads them from the open file whose first bytes are head (the comment lines take one read).
SaveNames ReadSaveFileNames(const platform::ReadOnlyFile& file, const SaveFileLayout& layout,
                            std::span<const uint8_t> head);

// The two comment lines a save's data holds at its entry's comment offset (ANSI, up to the
// first NUL, at most 32 bytes each); empty lines where the data ends first.
std::pair<std::string, std::string> CommentLines(const SaveEntry& entry, std::span<const uint8_t> data);
