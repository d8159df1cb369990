// SPDX-License-Identifier: GPL-3.0-or-later
// torvelin-cli in-process on the simulated USB stack: an adapter another program holds is named
// as such by every command that reads the card, never as a generic failure.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli/CliMessageBox.h"
#include "cli/CliSupport.h"
#include "cli/Commands.h"
#include "platform/usb/SimulatedAdapter.h"
#include "platform/usb/SimulatedUsb.h"
#include "reader/DriverCheck.h"
#include "tests/reader/SimulatedReader.h"
#include "tests/support/TempFolder.h"

namespace {

struct Output {
    int status;
    std::string out, err;
};

class CliReaderInUse : public ::testing::Test {
protected:
    void SetUp() override {
        InstallCliMessageBox();
        // The driver check tells an arrival once: start from an absent adapter.
        SetUsbStack(bus);
        CheckDriver();
    }
    // SetUsbStack is a free function, so what it sets is not tied to the fixture's lifetime.
    // Clearing it here, before the members are destroyed, keeps this test's bus from reaching the
    // next test in the process.
    void TearDown() override { SetUsbStack(nullptr); }

    // Calls the command function directly, with no child process. GoogleTest allows one open
    // capture per stream, so both are ended here before the next case can start its own.
    Output Run(CommandFunction command, const std::vector<std::string>& args) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int status = command(args);
        std::string out = testing::internal::GetCapturedStdout();
        return {status, out, testing::internal::GetCapturedStderr()};
    }

    std::shared_ptr<SimulatedUsb> bus = std::make_shared<SimulatedUsb>();
    TempFolder temp;
};

TEST_F(CliReaderInUse, EveryCommandOnTheReaderSaysItIsInUse) {
    // One path serves all six cases and no case creates the file, so the check at the loop's end
    // also holds for the reader and list commands.
    const std::string dump = (temp / "dump.raw").string();
    struct Case {
        const char* what;
        bool atConfiguration;  // else the claim at open is refused
        CommandFunction command;
        std::vector<std::string> args;
        // The whole expected stdout, not a part of it: reader reports the state there as well as
        // on stderr, while list and dump must leave it empty.
        std::string out;
    };
    const Case cases[] = {
        {"reader, claim refused", false, ReaderCommand, {},
         "the card reader: attached but not usable\nproblem: the card reader is in use by another program\n"},
        {"reader, claimed before the configuration", true, ReaderCommand, {},
         "the card reader: attached but not usable\nproblem: the card reader is in use by another program\n"},
        {"list, claim refused", false, ListCommand, {"--reader"}, ""},
        {"list, claimed before the configuration", true, ListCommand, {"--reader"}, ""},
        {"dump, claim refused", false, DumpCommand, {dump}, ""},
        {"dump, claimed before the configuration", true, DumpCommand, {dump}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bus = std::make_shared<SimulatedUsb>();
        SetUsbStack(bus);
        // Runs while the new bus is still empty, so the previous case's adapter counts as gone and
        // this one as a new arrival.
        CheckDriver();
        auto adapter = std::make_shared<SimulatedAdapter>(PatternMedium());
        // Both branches give the same Busy status at different steps, and the expected message is
        // the same for both.
        if (c.atConfiguration)
            adapter->RefuseConfiguration(UsbStatus::Busy);
        else
            adapter->RefuseOpen(UsbStatus::Busy);
        bus->AddAdapter(adapter);
        const Output result = Run(c.command, c.args);
        EXPECT_EQ(result.status, EXIT_FAILED);
        EXPECT_EQ(result.out, c.out);
        // Compared whole, so an added generic error line would fail the case too.
        EXPECT_EQ(result.err, "the card reader is in use by another program\n");
        EXPECT_FALSE(std::filesystem::exists(dump)) << "nothing is written";
    }
}

}  // namespace
