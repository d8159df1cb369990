// SPDX-License-Identifier: GPL-3.0-or-later
#include "saves/GciFolderCopy.h"

#include <string>

#include "platform/Codepage.h"
#include "platform/MessageBox.h"
#include "saves/SaveDamage.h"
#include "saves/SaveMessages.h"
#include "saves/SaveNode.h"

std::optional<SaveContents> ReadSaveForGciFolder(const std::filesystem::path& source) {
    // Damage is looked for before the contents are read, so a damaged file gets its own message
    // and not the general read failure; an empty text lets the copy go on.
    if (std::string damage = SaveDamageText(source.filename().string(), DetectSaveFormat(source));
        !damage.empty()) {
        AppMessageBox(Utf8ToWide(damage), MB_OK);
        return std::nullopt;
    }
    std::optional<SaveContents> save = ReadSaveContents(source);
    if (!save)
        AppMessageBox(FillText(kReadFileFailedText, Utf8ToWide(source.filename().string())), MB_OK);
    // Empty after a failed read, whose message has been shown by now, so a caller needs none of
    // its own.
    return save;
}

bool WriteSaveIntoGciFolder(const SaveContents& save, const std::filesystem::path& dest) {
    if (std::string error; !WriteSave(SaveFormat::Gci, save, dest, &error)) {
        SaveNode::ShowCreateFailure(error);
        return false;
    }
    return true;
}
