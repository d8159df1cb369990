// SPDX-License-Identifier: GPL-3.0-or-later
#include "saves/SaveFileHeader.h"

#include <algorithm>
#include <cstring>

#include "platform/Codepage.h"

namespace {

// Writes no NUL of its own: the field must already be zeroed, and the 55-byte cap leaves its last
// byte as the terminator.
void PutName(char (&field)[kSaveNameField], std::string_view name) {
    // An empty view may hold a null pointer, which memcpy must not be given even for 0 bytes.
    if (!name.empty())
        std::memcpy(field, name.data(), std::min(name.size(), kSaveNameMaxBytes));
}

std::wstring FieldText(const char (&field)[kSaveNameField]) {
    // The search stops at the field's end; a field without a NUL gives 56 bytes, and the cut below
    // brings single-byte text to 55 characters.
    const char* end = static_cast<const char*>(std::memchr(field, 0, kSaveNameField));
    size_t length = end ? static_cast<size_t>(end - field) : kSaveNameField;
    std::string_view bytes(field, length);
    // Plain ASCII is the same in every code page; most names are, and a scan reads thousands.
    bool ascii =
        std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    std::wstring text = ascii ? std::wstring(bytes.begin(), bytes.end()) : AnsiToWide(bytes);
    if (text.size() > kSaveNameMaxBytes)
        text.resize(kSaveNameMaxBytes);
    return text;
}

}  // namespace

SaveFileHeader SaveFileHeader::Make(std::string_view longName, std::string_view saveName) {
    SaveFileHeader header;
    // Gives the zero version bytes and the NULs after both names, so it must precede the copies.
    std::memset(&header, 0, sizeof header);
    std::memcpy(header.magic, kSaveMagic, sizeof header.magic);
    PutName(header.longName, longName);
    PutName(header.saveName, saveName);
    return header;
}

bool SaveFileHeader::HasMagic() const {
    // The magic fills its 12 bytes without a NUL, so it is compared by size, not as a string.
    return std::memcmp(magic, kSaveMagic, sizeof magic) == 0;
}

bool SaveFileHeader::IsVersion0001() const {
    return std::memcmp(version, "0001", 4) == 0;
}

void SaveFileHeader::SetVersion0001() {
    std::memcpy(version, "0001", 4);
}

std::wstring SaveFileHeader::LongName() const {
    return FieldText(longName);
}

std::wstring SaveFileHeader::SaveName() const {
    return FieldText(saveName);
}

SaveFileHeader SaveFileHeader::FromBytes(const uint8_t* bytes, size_t count) {
    SaveFileHeader header;
    std::memset(&header, 0, sizeof header);
    // Of a 100-byte head, the last 28 header bytes, all in saveName, stay zero.
    std::memcpy(&header, bytes, std::min(count, sizeof header));
    return header;
}
