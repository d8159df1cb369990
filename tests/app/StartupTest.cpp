// SPDX-License-Identifier: GPL-3.0-or-later
// The command line and the process-wide values it sets.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QApplication>

#include "AppTestSupport.h"
#include "app/CCardManagerApp.h"
#include "app/StartupOptions.h"
#include "platform/Codepage.h"
#include "platform/Globals.h"
#include "platform/MessageBox.h"
#include "platform/usb/SimulatedUsb.h"
#include "tests/support/MessageRecorder.h"

namespace {

TEST(StartupOptions, CommandLineTable) {
    // The arguments, then what the parser should make of them. Where error is true the other
    // columns are not compared.
    struct Case {
        QStringList args;
        QString dataDir, cardImage, fontFace;
        QStringList usbIds;
        bool demo;
        bool error;
    };
    // Words that belong to no option form the font face, joined by a space: "Arial", "Black" after
    // "--data-dir /d" gives "Arial Black". An option without its value, an unknown option and a
    // malformed USB id are errors, and so is --demo together with --card-image, though each is
    // valid alone.
    const Case cases[] = {
        {{}, "", "", "", {}, false, false},
        {{"Arial"}, "", "", "Arial", {}, false, false},
        {{"--data-dir", "/d", "Arial", "Black"}, "/d", "", "Arial Black", {}, false, false},
        {{"--card-image", "c.raw", "--usb-id", "46f4:0001"}, "", "c.raw", "", {"46f4:0001"}, false, false},
        {{"--demo", "--data-dir", "/d"}, "/d", "", "", {}, true, false},
        {{"--data-dir"}, "", "", "", {}, false, true},
        {{"--frobnicate"}, "", "", "", {}, false, true},
        {{"--usb-id", "xyz"}, "", "", "", {}, false, true},
        {{"--usb-id", "46f4:0001:2"}, "", "", "", {}, false, true},
        {{"--demo", "--card-image", "c.raw"}, "", "c.raw", "", {}, true, true},
    };
    for (const Case& c : cases) {
        StartupOptions o = ParseCommandLine(c.args);
        SCOPED_TRACE(c.args.join(' ').toStdString());
        // Only whether there is an error text is compared, not its wording.
        EXPECT_EQ(!o.error.isEmpty(), c.error) << o.error.toStdString();
        if (c.error)
            continue;
        EXPECT_EQ(o.dataDir, c.dataDir);
        EXPECT_EQ(o.cardImage, c.cardImage);
        EXPECT_EQ(o.fontFace, c.fontFace);
        EXPECT_EQ(o.usbIds, c.usbIds);
        EXPECT_EQ(o.demo, c.demo);
    }
    EXPECT_EQ(ChooseFontFace(""), "Ms Shell Dlg");
    EXPECT_EQ(ChooseFontFace("Arial"), "Arial");
}

TEST(StartupGlobals, PrepareSetsTheGlobalsAndMakesTheDataFolder) {
    TempFolder folder;
    const auto previousFolder = g_appFolder;
    const auto previousFace = g_fontFace;
    // Two levels are missing, so the parent has to be made as well. In the second round the folder
    // already exists, which must be accepted too.
    const auto data = folder / "new" / "data";
    for (const auto& [args, face] :
         {std::pair{QStringList{"--data-dir", QString::fromStdString(data)}, L"Ms Shell Dlg"},
          std::pair{QStringList{"--data-dir", QString::fromStdString(data), "Arial"}, L"Arial"}}) {
        // Cleared each round, so the 2 expected below has to be set anew.
        g_osFamily = 0;
        CCardManagerApp program(args);
        ASSERT_TRUE(program.Prepare());
        EXPECT_EQ(g_appFolder, data);
        EXPECT_TRUE(std::filesystem::is_directory(data));
        EXPECT_EQ(g_fontFace, face);
        EXPECT_EQ(g_osFamily, 2);
        // Qt's own default is 10, so an 8 shows that the program has set it.
        EXPECT_EQ(QApplication::startDragDistance(), 8);
    }
    g_appFolder = previousFolder;
    g_fontFace = previousFace;
}

TEST(StartupGlobals, DataFolderThatCannotBeMadeStopsTheStart) {
    TempFolder folder;
    WriteFile(folder / "file", {1});
    std::wstring shown;
    // Catches the text instead of opening a box that would wait for a click.
    MessageBoxHandler previous = SetMessageBoxHandler([&](const std::wstring& text, unsigned) {
        shown = text;
        return 1;
    });
    // The message gives the cause: a file where the folder would be, or above it.
    for (const auto& dir : {folder / "file" / "sub", folder / "file"}) {
        CCardManagerApp program({"--data-dir", QString::fromStdString(dir)});
        // Emptied so that the first round's message cannot satisfy the second round's check.
        shown.clear();
        EXPECT_FALSE(program.Prepare());
        EXPECT_NE(shown.find(L"cannot be created: "), std::wstring::npos) << WideToUtf8(shown);
    }
    EXPECT_NE(shown.find(L"cannot be created: it is a file."), std::wstring::npos) << WideToUtf8(shown);
    // The handler refers to the local string, so it must not stay installed after the test.
    SetMessageBoxHandler(previous);
}

}  // namespace

namespace {

TEST(StartupGlobals, CardImageOrDemoStandsInForTheAdapter) {
    TempFolder folder;
    // Constructing it saves the folder and swaps the message box handler; its destructor puts both
    // back and drops the USB stack. That happens on every way out, including a failed ASSERT and
    // the skip below. Inside the struct, folder is the saved path, not the TempFolder.
    struct Restore {
        std::filesystem::path folder = g_appFolder;
        MessageBoxHandler handler = SetMessageBoxHandler(StderrMessageBox);
        ~Restore() {
            SetUsbStack(nullptr);
            SetMessageBoxHandler(handler);
            g_appFolder = folder;
        }
    } restore;
    const QString data = QString::fromStdString(folder / "data");

    WriteFile(folder / "short.raw", std::vector<uint8_t>(4096, 0));
    CCardManagerApp tooShort(
        {"--data-dir", data, "--card-image", QString::fromStdString(folder / "short.raw")});
    EXPECT_FALSE(tooShort.Prepare()) << "an image smaller than a card is refused";
    // The sizes README gives: any whole card, the adapter's medium or more up to the largest card.
    const std::pair<size_t, bool> sizes[] = {{524288, true},   {4194304, true},  {8192000, true},
                                             {10000000, true}, {16777216, true}, {524289, false},
                                             {8191999, false}, {16777217, false}};
    // The pairs probe the limits from both sides: 524288 passes and 524289 does not, 8191999 fails
    // where 8192000 passes, and 16777216 is the last size accepted. 10000000 shows that from
    // 8192000 upwards a size need not be a power of two.
    for (const auto& [size, accepted] : sizes) {
        const std::filesystem::path image = folder / ("card-" + std::to_string(size) + ".raw");
        WriteFile(image, std::vector<uint8_t>(size, 0));
        CCardManagerApp program({"--data-dir", data, "--card-image", QString::fromStdString(image)});
        EXPECT_EQ(program.Prepare(), accepted) << size;
        // No round may start with the stack left by the one before.
        SetUsbStack(nullptr);
    }

    CCardManagerApp badId({"--data-dir", data, "--usb-id", "nonsense"});
    EXPECT_FALSE(badId.Prepare());

    CCardManagerApp demo({"--data-dir", data, "--demo"});
    // Checked before Prepare(), because the demo needs the sample card.
    if (CCardManagerApp::SampleCardPath().isEmpty())
        GTEST_SKIP() << "no sample card in this build";
    ASSERT_TRUE(demo.Prepare());
    EXPECT_EQ(std::filesystem::file_size(folder / "data" / "demo-card.raw"), 8192000u);
    // The cast gives null if the current stack is of another kind.
    EXPECT_NE(std::dynamic_pointer_cast<SimulatedUsb>(CurrentUsbStack()), nullptr);
    // What comes back is a callable that may be empty, so it is tested first and called on the
    // next line.
    ASSERT_TRUE(demo.AdapterAttached());
    EXPECT_TRUE(demo.AdapterAttached()());
}

}  // namespace

namespace {
// A folder no file can be made in, for root too: a read-only file system mounted on it when we
// are root, its write permission taken away otherwise.
class UnwritableFolder {
public:
    explicit UnwritableFolder(std::filesystem::path folder) : folder_(std::move(folder)) {
        std::filesystem::create_directories(folder_);
        if (::geteuid() == 0) {
            // Permission bits do not stop root, hence the mount. It can fail even for root, for
            // instance in a container, and mounted_ then stays false. While it lasts, it hides
            // what the folder held.
            mounted_ = ::mount("tmpfs", folder_.c_str(), "tmpfs", MS_RDONLY, "size=16k") == 0;
        } else {
            // Read and execute stay, so the folder can still be entered and its subfolders
            // reached; only making entries in it fails.
            std::filesystem::permissions(folder_, std::filesystem::perms::owner_read |
                                                      std::filesystem::perms::owner_exec);
        }
    }
    // Unmounts first, so that the permissions are set on the real folder, and the owner can delete
    // its contents again. The error_code form keeps the destructor from throwing.
    ~UnwritableFolder() {
        if (mounted_)
            ::umount2(folder_.c_str(), MNT_DETACH);
        std::error_code ec;
        std::filesystem::permissions(folder_, std::filesystem::perms::owner_all, ec);
    }
    // False only for root whose mount failed; the test then skips.
    bool Ready() const { return mounted_ || ::geteuid() != 0; }

private:
    std::filesystem::path folder_;
    bool mounted_ = false;
};
}  // namespace

// A data folder, Saves or Temp that cannot be written is named at start, with the system's
// reason, instead of the copies failing later as "file damaged"; the program still starts.
TEST(StartupGlobals, AFolderThatCannotBeWrittenIsNamedAtStart) {
    const auto previousFolder = g_appFolder;
    for (const char* sub : {"", "Saves", "Temp"}) {
        SCOPED_TRACE(sub);
        TempFolder folder;
        const auto data = folder / "data";
        // Both subfolders are made beforehand, as nothing can be created in a folder once it is
        // blocked.
        std::filesystem::create_directories(data / "Saves");
        std::filesystem::create_directories(data / "Temp");
        // An empty sub blocks the data folder itself. Appending it would add a trailing slash to
        // the path, and the path is compared as text below.
        const auto blocked = std::string(sub).empty() ? data : data / sub;
        // Declared after the TempFolder, so each round lifts the block before the folder is
        // removed.
        UnwritableFolder unwritable(blocked);
        if (!unwritable.Ready())
            GTEST_SKIP() << "no read-only file system can be mounted here";
        MessageRecorder messages;
        CCardManagerApp program({"--data-dir", QString::fromStdString(data)});
        EXPECT_TRUE(program.Prepare());
        // The system's texts for the two ways of blocking: the mount for root, the missing write
        // permission for others.
        const std::wstring why = ::geteuid() == 0 ? L"Read-only file system" : L"Permission denied";
        // Exactly one message is expected, so a blocked data folder must not bring further ones
        // for Saves and Temp.
        EXPECT_EQ(messages.Texts(),
                  std::vector<std::wstring>{CCardManagerApp::UnwritableFolderMessage(
                                                QString::fromStdString(blocked.string()), QString::fromStdWString(why))
                                                .toStdWString()});
        // Spells the sentence out, since the comparison above builds its expected text with the
        // program's own function and would follow a change in it.
        EXPECT_NE(messages.Texts().front().find(L"The folder " + blocked.wstring() + L" cannot be written: " + why),
                  std::wstring::npos);
    }
    // The counterpart: a folder that can be written brings no message.
    TempFolder fine;
    MessageRecorder messages;
    CCardManagerApp program({"--data-dir", QString::fromStdString(fine / "data")});
    EXPECT_TRUE(program.Prepare());
    EXPECT_TRUE(messages.Texts().empty());
    g_appFolder = previousFolder;
}
