// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One save, on the card or in the PC database, and the ".sav" file operations on it.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileIdentity.h"
#include "platform/FilePath.h"
#include "saves/DbNode.h"
#include "saves/SaveConversion.h"
#include "saves/SaveFileHeader.h"
#include "saves/SaveFormat.h"

namespace platform {
class AtomicFileBatch;
}

class SaveNode : public DbNode {
public:
    SaveNode();
    explicit SaveNode(std::filesystem::path path);
    explicit SaveNode(FilePath path);

    // True when path names a save file of any format (SaveFormat.h): for a ".sav", more than 128
    // bytes starting with the magic. The flag, when given, says whether a ".sav"'s version bytes
    // are "0001" (written by conversion).
    bool IsValidSaveFile(bool* version0001 = nullptr) const;
    // How the file at path holds its save (Foreign for no save, or no path).
    SaveFileLayout Layout() const;

    // The file's entry, in file byte order, into entry (for a ".sav" bytes 128-191); nullptr
    // (entry unchanged) when the file cannot be read. Missing bytes of a short file read as zero.
    const SaveEntry* LoadEntry();
    // entry, loading it first when it is not loaded yet.
    const SaveEntry* GetEntry();

    // The bytes of entry plus data (for a ".sav" its size minus 128); 0 with no path, for a file
    // that is no save, or when the file cannot be read.
    uint32_t GetDataSize() const;
    // The entry in file byte order, then the data, into buffer. False with no path, when the file
    // cannot be read whole, or when it no longer fits in buffer (it changed since GetDataSize).
    bool ReadData(std::span<uint8_t> buffer) const;

    // Writes a new ".sav" file at dest: header, then size bytes of data (entry in file byte order
    // and the data sectors). The names are ANSI bytes, cut to 55 each; empty leaves a field zero.
    // An existing file is replaced atomically. Sets path to dest first, whatever the outcome.
    // With batch, the file is only written into it: it replaces dest when the batch commits, and
    // a failure then is shown with ShowCreateFailure. onExisting: see platform::AtomicFile.
    bool CreateSaveFile(const uint8_t* data, size_t size, const std::filesystem::path& dest,
                        std::string_view longName = {}, std::string_view saveName = {},
                        platform::AtomicFileBatch* batch = nullptr,
                        platform::OnExisting onExisting = platform::OnExisting::Replace);
    static void ShowCreateFailure(const std::string& error);

    // Wraps the whole of source, unchanged, as a new save at dest (version "0001", game code
    // "D3GC", maker "69", the conversion icon, the source's file name as title). An existing dest
    // is replaced only after the user says Yes. True when dest was written; otherwise dest is as
    // it was; error, when given, then says why and names the file (empty when the user said No).
    // Uses no state of the node.
    static bool ConvertForeignFile(const std::filesystem::path& source, const std::filesystem::path& dest,
                                   std::string* error = nullptr);

    // ReadSaveNames on path into longName and saveName.
    void LoadNames();

    const std::wstring& GetLongName() const { return longName; }
    void SetLongName(std::wstring value) { longName = std::move(value); }
    const std::wstring& GetSaveName() const { return saveName; }
    void SetSaveName(std::wstring value) { saveName = std::move(value); }
    std::filesystem::path GetPath() const { return path; }
    void SetPath(std::filesystem::path value) { path = std::move(value); }

    std::wstring longName;
    std::wstring saveName;
    // The ".sav" file; empty for a save that exists only on the card.
    FilePath path;
    SaveEntry entry{};
    // -1 for a PC save; a card save's index in the parsed directory.
    int32_t cardIndex = -1;
    // A card save's temporary ".sav", last extracted.
    std::filesystem::path extractedPath;
    bool entryLoaded = false;
    // A PC save's format and blocks, as the folder's last scan found them.
    SaveFormat fileFormat = SaveFormat::Foreign;
    uint32_t fileBlocks = 0;
    // False for a file the scan found damaged (SaveDamageText says how).
    bool fileComplete = true;
    // The file the scan found under path: a delete takes that file only, never one another
    // program has put under its name since. None for a save no scan listed.
    std::optional<platform::FileIdentity> listedFile;
};

// Reads the two header texts of the file at path. Returns false, leaving both unchanged, when the
// file cannot be opened.
bool ReadSaveNames(const std::filesystem::path& path, std::wstring& longName, std::wstring& saveName);
