// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/ExportedSave.h"

#include <algorithm>

#include "card/CardTexts.h"
#include "cli/CliSupport.h"
#include "platform/Codepage.h"
#include "saves/SaveNode.h"

// Dolphin's name keeps the file name's bytes as they stand (Shift-JIS ones too), as a copy into
// a folder of ".gci" saves names it: read as UTF-8, they would turn into replacement characters,
// and two Japanese saves into one file name.
std::string ExportName(const CardDirEntry& e, SaveFormat format) {
    if (format == SaveFormat::Gci)
        return DolphinFileName(e.bytes);
    std::wstring name = ExtractedFileName(e);
    if (format == SaveFormat::Gcs)
        name.replace(name.size() - 4, 4, L".gcs");
    return WideToUtf8(name);
}

bool ExportWouldReplaceImage(const std::vector<CardDirEntry>& entries, const std::filesystem::path& dir,
                             SaveFormat format, const std::filesystem::path& image) {
    return std::any_of(entries.begin(), entries.end(), [&](const CardDirEntry& e) {
        return RefusedAsItsOwnSource(dir / ExportName(e, format), image, kExportedFromRole);
    });
}

bool WriteExportedSave(SaveFormat format, std::span<const uint8_t> file, std::string_view line1,
                       std::string_view line2, const std::filesystem::path& dest,
                       platform::AtomicFileBatch* batch, platform::OnExisting onExisting) {
    if (format == SaveFormat::Sav) {
        SaveNode node;
        return node.CreateSaveFile(file.data(), file.size(), dest, line1, line2, batch, onExisting);
    }
    SaveContents save;
    std::copy_n(file.begin(), dir_entry_size, save.entry.begin());
    save.data.assign(file.begin() + dir_entry_size, file.end());
    bool written = false;
    std::string error;
    if (batch) {
        std::vector<uint8_t> bytes = EncodeSave(format, save);
        platform::AtomicFile& out = batch->Add(dest, onExisting);
        written = out.IsOpen() && out.Write(bytes);
        error = out.Error();
    } else {
        written = WriteSave(format, save, dest, &error, onExisting);
    }
    if (!written)
        SaveNode::ShowCreateFailure(error);
    return written;
}
