// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/EditDescription.h"

#include "app/CDescriptionDlg2.h"
#include "app/CSaveDescriptionDlg.h"
#include "card/SaveText.h"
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

    // The name in the save's own code page, as the PC browser shows it: for a Japanese save the
    // header may hold its own comment line, filtered, which the browser reads from the data.
    const Codepage codepage = entry ? SaveCodepage(entry->data(), Codepage::Ansi) : Codepage::Ansi;
    std::wstring shown = ReadTextField(*bytes, kSaveNameOffset, kSaveNameField);
    if (std::wstring longName, listed;
        codepage != Codepage::Ansi && ReadSaveNames(save.path, longName, listed))
        shown = listed;
    CSaveDescriptionDlg dialog(parent);
    dialog.saveName = QString::fromStdWString(shown);
    dialog.codepage = codepage;
    dialog.DoModal();

    std::wstring name = dialog.saveName.toStdWString();
    if (name.size() > kSaveNameMaxBytes)
        name.resize(kSaveNameMaxBytes);
    save.saveName = name;
    WriteTextKeepTail(*bytes, kSaveNameOffset, kSaveNameField, name, codepage);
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
