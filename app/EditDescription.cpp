// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/EditDescription.h"

#include "app/CDescriptionDlg2.h"
#include "app/CSaveDescriptionDlg.h"
#include "platform/MessageBox.h"
#include "saves/SaveDescription.h"
#include "saves/SaveNode.h"

void EditDescription(SaveNode& save, QWidget* parent) {
    const SaveEntry* entry = save.GetEntry();
    if (entry && IsConvertedEntry(*entry)) {
        EditConvertedDescription(save, parent);
        return;
    }
    if (save.path.empty())
        return;
    std::optional<std::vector<uint8_t>> bytes = ReadWholeFile(save.path);
    // A file without a whole header is no save; nothing of it is rewritten.
    if (!bytes || bytes->size() < kSaveHeaderSize)
        return;

    CSaveDescriptionDlg dialog(parent);
    dialog.saveName = QString::fromStdWString(ReadTextField(*bytes, kSaveNameOffset, kSaveNameField));
    dialog.DoModal();

    std::wstring name = dialog.saveName.toStdWString();
    if (name.size() > kSaveNameMaxBytes)
        name.resize(kSaveNameMaxBytes);
    save.saveName = name;
    WriteTextKeepTail(*bytes, kSaveNameOffset, kSaveNameField, name);
    ReplaceFileContents(save.path, *bytes);
}

void EditConvertedDescription(SaveNode& save, QWidget* parent) {
    if (save.path.empty())
        return;
    std::optional<std::vector<uint8_t>> bytes = ReadWholeFile(save.path);
    if (!bytes)
        return;
    if (bytes->size() < kConvertedMinFileSize) {
        AppMessageBox(L"The file appears to have been corrupted, cannot change the description", MB_OK);
        return;
    }

    ConvertedDescription description = ReadConvertedDescription(*bytes);
    CDescriptionDlg2 dialog(parent);
    dialog.gameCubeName = QString::fromStdWString(description.gameCubeName);
    dialog.secondLine = QString::fromStdWString(description.secondLine);
    dialog.longName = QString::fromStdWString(description.longName);
    dialog.saveName = QString::fromStdWString(description.saveName);
    dialog.DoModal();

    description = {dialog.gameCubeName.toStdWString(), dialog.secondLine.toStdWString(),
                   dialog.longName.toStdWString(), dialog.saveName.toStdWString()};
    WriteConvertedDescription(*bytes, description);
    save.longName = description.longName;
    save.saveName = description.saveName;
    if (!ReplaceFileContents(save.path, *bytes))
        AppMessageBox(L"Error- could not write changes back to the file", MB_OK);
}
