// SPDX-License-Identifier: GPL-3.0-or-later
#include "saves/GciFolderCopy.h"

#include <string>

#include "platform/Codepage.h"
#include "platform/MessageBox.h"
#include "saves/FolderNode.h"
#include "saves/SaveDamage.h"
#include "saves/SaveFormat.h"
#include "saves/SaveMessages.h"
#include "saves/SaveNode.h"

GciCopy CopySaveIntoGciFolder(const std::filesystem::path& source, const FolderNode& folder) {
    const std::wstring sourceName = Utf8ToWide(source.filename().string());
    // Written as a ".gci", a damaged file would pass for a whole save of another size.
    if (std::string damage = SaveDamageText(source.filename().string(), DetectSaveFormat(source));
        !damage.empty()) {
        AppMessageBox(Utf8ToWide(damage), MB_OK);
        return GciCopy::Failed;
    }
    std::optional<SaveContents> save = ReadSaveContents(source);
    if (!save) {
        AppMessageBox(FillText(kReadFileFailedText, sourceName), MB_OK);
        return GciCopy::Failed;
    }
    const std::string name = DolphinFileName(save->entry);
    const std::filesystem::path dest = folder.path / name;
    std::error_code ec;
    const bool exists = std::filesystem::exists(std::filesystem::symlink_status(dest, ec));
    if (exists) {
        std::wstring question = FillText(kOverwriteFileText, Utf8ToWide(dest.string()));
        if (AppMessageBox(question, MB_YESNO | MB_DEFBUTTON2) != IDYES)
            return GciCopy::Skipped;
    }
    const uint32_t blocks = static_cast<uint32_t>((save->data.size() + 8191) / 8192);
    switch (folder.RoomFor(blocks, exists ? dest : std::filesystem::path())) {
        case FolderNode::Room::TooManyFiles:
            AppMessageBox(FillText(kTooManyFilesText, sourceName), MB_OK);
            return GciCopy::Failed;
        case FolderNode::Room::NoSpace:
            AppMessageBox(FillText(kNotEnoughSpaceText, sourceName), MB_OK);
            return GciCopy::Failed;
        case FolderNode::Room::Ok:
            break;
    }
    if (std::string error; !WriteSave(SaveFormat::Gci, *save, dest, &error)) {
        SaveNode::ShowCreateFailure(error);
        return GciCopy::Failed;
    }
    return GciCopy::Written;
}
