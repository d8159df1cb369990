// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A file opened and its first bytes probed, as every reader of save files starts: its layout
// and, for a save, its entry; the file stays open for the data.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "platform/ReadOnlyFile.h"
#include "saves/SaveFormat.h"

class SaveFileProbe {
public:
    explicit SaveFileProbe(const std::filesystem::path& path);
    SaveFileProbe(const SaveFileProbe&) = delete;
    SaveFileProbe& operator=(const SaveFileProbe&) = delete;

    // A regular file whose first bytes could be read (fewer than asked for when it is short).
    bool Readable() const { return readable_; }
    // A save whose entry could be taken; false when the file cannot be read, is not a regular
    // file or is no save.
    bool IsSave() const { return entry_.has_value(); }
    // Foreign when the file cannot be read or is not a regular file.
    const SaveFileLayout& Layout() const { return layout_; }
    // The entry in file byte order; only when IsSave().
    const SaveEntry& Entry() const { return *entry_; }
    // The first bytes of the file (up to kSaveProbeBytes).
    std::span<const uint8_t> Head() const { return {head_, got_}; }
    const platform::ReadOnlyFile& File() const { return file_; }
    // As ReadOnlyFile::ReadAt.
    size_t ReadAt(uint64_t offset, std::span<uint8_t> buffer) const { return file_.ReadAt(offset, buffer); }

private:
    platform::ReadOnlyFile file_;
    uint8_t head_[kSaveProbeBytes] = {};
    size_t got_ = 0;
    bool readable_ = false;
    SaveFileLayout layout_;
    std::optional<SaveEntry> entry_;
};
