// SPDX-License-Identifier: GPL-3.0-or-later
// The trash, Temp, the web address and formatting a drive where no formatter is installed.
#include <gtest/gtest.h>

#include <optional>

#include "AppTestSupport.h"
#include "app/CMainDlg.h"
#include "app/DesktopServices.h"
#include "tests/support/Files.h"
#include "tests/support/MessageRecorder.h"

namespace {

// Temp holds two files and a folder with a file of its own. Afterwards only the folder is listed,
// its file is still inside, and the trash is empty, so the files were deleted and not moved there.
TEST(DesktopServices, EmptyingTempDeletesItsFilesButNotItsFoldersOrTheTrash) {
    TestDataFolder data;
    WriteFile(data.Temp() / "a.sav", {1});
    WriteFile(data.Temp() / "b.txt", {2});
    std::filesystem::create_directories(data.Temp() / "keep");
    WriteFile(data.Temp() / "keep" / "inner.sav", {3});
    CMainDlg::EmptyTempFolder();
    EXPECT_EQ(Listing(data.Temp()), std::vector<std::string>{"keep"});
    EXPECT_EQ(Listing(data.Temp() / "keep"), std::vector<std::string>{"inner.sav"});
    EXPECT_TRUE(Listing(data.TrashFiles()).empty());
    EXPECT_TRUE(MoveFileToTrash(data.Temp() / "missing", true)) << "nothing there is nothing left";
}

TEST(DesktopServices, TrashWorksWhenTheDataFolderDoesNotExistYet) {
    TestDataFolder data;
    TempFolder elsewhere;
    // None of these folders is created here, so the move has to make the whole path down to
    // Trash/files.
    const auto xdg = data.Folder() / "fresh-home" / ".local" / "share";
    setenv("XDG_DATA_HOME", xdg.c_str(), 1);
    const auto cwd = std::filesystem::current_path();
    // The working folder becomes an empty one, so anything written to a relative path would show
    // up in its listing.
    std::filesystem::current_path(elsewhere.Path());
    WriteFile(data.Temp() / "a.sav", {1});
    EXPECT_TRUE(MoveFileToTrash(data.Temp() / "a.sav", false));
    // Going back comes before elsewhere is destroyed, as the process would otherwise be left
    // standing in a removed folder.
    std::filesystem::current_path(cwd);
    EXPECT_TRUE(Listing(elsewhere.Path()).empty()) << "nothing lands beside the working folder";
    EXPECT_EQ(Listing(xdg / "Trash" / "files"), std::vector<std::string>{"a.sav"});
}

// Without xdg-open, or with one that finds no browser, the user is told; a browser gets the web
// address and the user no message.
TEST(DesktopServices, WebsiteWithoutABrowserSaysSo) {
    struct Case {
        const char* name;
        const char* opener;  // the fake xdg-open's script; null for none
        bool opened;
    };
    // In the last script $0 is the script's own path, so the address lands in xdg-open.told beside
    // it. printf adds no newline, which lets the text be compared exactly.
    const Case cases[] = {{"no xdg-open", nullptr, false},
                          {"xdg-open finds no browser", "#!/bin/sh\nexit 3\n", false},
                          {"a browser opens it", "#!/bin/sh\nprintf '%s' \"$1\" > \"$0.told\"\n", true}};
    // The value is copied because a later setenv may invalidate the pointer getenv returned.
    const std::string path = getenv("PATH") ? getenv("PATH") : "";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder bin;
        if (c.opener) {
            const std::string script = c.opener;
            WriteFile(bin / "xdg-open", std::vector<uint8_t>(script.begin(), script.end()));
            std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
        }
        // PATH holds only the case's folder, so an xdg-open installed on the machine cannot be
        // found in its place.
        setenv("PATH", bin.Path().c_str(), 1);
        MessageRecorder messages;
        // Empty means the callback has not run yet, which keeps a missing answer apart from an
        // answer of false.
        std::optional<bool> opened;
        OpenWebAddress([&](bool ok) { opened = ok; });
        const bool answered = WaitUntil([&] { return opened.has_value(); });
        // PATH is restored before the assertion, which leaves the test on failure and would let
        // the replaced PATH reach later tests.
        setenv("PATH", path.c_str(), 1);
        ASSERT_TRUE(answered);
        EXPECT_EQ(*opened, c.opened);
        EXPECT_EQ(messages.Texts(), c.opened ? std::vector<std::wstring>{}
                                             : std::vector<std::wstring>{NoBrowserMessage().toStdWString()});
        if (c.opened) {
            const std::vector<uint8_t> told = ReadFileBytes(bin / "xdg-open.told");
            EXPECT_EQ(std::string(told.begin(), told.end()), WebAddress().toStdString());
            EXPECT_TRUE(WebAddress().startsWith("https://"));
        }
    }
    EXPECT_TRUE(NoBrowserMessage().contains("No web browser was found"));
}

TEST(DesktopServices, FormatWithoutAFormatterSaysWhatToInstall) {
    // Where a formatter exists, FormatDrive would not take the path that shows this message, so
    // the test is skipped before the call.
    if (AvailableDriveFormatter() != DriveFormatter::None)
        GTEST_SKIP() << "this machine can format drives";
    MessageRecorder messages;
    EXPECT_FALSE(FormatDrive("/dev/sdz1"));
    EXPECT_EQ(messages.Texts(), std::vector<std::wstring>{NoFormatterMessage().toStdWString()});
    EXPECT_TRUE(NoFormatterMessage().contains("gnome-disk-utility"));
}

}  // namespace
