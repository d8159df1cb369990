// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/EditDescription.h"

#include "app/CDescriptionDlg2.h"
#include "app/CSaveDescriptionDlg.h"
#include "card/SaveText.h"
#include "platform/AtomicFile.h"
#include "platform/Codepage.h"
#include "platform/FileIdentity.h"
#include "platform/MessageBox.h"
#include "saves/SaveDescription.h"
#include "saves/SaveNode.h"

namespace {
// A file the user protected is refused before the dialog opens: nothing typed could be kept.
bool RefusedAsUnwritable(const std::filesystem::path& path) {
    const std::string why = platform::WhyNotWritable(path);
    if (why.empty())
        return false;
    AppMessageBox(
        L"Nothing can be written to the file " + Utf8ToWide(why) + L". Its description stays as it is.",
        MB_OK);
    return true;
}

// The edited copy goes back over the file only while that still holds what was read: a dialog may
// stay open for long, and the copy must never take the place of a newer save. False after a
// message.
bool WriteBackEdited(SaveNode& save, std::span<const uint8_t> original, std::span<const uint8_t> edited) {
    const std::filesystem::path path = save.path;
    std::string error;
    switch (ReplaceUnchangedFile(path, original, edited, error)) {
        case WriteBack::Written:
            // The file written is the one listed now, for a delete before the folder is listed again.
            if (save.listedFile)
                save.listedFile = platform::IdentityOf(path);
            return true;
        case WriteBack::ChangedMeanwhile:
            AppMessageBox(L"The file " + Utf8ToWide(path.string()) +
                              L" was changed or removed by another program while its description was edited. "
                              L"Nothing was written: it keeps what the other program left.",
                          MB_OK);
            return false;
        case WriteBack::Failed:
            AppMessageBox(L"Error- could not write changes back to the file\n" + Utf8ToWide(error), MB_OK);
            return false;
    }
    return false;
}
}  // namespace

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
    if (!bytes || bytes->size() < kSaveHeaderSize || RefusedAsUnwritable(save.path))
        return;
    const std::vector<uint8_t> original = *bytes;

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

    // OK took only a name that fits the field in the code page; one read from the file without its
    // end is cut to the field.
    std::wstring name = dialog.saveName.toStdWString();
    if (name.size() > kSaveNameMaxBytes)
        name.resize(kSaveNameMaxBytes);
    WriteTextKeepTail(*bytes, kSaveNameOffset, kSaveNameField, name, codepage);
    if (WriteBackEdited(save, original, *bytes))
        save.saveName = name;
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
    if (RefusedAsUnwritable(save.path))
        return;
    const std::vector<uint8_t> original = *bytes;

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
    if (WriteBackEdited(save, original, *bytes)) {
        save.longName = description.longName;
        save.saveName = description.saveName;
    }
}
