// SPDX-License-Identifier: GPL-3.0-or-later
#include "saves/SaveFormat.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "card/CardLayout.h"
#include "card/CardTexts.h"
#include "card/SaveText.h"
#include "platform/AtomicFile.h"
#include "platform/Codepage.h"
#include "platform/ReadOnlyFile.h"
#include "saves/SaveFileProbe.h"

namespace {
constexpr uint64_t kBlock = sector_size;
constexpr uint64_t kEntry = dir_entry_size;

CardDirEntry FileOrder(const SaveEntry& entry) {
    CardDirEntry e;
    e.bytes = entry;
    return e;
}

SaveFileLayout SavLayout(std::span<const uint8_t> head, uint64_t size) {
    SaveFileLayout l;
    l.format = SaveFormat::Sav;
    l.entryOffset = kSaveEntryOffset;
    l.dataOffset = kSaveDataOffset;
    if (head.size() >= kSaveDataOffset)
        l.declaredBlocks = GetLE16(head.data() + kSaveEntryOffset + CardDirEntry::SECTOR_COUNT);
    l.fileBytes = size;
    l.dataBytes = size > kSaveDataOffset ? size - kSaveDataOffset : 0;
    l.heldBlocks = static_cast<uint32_t>(std::min<uint64_t>(l.dataBytes / kBlock, UINT32_MAX));
    return l;
}

bool IsGcs(std::span<const uint8_t> head) {
    return head.size() >= sizeof kGcsMagic && std::memcmp(head.data(), kGcsMagic, sizeof kGcsMagic) == 0;
}

SaveFileLayout GcsLayout(uint64_t size) {
    SaveFileLayout l;
    l.format = SaveFormat::Gcs;
    l.entryOffset = kGcsHeaderSize;
    l.dataOffset = kGcsDataOffset;
    l.entryInCardOrder = true;
    l.fileBytes = size;
    if (size < kGcsDataOffset)
        return l;
    // Some tools write a wrong block count into the entry: the size is what counts. A part of a
    // block at the end is a file cut short, which would otherwise go on as a shorter save.
    uint64_t blocks = std::min<uint64_t>((size - kGcsDataOffset) / kBlock, UINT16_MAX);
    l.declaredBlocks = l.heldBlocks = static_cast<uint32_t>(blocks);
    l.strayBytes = static_cast<uint32_t>((size - kGcsDataOffset) % kBlock);
    l.dataBytes = blocks * kBlock;
    return l;
}

bool IsGci(std::span<const uint8_t> head, uint64_t size) {
    if (head.size() < kEntry)
        return false;
    uint16_t blocks = GetBE16(head.data() + CardDirEntry::SECTOR_COUNT);
    return blocks >= 1 && size == kEntry + blocks * kBlock;
}

SaveFileLayout GciLayout(uint64_t size) {
    SaveFileLayout l;
    l.format = SaveFormat::Gci;
    l.entryOffset = 0;
    l.dataOffset = kEntry;
    l.entryInCardOrder = true;
    l.declaredBlocks = l.heldBlocks = static_cast<uint32_t>((size - kEntry) / kBlock);
    l.dataBytes = size - kEntry;
    return l;
}

bool NamedGci(const std::filesystem::path& name) {
    std::string ext = name.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == ".gci";
}

// A ".gci" of the wrong size: its entry is whole, with codes a save has, and declares blocks
// that do not fill the file exactly, cut short or followed by more bytes, or declares none at
// all. Dolphin refuses such a file as corrupt, so it is no save to take by either measure.
SaveFileLayout WrongSizeGciLayout(std::span<const uint8_t> head, uint64_t size) {
    if (head.size() < kEntry)
        return {};
    for (size_t i = 0; i < CardDirEntry::CODES_LENGTH; ++i)
        if (head[i] < 0x20 || head[i] > 0x7E)
            return {};
    const uint16_t blocks = GetBE16(head.data() + CardDirEntry::SECTOR_COUNT);
    if (blocks >= 1 && size == kEntry + blocks * kBlock)
        return {};
    SaveFileLayout l;
    l.format = SaveFormat::Gci;
    l.entryOffset = 0;
    l.dataOffset = kEntry;
    l.entryInCardOrder = true;
    l.declaredBlocks = blocks;
    l.heldBlocks = static_cast<uint32_t>(std::min<uint64_t>((size - kEntry) / kBlock, UINT32_MAX));
    l.dataBytes = size - kEntry;
    return l;
}

SaveFileLayout WithEntryChecked(SaveFileLayout layout, std::span<const uint8_t> head) {
    if (layout.IsSave() && head.size() >= layout.entryOffset + CardDirEntry::GAME_CODE + 4) {
        const uint8_t* code = head.data() + layout.entryOffset + CardDirEntry::GAME_CODE;
        layout.unusedEntry = std::all_of(code, code + 4, [](uint8_t b) { return b == 0xFF; });
    }
    return layout;
}

std::string EscapeForFileName(const std::string& name) {
    // "__" introduces an escape, so it is escaped itself, as every unsafe character is.
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        bool doubleUnderscore = c == '_' && i + 1 < name.size() && name[i + 1] == '_';
        if (doubleUnderscore) {
            out += "__5f____5f__";
            ++i;
            continue;
        }
        if (c <= 0x1F || c == 0x7F || std::strchr("\"*/:<>?\\|", c) != nullptr) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "__%02x__", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string UpToNul(const uint8_t* bytes, size_t max) {
    const char* text = reinterpret_cast<const char*>(bytes);
    return std::string(text, strnlen(text, max));
}
}  // namespace

bool SaveFileLayout::Complete() const {
    if (format == SaveFormat::Foreign)
        return false;
    // Bytes past the declared blocks would go onto the card as one more block of the save.
    return declaredBlocks >= 1 && declaredBlocks <= static_cast<uint32_t>(largest_card_data_sectors) &&
           dataBytes == declaredBlocks * kBlock && strayBytes == 0 && !unusedEntry;
}

SaveFileLayout DetectSaveFormat(std::span<const uint8_t> head, uint64_t size) {
    SaveFileLayout layout;
    if (size > kSaveHeaderSize && head.size() >= sizeof kSaveMagic &&
        std::memcmp(head.data(), kSaveMagic, sizeof kSaveMagic) == 0)
        layout = SavLayout(head, size);
    else if (IsGcs(head))
        layout = GcsLayout(size);
    else if (IsGci(head, size))
        layout = GciLayout(size);
    return WithEntryChecked(layout, head);
}

SaveFileLayout DetectSaveFormat(std::span<const uint8_t> head, uint64_t size,
                                const std::filesystem::path& name) {
    SaveFileLayout layout = DetectSaveFormat(head, size);
    if (!layout.IsSave() && NamedGci(name))
        return WithEntryChecked(WrongSizeGciLayout(head, size), head);
    return layout;
}

SaveFileLayout DetectSaveFormat(const std::filesystem::path& path) {
    return SaveFileProbe(path).Layout();
}

std::optional<SaveEntry> EntryFromHead(const SaveFileLayout& layout, std::span<const uint8_t> head) {
    if (!layout.IsSave())
        return std::nullopt;
    SaveEntry entry{};
    if (head.size() > layout.entryOffset) {
        size_t n = std::min<size_t>(kEntry, head.size() - layout.entryOffset);
        std::copy_n(head.data() + layout.entryOffset, n, entry.begin());
    }
    if (!layout.entryInCardOrder)
        return entry;
    CardDirEntry fileOrder = EntryFromCardOrder(entry.data());
    if (layout.format == SaveFormat::Gcs)
        fileOrder.SetSectorCount(static_cast<uint16_t>(layout.heldBlocks));
    return fileOrder.bytes;
}

std::optional<SaveContents> ReadSaveContents(const std::filesystem::path& path) {
    SaveFileProbe file(path);
    if (!file.IsSave() || !file.Layout().Complete())
        return std::nullopt;
    const SaveFileLayout& layout = file.Layout();
    SaveContents save;
    save.entry = file.Entry();
    save.data.resize(layout.dataBytes);
    if (file.ReadAt(layout.dataOffset, save.data) != save.data.size())
        return std::nullopt;
    if (layout.format == SaveFormat::Sav) {
        SaveFileHeader header = SaveFileHeader::FromBytes(file.Head().data(), file.Head().size());
        save.longName = UpToNul(reinterpret_cast<const uint8_t*>(header.longName), kSaveNameMaxBytes);
        save.saveName = UpToNul(reinterpret_cast<const uint8_t*>(header.saveName), kSaveNameMaxBytes);
    }
    return save;
}

std::vector<uint8_t> EncodeSave(SaveFormat format, const SaveContents& save) {
    std::vector<uint8_t> out;
    switch (format) {
        case SaveFormat::Sav: {
            SaveFileHeader header = SaveFileHeader::Make(save.longName, save.saveName);
            auto* h = reinterpret_cast<const uint8_t*>(&header);
            out.assign(h, h + sizeof header);
            out.insert(out.end(), save.entry.begin(), save.entry.end());
            break;
        }
        case SaveFormat::Gcs:
            out.assign(kGcsHeaderSize, 0);
            std::copy(std::begin(kGcsMagic), std::end(kGcsMagic), out.begin());
            [[fallthrough]];
        case SaveFormat::Gci: {
            uint8_t card[kEntry];
            EntryToCardOrder(FileOrder(save.entry), card);
            out.insert(out.end(), card, card + kEntry);
            break;
        }
        case SaveFormat::Foreign:
            return {};
    }
    out.insert(out.end(), save.data.begin(), save.data.end());
    return out;
}

bool WriteSave(SaveFormat format, const SaveContents& save, const std::filesystem::path& dest,
               std::string* error, platform::OnExisting onExisting) {
    if (format == SaveFormat::Foreign)
        return false;
    std::vector<uint8_t> bytes = EncodeSave(format, save);
    return platform::WriteFileAtomically(dest, {std::span<const uint8_t>(bytes)}, error, nullptr, onExisting);
}

const char* SaveFormatExtension(SaveFormat format) {
    switch (format) {
        case SaveFormat::Sav:
            return ".sav";
        case SaveFormat::Gci:
            return ".gci";
        case SaveFormat::Gcs:
            return ".gcs";
        case SaveFormat::Foreign:
            break;
    }
    return "";
}

std::optional<SaveFormat> SaveFormatFromName(const std::string& name) {
    for (SaveFormat f : {SaveFormat::Sav, SaveFormat::Gci, SaveFormat::Gcs}) {
        // Through a view: GCC 12 takes "+ 1" on the "" branch for an out-of-bounds read (Release).
        std::string_view extension = SaveFormatExtension(f);
        if (!extension.empty() && name == extension.substr(1))
            return f;
    }
    return std::nullopt;
}

std::optional<SaveFormat> SaveFormatOfFileName(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    if (ext.size() < 2)
        return std::nullopt;
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return SaveFormatFromName(ext.substr(1));
}

std::string DolphinFileName(const SaveEntry& entry) {
    // The codes are taken whole, NULs included; the file name up to its first NUL.
    std::string maker(reinterpret_cast<const char*>(entry.data() + CardDirEntry::MAKER_CODE), 2);
    std::string game(reinterpret_cast<const char*>(entry.data() + CardDirEntry::GAME_CODE), 4);
    std::string file = UpToNul(entry.data() + CardDirEntry::FILE_NAME, CardDirEntry::FILE_NAME_LENGTH);
    return EscapeForFileName(maker + '-' + game + '-' + file + ".gci");
}

std::pair<std::string, std::string> CommentLines(const SaveEntry& entry, std::span<const uint8_t> data) {
    constexpr size_t kLine = 32;
    uint64_t at = FileOrder(entry).CommentOffset();
    auto line = [&](uint64_t offset) -> std::string {
        if (offset >= data.size())
            return {};
        return UpToNul(data.data() + offset, std::min<uint64_t>(kLine, data.size() - offset));
    };
    return {line(at), line(at + kLine)};
}

namespace {
// The 64 bytes of the save's two comment lines, zero where the file holds none.
std::array<uint8_t, 64> OwnCommentBytes(const platform::ReadOnlyFile& file, const SaveFileLayout& layout,
                                        const SaveEntry& entry) {
    std::array<uint8_t, 64> lines{};
    uint64_t at = FileOrder(entry).CommentOffset();
    if (at < layout.dataBytes) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(lines.size(), layout.dataBytes - at));
        file.ReadAt(layout.dataOffset + at, std::span(lines.data(), n));
    }
    return lines;
}

// Whether a ".sav" header's name field still holds the save's own comment line, as the card
// browser's extraction stores it (filtered, at most 31 bytes) or as it stands.
bool HoldsOwnLine(const char* field, const uint8_t* line) {
    std::string stored(field, strnlen(field, kSaveNameField));
    std::string raw = UpToNul(line, 32);
    std::string filtered = raw.substr(0, 31);
    for (char& c : filtered) c = static_cast<char>(FilterCommentByte(static_cast<uint8_t>(c)));
    return stored == raw || stored == filtered;
}
}  // namespace

SaveNames ReadSaveFileNames(const platform::ReadOnlyFile& file, const SaveFileLayout& layout,
                            std::span<const uint8_t> head) {
    std::optional<SaveEntry> entry;
    if (layout.IsSave() && head.size() >= layout.entryOffset + kEntry)
        entry = EntryFromHead(layout, head);
    // The texts are in the code page of the save's region; ANSI when it names none.
    Codepage codepage = entry ? SaveCodepage(FileOrder(*entry), Codepage::Ansi) : Codepage::Ansi;
    if (layout.format == SaveFormat::Sav || !layout.IsSave()) {
        SaveFileHeader header = SaveFileHeader::FromBytes(head.data(), head.size());
        SaveNames names{header.LongName(), header.SaveName()};
        // A header that holds the save's own lines shows them as the card does; one the user
        // typed is in the save's code page too, as the description editing writes it.
        if (entry && codepage != Codepage::Ansi) {
            std::array<uint8_t, 64> lines = OwnCommentBytes(file, layout, *entry);
            SaveComments own = DecodeCommentBytes(lines.data(), codepage);
            auto typed = [codepage](const char* field) {
                return SaveTextToWide(reinterpret_cast<const uint8_t*>(field), kSaveNameField, codepage)
                    .substr(0, kSaveNameMaxBytes);
            };
            names.longName = HoldsOwnLine(header.longName, lines.data())
                                 ? own.line1.substr(0, kSaveNameMaxBytes)
                                 : typed(header.longName);
            names.saveName = HoldsOwnLine(header.saveName, lines.data() + 32)
                                 ? own.line2.substr(0, kSaveNameMaxBytes)
                                 : typed(header.saveName);
        }
        return names;
    }
    // Read as the card reads them, so that a save shows the same lines on the PC and on the card.
    std::array<uint8_t, 64> lines = OwnCommentBytes(file, layout, *entry);
    SaveComments own = DecodeCommentBytes(lines.data(), codepage);
    return {own.line1, own.line2};
}
