// SPDX-License-Identifier: GPL-3.0-or-later
// The main window with the real browsers on the simulated adapter: Exit, whenever it comes, ends
// every thread cooperatively and leaves the card image as it was.
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "AppTestSupport.h"
#include "app/AppMessages.h"
#include "app/CCardManagerApp.h"
#include "app/CCardTree.h"
#include "app/CMainDlg.h"
#include "controls/CHoverButton.h"
#include "platform/usb/SimulatedAdapter.h"
#include "platform/usb/SimulatedUsb.h"
#include "tests/support/MessageRecorder.h"
#include "transfer/CardDatabase.h"

namespace {

// Runs the main window against a simulated adapter that serves a copy of the sample card, and
// exits it once in mid-read and once after the card is listed. SetUp installs the USB stack before
// Start creates the window, and the image's bytes, kept from before, are compared again after the
// window is destroyed.
class ProgramExitTest : public ::testing::Test {
protected:
    void SetUp() override {
        const QString sample = CCardManagerApp::SampleCardPath();
        // Skipping leaves SetUp and passes over the test body, but TearDown still runs.
        if (sample.isEmpty())
            GTEST_SKIP() << "no sample card in this build";
        image = data.Folder() / "card.raw";
        std::filesystem::copy_file(sample.toStdString(), image);
        original = ReadFileBytes(image);
        std::wstring error;
        adapter = SimulatedAdapter::FromImageFile(image, error);
        ASSERT_TRUE(adapter) << std::string(error.begin(), error.end());
        auto bus = std::make_shared<SimulatedUsb>();
        bus->AddAdapter(adapter);
        SetUsbStack(bus);
    }
    void TearDown() override { SetUsbStack(nullptr); }

    // Volume watching and USB hot-plug are off, so the adapter has to be found by the start-up
    // work itself.
    std::unique_ptr<CMainDlg> Start() {
        CMainDlg::Settings settings;
        settings.watchVolumes = false;
        settings.usbHotplug = false;
        settings.readerPollMs = 0;
        auto dialog = std::make_unique<CMainDlg>(settings);
        dialog->StartWork();
        dialog->show();
        return dialog;
    }

    // Declared first and so destroyed last: the adapter's image file lies in this folder.
    TestDataFolder data;
    MessageRecorder messages;
    std::filesystem::path image;
    std::vector<uint8_t> original;
    std::shared_ptr<SimulatedAdapter> adapter;
};

TEST_F(ProgramExitTest, ExitWhileTheCardIsReadEndsTheReadAndTheProgram) {
    auto dlg = Start();
    ASSERT_TRUE(dlg->ReaderPresent()) << "the image arrives at start-up";
    // A first command shows that reading has begun, so Exit really meets a running job.
    ASSERT_TRUE(WaitUntil([&] { return adapter->Commands() > 0; }));
    QElapsedTimer timer;
    timer.start();
    dlg->OnExit();
    EXPECT_TRUE(dlg->HasExited());
    EXPECT_LT(timer.elapsed(), 10000) << "Exit never hangs on a running job";
    EXPECT_FALSE(dlg->TrayIcon().IsShown());
    // The window goes before the comparison, so a write during its destruction would be noticed
    // too.
    dlg.reset();
    EXPECT_EQ(ReadFileBytes(image), original) << "reading wrote nothing";
}

TEST_F(ProgramExitTest, ListedCardThenExit) {
    auto dlg = Start();
    auto* card = dynamic_cast<CCardTree*>(dlg->CardTree());
    ASSERT_NE(card, nullptr);
    // Waits for all three saves and for the card's bar to finish, so that Exit comes with the
    // listing complete.
    ASSERT_TRUE(
        WaitUntil([&] { return card->Database().Saves().size() == 3 && !dlg->CardBarActive(); }, 20000));
    // A leftover in the temporary folder, which Exit must clear away.
    WriteFile(data.Temp() / "extracted.sav", {1});
    dlg->ExitButton()->click();
    EXPECT_TRUE(dlg->HasExited());
    EXPECT_TRUE(Listing(data.Temp()).empty());
    EXPECT_TRUE(messages.Texts().empty());
    dlg.reset();
    EXPECT_EQ(ReadFileBytes(image), original);
}

}  // namespace
