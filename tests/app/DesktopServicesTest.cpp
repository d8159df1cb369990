// The trash, the web address and formatting a drive where no formatter is installed.
#include <gtest/gtest.h>

#include "AppTestSupport.h"
#include "app/DesktopServices.h"
#include "tests/support/MessageRecorder.h"

namespace {

TEST(DesktopServices, TrashTakesTheFilesOfAFolderButNotItsFolders) {
    TestDataFolder data;
    WriteFile(data.Temp() / "a.sav", {1});
    WriteFile(data.Temp() / "b.txt", {2});
    std::filesystem::create_directories(data.Temp() / "keep");
    WriteFile(data.Temp() / "keep" / "inner.sav", {3});
    TrashFilesIn(data.Temp());
    EXPECT_EQ(Listing(data.Temp()), std::vector<std::string>{"keep"});
    EXPECT_EQ(Listing(data.Temp() / "keep"), std::vector<std::string>{"inner.sav"});
    EXPECT_EQ(Listing(data.TrashFiles()), (std::vector<std::string>{"a.sav", "b.txt"}));
    EXPECT_TRUE(MoveFileToTrash(data.Temp() / "missing", true)) << "nothing there is nothing left";
}

TEST(DesktopServices, WebAddressIsAnAddress) {
    EXPECT_TRUE(WebAddress().startsWith("https://"));
}

TEST(DesktopServices, FormatWithoutAFormatterSaysWhatToInstall) {
    if (AvailableDriveFormatter() != DriveFormatter::None)
        GTEST_SKIP() << "this machine can format drives";
    MessageRecorder messages;
    EXPECT_FALSE(FormatDrive("/dev/sdz1"));
    EXPECT_EQ(messages.Texts(), std::vector<std::wstring>{NoFormatterMessage().toStdWString()});
    EXPECT_TRUE(NoFormatterMessage().contains("gnome-disk-utility"));
}

}  // namespace
