// SPDX-License-Identifier: GPL-3.0-or-later
// Changing the texts of a PC save: the field rules, both dialogs and the write-back.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <cstring>

#include "AppTestSupport.h"
#include "ProgramWorld.h"
#include "app/CDescriptionDlg2.h"
#include "app/CSaveDescriptionDlg.h"
#include "app/EditDescription.h"
#include "controls/CHoverButton.h"
#include "saves/SaveDescription.h"
#include "saves/SaveNode.h"
#include "tests/support/MessageRecorder.h"

namespace {

// Runs the description dialogs on save files built as bytes in a temporary folder, then compares
// the file, the node's names and the recorded messages with what the edit should leave. A test
// writes a file, wraps it in a SaveNode, registers the dialog's answer with WhenModalShown and
// then calls EditDescription; the answer must come first because that call blocks while its modal
// dialog is open. The offsets tie builder and checks together: long name at 16 and save name at
// 72, 56 bytes each, and in converted saves 32-byte texts at 136, 192 and 224.
std::vector<uint8_t> SaveFile(const std::string& longName, const std::string& saveName, bool converted,
                              size_t size = 192 + 8192) {
    std::vector<uint8_t> bytes(size, 0x5A);
    // Zeros in the first 192 bytes end the texts copied below, which bring no NUL of their own.
    // Bytes after them keep 0x5A, so a stray write into the data shows up in a comparison.
    std::fill(bytes.begin(), bytes.begin() + std::min<size_t>(size, 192), 0);
    std::memcpy(bytes.data(), "KORALGC_SAVE", 12);
    std::memcpy(bytes.data() + 16, longName.data(), longName.size());
    // No length is checked: a 56-byte name fills 72 to 127 exactly and leaves no NUL, which one
    // test relies on, while a longer one would run into the bytes at 128.
    std::memcpy(bytes.data() + 72, saveName.data(), saveName.size());
    if (converted) {
        // A file built by this branch is edited in CDescriptionDlg2 in the tests below, one built
        // by the other branch in CSaveDescriptionDlg.
        std::memcpy(bytes.data() + 128, "D3GC69", 6);
        // Differs on purpose from the "First line" at 192, so a test can tell whether an edit
        // copied that text over this one.
        std::memcpy(bytes.data() + 136, "old-file-name", 13);
        // The two 32-byte texts end at 192 + 64 = 256. A file of 255 bytes therefore gets neither
        // of them and keeps its 0x5A filling there.
        if (size >= 256) {
            std::fill(bytes.begin() + 192, bytes.begin() + 256, 0);
            std::memcpy(bytes.data() + 192, "First line", 10);
            std::memcpy(bytes.data() + 224, "Second line", 11);
        }
    } else {
        std::memcpy(bytes.data() + 128, "GALE01", 6);
    }
    return bytes;
}

// Returns the raw bytes up to the first NUL, or all size bytes if there is none, without
// converting a code page. The range must lie within bytes, as nothing checks it.
std::string Field(const std::vector<uint8_t>& bytes, size_t offset, size_t size) {
    const char* p = reinterpret_cast<const char*>(bytes.data() + offset);
    return std::string(p, std::find(p, p + size, '\0'));
}

// Each test gets a fresh folder and recorder. Messages add up within one test, so loops call Clear
// before each case to compare that case's messages alone.
class DescriptionTest : public ::testing::Test {
protected:
    // The name is the same each time, so a second call in one test puts new contents under the
    // path that an earlier node still holds.
    std::filesystem::path Write(const std::vector<uint8_t>& bytes) {
        std::filesystem::path p = folder / "game.sav";
        WriteFile(p, bytes);
        return p;
    }
    TempFolder folder;
    MessageRecorder messages;
};

TEST(SaveDescriptionFields, ReadAndWriteFollowTheFieldRules) {
    // 128 bytes end exactly where the save name field does, 72 + 56, so the read below reaches the
    // last byte of the buffer.
    std::vector<uint8_t> bytes(128, 'A');
    EXPECT_EQ(ReadTextField(bytes, 72, 56).size(), 56u) << "no NUL: the whole field";
    // The fourth argument caps the text below the field's size: 55 of the 56 bytes are taken even
    // though no NUL ends them.
    EXPECT_EQ(ReadTextField(bytes, 72, 56, 55).size(), 55u);

    WriteTextField(bytes, 0, 32, std::wstring(40, L'x'));
    EXPECT_EQ(Field(bytes, 0, 32), std::string(31, 'x'));
    EXPECT_EQ(bytes[31], 0) << "one NUL stays inside the field";
    EXPECT_EQ(bytes[32], 'A') << "nothing past the field";

    // A new filling makes the bytes left alone recognisable: "Hi" takes 72 and 73 and its NUL 74,
    // so 75 is the first byte that has to stay 'B'.
    std::fill(bytes.begin(), bytes.end(), 'B');
    WriteTextKeepTail(bytes, 72, 56, L"Hi");
    EXPECT_EQ(Field(bytes, 72, 56), "Hi");
    EXPECT_EQ(bytes[75], 'B') << "the field's later bytes keep their values";

    // é exists in Windows-1252 and survives, while U+4E00 does not and turns into "?". The field
    // writer itself reports nothing; refusing such a text is tested on the dialogs.
    WriteTextField(bytes, 0, 16, L"caf\u00e9\u4e00");
    EXPECT_EQ(ReadTextField(bytes, 0, 16), L"caf\u00e9?") << "through Windows-1252";

    // This file ends 8 bytes into the field (80 - 72), so seven characters and the NUL fit. The
    // text is cut there and the vector must not grow.
    std::vector<uint8_t> shortFile(80, 0);
    WriteTextField(shortFile, 72, 56, L"long enough to pass the end");
    EXPECT_EQ(shortFile.size(), 80u);
    EXPECT_EQ(ReadTextField(shortFile, 72, 56), L"long en");
}

TEST_F(DescriptionTest, SaveNameIsWrittenIntoTheFileAndTheNode) {
    std::vector<uint8_t> original = SaveFile("Long", "Old name", false);
    original[72 + 20] = 0x77;  // after the NUL: must survive
    SaveNode save(Write(original));
    // The callback runs inside EditDescription, once the dialog is up. It has to close the dialog,
    // or the call below would not return.
    WhenModalShown<CSaveDescriptionDlg>([](CSaveDescriptionDlg* d) {
        EXPECT_EQ(d->Edit()->text(), "Old name");
        EXPECT_EQ(d->Edit()->geometry(), QRect(15, 74, 270, 17));
        EXPECT_EQ(d->OkButton()->geometry(), QRect(40, 115, 100, 30));
        EXPECT_EQ(d->CancelButton()->geometry(), QRect(180, 115, 100, 30));
        d->Edit()->setText("New");
        d->OkButton()->click();
    });
    EditDescription(save);

    std::vector<uint8_t> now = ReadFileBytes(save.path);
    std::vector<uint8_t> expected = original;
    // Four bytes are the three letters and their NUL, at 72 to 75. The rest of the old text,
    // "name" at 76 to 79, stays behind the NUL, as does the 0x77 at 92: the comparison covers the
    // whole file.
    std::memcpy(expected.data() + 72, "New", 4);
    EXPECT_EQ(now, expected);
    EXPECT_EQ(save.saveName, L"New");
    EXPECT_EQ(Listing(folder.Path()), std::vector<std::string>{"game.sav"}) << "no temporary file left";
    EXPECT_TRUE(messages.Texts().empty());
}

TEST_F(DescriptionTest, SaveNameDialogChecksItsTextAndLength) {
    SaveNode save(Write(SaveFile("Long", "Name", false)));
    WhenModalShown<CSaveDescriptionDlg>([this](CSaveDescriptionDlg* d) {
        // A blank text must leave the dialog open, so the same dialog can go on to the length
        // check below.
        d->Edit()->clear();
        d->OkButton()->click();
        EXPECT_TRUE(d->isVisible());
        EXPECT_EQ(messages.Texts(),
                  std::vector<std::wstring>{
                      L"Cannot set the save name to a balnk entry, please enter a save name"});

        d->Edit()->clear();
        // Sixty keys are sent and 55 arrive: the field has 56 bytes and one is kept for the NUL.
        QTest::keyClicks(d->Edit(), QString(60, QLatin1Char('n')));
        EXPECT_EQ(d->Edit()->text().size(), 55) << "the 56th character is refused";
        d->CancelButton()->click();
    });
    EditDescription(save);
    EXPECT_EQ(save.saveName, L"Name") << "Cancel keeps the text that was read";
}

// Enter answers as OK does (the typed text is kept, a blank one is refused with the message and
// the dialog stays open), Escape as Cancel, in both dialogs.
TEST_F(DescriptionTest, EnterMeansOkAndEscapeMeansCancel) {
    // expected is the text found in the file afterwards, and messages the number of messages
    // shown. A blank text answered with Return keeps the old text and gives one message.
    struct Case {
        bool converted;
        Qt::Key key;
        bool blank;
        std::string expected;
        size_t messages;
    };
    // Key_Return is the main key and Key_Enter the one on the keypad; both have to act as OK.
    const Case cases[] = {
        {false, Qt::Key_Return, false, "Typed", 0},    {false, Qt::Key_Enter, false, "Typed", 0},
        {false, Qt::Key_Escape, false, "Name", 0},     {false, Qt::Key_Return, true, "Name", 1},
        {true, Qt::Key_Return, false, "Typed", 0},     {true, Qt::Key_Escape, false, "First line", 0},
        {true, Qt::Key_Return, true, "First line", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "converted " << c.converted << " key " << c.key << " blank " << c.blank);
        messages.Clear();
        SaveNode save(Write(SaveFile("Converted", "Name", c.converted)));
        bool stayedOpen = false;
        // Shared by both dialogs, which have no common type here beyond QWidget; the edit passed
        // in also receives the key.
        auto type = [&](QLineEdit* edit, QWidget* dialog) {
            edit->setText(c.blank ? QString() : QStringLiteral("Typed"));
            QTest::keyClick(edit, c.key);
            // Has to be read before the Escape below, which closes the dialog and would hide that
            // the text was refused.
            stayedOpen = dialog->isVisible();
            // A refused text leaves the dialog open: Cancel ends it.
            if (stayedOpen)
                QTest::keyClick(edit, Qt::Key_Escape);
        };
        if (c.converted)
            WhenModalShown<CDescriptionDlg2>([&](CDescriptionDlg2* d) { type(d->GameCubeNameEdit(), d); });
        else
            WhenModalShown<CSaveDescriptionDlg>([&](CSaveDescriptionDlg* d) { type(d->Edit(), d); });
        EditDescription(save);
        const std::vector<uint8_t> now = ReadFileBytes(save.path);
        // The field read is the one that was typed into: the GameCube name at 192 in a converted
        // save, the save name at 72 in the other kind.
        EXPECT_EQ(c.converted ? Field(now, 192, 32) : Field(now, 72, 56), c.expected);
        EXPECT_EQ(messages.Texts().size(), c.messages);
        EXPECT_EQ(stayedOpen, c.blank);
    }
}

// A Japanese save's name is shown as the PC browser shows it (its own comment line, which the
// header holds filtered) and takes Japanese text, kept in Shift-JIS. A text the save's code page
// cannot hold is refused and the dialog stays open, in both dialogs: never stored as "?".
TEST_F(DescriptionTest, TextsAreKeptInTheSavesOwnCodePage) {
    // "どうぶつ" and "ファミコン" in Shift-JIS.
    const std::string doubutsu = "\x82\xC7\x82\xA4\x82\xD4\x82\xC2";
    // Several second bytes are also ASCII codes, such as 0x40 for "@" and 0x52 for "R", so a
    // reader taking one byte at a time would show false letters.
    const std::string famicom = "\x83\x74\x83\x40\x83\x7E\x83\x52\x83\x93";
    SaveNode japanese(WriteSaveFile(folder.Path(), {"GAEJ01", "mura", doubutsu, famicom, 1}, "mura.sav"));
    japanese.LoadNames();
    ASSERT_EQ(japanese.saveName, L"ファミコン") << "as the PC browser lists it";
    WhenModalShown<CSaveDescriptionDlg>([](CSaveDescriptionDlg* d) {
        EXPECT_EQ(d->Edit()->text(), QStringLiteral("ファミコン"));
        d->Edit()->setText(QStringLiteral("村のデータ"));
        d->OkButton()->click();
        EXPECT_FALSE(d->isVisible());
    });
    EditDescription(japanese);
    EXPECT_TRUE(messages.Texts().empty());
    // Five characters at two bytes each: ten bytes, then the NUL that ends what Field returns.
    EXPECT_EQ(Field(ReadFileBytes(japanese.path), 72, 56), "\x91\xBA\x82\xCC\x83\x66\x81\x5B\x83\x5E");
    EXPECT_EQ(japanese.saveName, L"村のデータ");
    std::wstring longName, saveName;
    // Reads the names from the file again, independently of the node, so a name updated in memory
    // alone would not pass. The long name must come back untouched by the edit.
    ASSERT_TRUE(ReadSaveNames(japanese.path, longName, saveName));
    EXPECT_EQ(saveName, L"村のデータ") << "read back as the PC browser lists it";
    EXPECT_EQ(longName, L"どうぶつ");

    for (bool converted : {false, true}) {
        SCOPED_TRACE(converted);
        messages.Clear();
        SaveNode western(Write(SaveFile("Long", "Name", converted)));
        const std::vector<uint8_t> before = ReadFileBytes(western.path);
        auto refuse = [&](QLineEdit* edit, QWidget* dialog, QAbstractButton* ok, QAbstractButton* cancel) {
            // 村 stands in the text twice, but the message expected below names it once.
            edit->setText(QStringLiteral("村 and 村"));
            ok->click();
            EXPECT_TRUE(dialog->isVisible());
            // The refused text is still in the edit here. Cancel must drop it, so the fields
            // checked below hold the old names.
            cancel->click();
        };
        if (converted)
            WhenModalShown<CDescriptionDlg2>(
                [&](CDescriptionDlg2* d) { refuse(d->LongNameEdit(), d, d->OkButton(), d->CancelButton()); });
        else
            WhenModalShown<CSaveDescriptionDlg>(
                [&](CSaveDescriptionDlg* d) { refuse(d->Edit(), d, d->OkButton(), d->CancelButton()); });
        EditDescription(western);
        EXPECT_EQ(messages.Texts(), std::vector<std::wstring>{
                                        L"The description cannot hold 村: the save file keeps its texts in "
                                        L"Windows-1252. Please enter other characters."});
        const std::vector<uint8_t> now = ReadFileBytes(western.path);
        // Single fields are compared, not the whole file, because Cancel on a converted save still
        // rewrites the text at 136.
        EXPECT_EQ(Field(now, 16, 56), "Long");
        EXPECT_EQ(Field(now, 72, 56), "Name");
    }
}

TEST_F(DescriptionTest, SaveNameWithoutNulIsWrittenBackCutTo55) {
    std::vector<uint8_t> original = SaveFile("Long", std::string(56, 'S'), false);
    SaveNode save(Write(original));
    // Even Cancel leads to a write: the name is cut to 55 characters as it is read, and that text
    // goes back into the file.
    WhenModalShown<CSaveDescriptionDlg>([](CSaveDescriptionDlg* d) { d->CancelButton()->click(); });
    EditDescription(save);
    std::vector<uint8_t> now = ReadFileBytes(save.path);
    EXPECT_EQ(Field(now, 72, 56), std::string(55, 'S'));
    // 127 is the field's last byte, 72 + 55. It held an 'S' before and now holds the NUL.
    EXPECT_EQ(now[127], 0);
    EXPECT_EQ(save.saveName, std::wstring(55, L'S'));
}

TEST_F(DescriptionTest, ConvertedSaveCancelStillAlignsTheEntryFileName) {
    std::vector<uint8_t> original = SaveFile("Converted", "Save", true);
    SaveNode save(Write(original));
    WhenModalShown<CDescriptionDlg2>([](CDescriptionDlg2* d) {
        EXPECT_EQ(d->GameCubeNameEdit()->text(), "First line");
        EXPECT_EQ(d->SecondLineEdit()->text(), "Second line");
        EXPECT_EQ(d->LongNameEdit()->text(), "Converted");
        EXPECT_EQ(d->SaveNameEdit()->text(), "Save");
        EXPECT_EQ(d->LongNameEdit()->geometry(), QRect(15, 198, 290, 17));
        EXPECT_EQ(d->OkButton()->geometry(), QRect(40, 315, 100, 30));
        // A text typed before Cancel must reach neither 192 nor 136, where the checks below expect
        // the line that was read.
        d->GameCubeNameEdit()->setText("Changed but cancelled");
        d->CancelButton()->click();
    });
    EditDescription(save);
    std::vector<uint8_t> now = ReadFileBytes(save.path);
    // The file held "old-file-name" here. Cancel still brings it into line with the text at 192,
    // so a cancelled dialog does not mean an unchanged file.
    EXPECT_EQ(Field(now, 136, 32), "First line");
    EXPECT_EQ(Field(now, 192, 32), "First line");
    EXPECT_EQ(Field(now, 16, 56), "Converted");
    // The comparison starts at 256, behind the two card texts, since the bytes before it may be
    // rewritten.
    EXPECT_TRUE(std::equal(now.begin() + 256, now.end(), original.begin() + 256)) << "the data is kept";
}

TEST_F(DescriptionTest, ConvertedSaveTakesAllFourTextsAndChecksTheRequiredOnes) {
    SaveNode save(Write(SaveFile("Converted", "Save", true)));
    WhenModalShown<CDescriptionDlg2>([this](CDescriptionDlg2* d) {
        // Two required texts are blank at once, yet the first OK reports the GameCube name alone.
        // The long name is reported by the second OK, after the first has been filled in.
        d->GameCubeNameEdit()->clear();
        d->LongNameEdit()->clear();
        d->OkButton()->click();
        d->GameCubeNameEdit()->setText("Card name");
        d->OkButton()->click();
        EXPECT_EQ(messages.Texts(), (std::vector<std::wstring>{
                                        L"The GameCube name cannot be blank, please enter a GameCube name",
                                        L"The long name cannot be blank, please enter a long name"}));
        EXPECT_TRUE(d->isVisible());
        // The edit already holds the 11 characters of "Second line", so 20 of the 40 keys fit
        // before it is full at 31, the field's 32 bytes less the NUL.
        QTest::keyClicks(d->SecondLineEdit(), QString(40, QLatin1Char('z')));
        EXPECT_EQ(d->SecondLineEdit()->text().size(), 31);
        d->SecondLineEdit()->setText("Two");
        d->LongNameEdit()->setText("New long");
        // A blank save name is accepted in this dialog, whereas CSaveDescriptionDlg refuses one.
        d->SaveNameEdit()->clear();
        d->OkButton()->click();
    });
    EditDescription(save);
    std::vector<uint8_t> now = ReadFileBytes(save.path);
    EXPECT_EQ(Field(now, 192, 32), "Card name");
    EXPECT_EQ(Field(now, 136, 32), "Card name") << "the name the save will have on a card";
    EXPECT_EQ(Field(now, 224, 32), "Two");
    EXPECT_EQ(Field(now, 16, 56), "New long");
    EXPECT_EQ(Field(now, 72, 56), "");
    EXPECT_EQ(save.longName, L"New long");
    EXPECT_EQ(save.saveName, L"");
}

TEST_F(DescriptionTest, ConvertedFileSizesAtTheLimit) {
    // One byte short of 256, where the second card text ends. No dialog answer is registered,
    // since the file has to be refused before one opens.
    SaveNode damaged(Write(SaveFile("Converted", "Save", true, 255)));
    std::vector<uint8_t> before = ReadFileBytes(damaged.path);
    EditDescription(damaged);
    EXPECT_EQ(
        messages.Texts(),
        std::vector<std::wstring>{L"The file appears to have been corrupted, cannot change the description"});
    EXPECT_EQ(ReadFileBytes(damaged.path), before);

    messages.Clear();
    // 8384 is 192 + 8192, the size SaveFile also uses by default.
    SaveNode smallest(Write(SaveFile("Converted", "Save", true, 8384)));
    // Shows that the dialog really opened: without it, a call that returned silently would pass
    // the check for no messages.
    bool shown = false;
    WhenModalShown<CDescriptionDlg2>([&](CDescriptionDlg2* d) {
        shown = true;
        d->CancelButton()->click();
    });
    EditDescription(smallest);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(messages.Texts().empty());
}

// While the dialog is open the file is replaced by another program (a newer save), removed with
// its folder, or made read-only: in both dialogs, after OK or Cancel, the file keeps what it then
// holds and the message names it and the cause; the node keeps the names the file has. Before, a
// changed file was written over with the copy read when the dialog opened, and a failed write of
// an ordinary save went without a word.
TEST_F(DescriptionTest, AFileChangedOrUnwritableWhileTheDialogIsOpenIsNeverWrittenOver) {
    // What happens to the file between the dialog's opening and the click on its button.
    enum class Meanwhile { Replaced, Removed, MadeReadOnly };
    struct Case {
        bool converted;
        // True clicks OK, false Cancel. Cancel is tried with the replaced file, because it too can
        // write to the file.
        bool ok;
        Meanwhile meanwhile;
    };
    const Case cases[] = {
        {false, true, Meanwhile::Replaced},     {false, false, Meanwhile::Replaced},
        {true, true, Meanwhile::Replaced},      {true, false, Meanwhile::Replaced},
        {false, true, Meanwhile::Removed},      {true, true, Meanwhile::Removed},
        {false, true, Meanwhile::MadeReadOnly}, {true, true, Meanwhile::MadeReadOnly},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "converted " << c.converted << " ok " << c.ok << " meanwhile "
                                        << static_cast<int>(c.meanwhile));
        messages.Clear();
        // A folder for each case, as one case deletes its folder and another leaves a read-only
        // file behind.
        const std::filesystem::path sub = folder / std::to_string(n++);
        std::filesystem::create_directories(sub);
        const std::filesystem::path file = sub / "x.sav";
        WriteFile(file, SaveFile("Long", "Save", c.converted));
        // Has the same size as the file it replaces, so the size alone does not give the change
        // away. The last byte differs as well, so the check covers the data behind the texts.
        std::vector<uint8_t> newer = SaveFile("Newer", "Played on", c.converted);
        newer.back() = 0x42;
        SaveNode save(file);
        auto meanwhile = [&] {
            if (c.meanwhile == Meanwhile::Replaced)
                WriteFile(file, newer);
            else if (c.meanwhile == Meanwhile::Removed)
                std::filesystem::remove_all(sub);
            else
                std::filesystem::permissions(file, std::filesystem::perms::owner_read |
                                                       std::filesystem::perms::group_read |
                                                       std::filesystem::perms::others_read);
        };
        // The order matters: the file changes after the dialog has read it and a text was typed,
        // but before the button starts the write.
        auto finish = [&](QLineEdit* edit, QAbstractButton* ok, QAbstractButton* cancel) {
            edit->setText("Typed");
            meanwhile();
            (c.ok ? ok : cancel)->click();
        };
        if (c.converted)
            WhenModalShown<CDescriptionDlg2>(
                [&](CDescriptionDlg2* d) { finish(d->LongNameEdit(), d->OkButton(), d->CancelButton()); });
        else
            WhenModalShown<CSaveDescriptionDlg>(
                [&](CSaveDescriptionDlg* d) { finish(d->Edit(), d->OkButton(), d->CancelButton()); });
        EditDescription(save);

        std::wstring expected;
        // Taking away write permission leaves the contents as they were, so this case is reported
        // as a failed write with the system's reason, not as a change by another program.
        if (c.meanwhile == Meanwhile::MadeReadOnly)
            expected = L"Error- could not write changes back to the file\n" + file.wstring() +
                       L": Permission denied";
        else
            expected =
                L"The file " + file.wstring() +
                L" was changed or removed by another program while its description was edited. Nothing "
                L"was written: it keeps what the other program left.";
        EXPECT_EQ(messages.Texts(), std::vector<std::wstring>{expected});
        if (c.meanwhile == Meanwhile::Replaced) {
            EXPECT_EQ(ReadFileBytes(file), newer);
        } else if (c.meanwhile == Meanwhile::Removed) {
            EXPECT_FALSE(std::filesystem::exists(sub)) << "nothing written anywhere";
        } else {
            EXPECT_EQ(ReadFileBytes(file), SaveFile("Long", "Save", c.converted));
        }
        // LoadNames is not called on this node, so a name found here could come from nothing but
        // the edit.
        EXPECT_EQ(c.converted ? save.longName : save.saveName, L"") << "the node was given no texts";
        // In the removed case the folder itself is gone and there is nothing to list.
        if (std::filesystem::exists(sub)) {
            EXPECT_EQ(Listing(sub), std::vector<std::string>{"x.sav"}) << "no temporary file left";
        }
    }
}

// A save file the user protected (0444, also for root) is refused before the dialog opens,
// naming the file and the cause; before, the dialog took the new text and then wrote nothing
// without a word while the browser showed it.
TEST_F(DescriptionTest, AReadOnlySaveFileIsRefusedBeforeTheDialogOpens) {
    for (bool converted : {false, true}) {
        SCOPED_TRACE(converted);
        messages.Clear();
        const std::vector<uint8_t> original = SaveFile("Long", "Save", converted);
        SaveNode save(Write(original));
        std::filesystem::permissions(save.path, std::filesystem::perms::owner_read |
                                                    std::filesystem::perms::group_read |
                                                    std::filesystem::perms::others_read);
        // A dialog that opens is answered by a poll that ends with this case.
        bool shown = false;
        // A QTimer fires from a running event loop. If EditDescription opens a dialog, its modal
        // loop lets the poll close it, so the test fails on shown and does not hang.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* d = qobject_cast<CDescriptionDlg2*>(modal))
                d->OkButton()->click();
            else if (auto* d = qobject_cast<CSaveDescriptionDlg*>(modal))
                d->OkButton()->click();
            else
                return;
            // Reached when one of the two dialogs was found; with no modal window, or another one,
            // the poll returned above.
            shown = true;
        });
        poll.start(5);
        EditDescription(save);
        EXPECT_FALSE(shown);
        EXPECT_EQ(messages.Texts(),
                  std::vector<std::wstring>{L"Nothing can be written to the file " +
                                            std::filesystem::path(save.path).wstring() +
                                            L": Permission denied. Its description stays as it is."});
        EXPECT_EQ(ReadFileBytes(save.path), original);
        // The next round writes a file of the same name, which must not meet the read-only one.
        std::filesystem::permissions(save.path, std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::add);
        std::filesystem::remove(save.path);
    }
}

// A Japanese save keeps its name in Shift-JIS, where the 55 bytes of the field hold only 27
// full-width characters though the edit box takes 55: a longer name is refused with a message
// that says how long it may be, the dialog stays open with the text typed, and the file keeps its
// name. Before, OK closed without a word and the file held the first 27 characters. The long
// name, edited only in the four-text dialog, is in Windows-1252: its 55 characters always fit.
TEST_F(DescriptionTest, ASaveNameTooLongInTheSavesCodePageIsRefused) {
    struct Case {
        QString typed;
        size_t bytes;  // in Shift-JIS; refused above 55
    };
    // The bytes are 35 x 2 = 70, 28 x 2 = 56, 27 x 2 + 1 = 55 and 55 x 1 = 55. That makes 56 the
    // smallest refused length and 55 the largest accepted one, whatever the number of characters.
    const Case cases[] = {
        {QString(35, QChar(u'の')), 70},
        {QString(28, QChar(u'の')), 56},
        {QString(27, QChar(u'の')) + QLatin1Char('a'), 55},
        {QString(55, QChar(u'ｱ')), 55},  // half-width kana, one byte each
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        messages.Clear();
        SaveNode save(WriteSaveFile(folder.Path(), {"GAEJ01", "mura", "\x82\xC7", "\x82\xA4", 1},
                                    "mura" + std::to_string(n++) + ".sav"));
        save.LoadNames();
        const std::vector<uint8_t> before = ReadFileBytes(save.path);
        // 55 is the 56-byte field less the NUL that has to end it.
        const bool refused = c.bytes > 55;
        WhenModalShown<CSaveDescriptionDlg>([&](CSaveDescriptionDlg* d) {
            d->Edit()->setText(c.typed);
            d->OkButton()->click();
            EXPECT_EQ(d->isVisible(), refused);
            EXPECT_EQ(d->Edit()->text(), c.typed) << "the text typed stays in the field";
            // An accepted text has closed the dialog already; a refused one leaves it open, and
            // Cancel must end it for EditDescription to return.
            if (refused)
                d->CancelButton()->click();
        });
        EditDescription(save);
        if (refused) {
            EXPECT_EQ(
                messages.Texts(),
                std::vector<std::wstring>{
                    L"The description is too long: the save file keeps its texts in Shift-JIS, where it "
                    L"may take up to 55 bytes, two for each full-width character; this one takes " +
                    std::to_wstring(c.bytes) + L". Please shorten it."});
            EXPECT_EQ(ReadFileBytes(save.path), before);
            // The name LoadNames read, the bytes 82 A4 of the second text given to WriteSaveFile,
            // is still in the node after the refusal.
            EXPECT_EQ(save.saveName, L"う");
        } else {
            EXPECT_TRUE(messages.Texts().empty());
            EXPECT_EQ(Field(ReadFileBytes(save.path), 72, 56), WideToShiftJis(c.typed.toStdWString()));
            EXPECT_EQ(save.saveName, c.typed.toStdWString());
        }
    }

    messages.Clear();
    SaveNode converted(Write(SaveFile("Converted", "Save", true)));
    WhenModalShown<CDescriptionDlg2>([](CDescriptionDlg2* d) {
        // In Windows-1252 é is the single byte E9, so 55 of them take 55 bytes and leave room for
        // the NUL; in UTF-8 they would take 110.
        d->LongNameEdit()->setText(QString(55, QChar(u'é')));
        d->OkButton()->click();
    });
    EditDescription(converted);
    EXPECT_TRUE(messages.Texts().empty());
    EXPECT_EQ(Field(ReadFileBytes(converted.path), 16, 56), std::string(55, '\xE9'));
}

// Neither node leads to a message or a new file, and no answer is registered, as no dialog should
// open. One path names a file that does not exist; the other node was given no path.
TEST_F(DescriptionTest, UnreadableOrMissingFileDoesNothing) {
    SaveNode missing(folder / "gone.sav");
    EditDescription(missing);
    SaveNode noPath;
    EditDescription(noPath);
    EXPECT_TRUE(messages.Texts().empty());
    EXPECT_TRUE(Listing(folder.Path()).empty());
}

}  // namespace
