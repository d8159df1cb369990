// SPDX-License-Identifier: GPL-3.0-or-later
// The driver check: presence sets driverReady; an adapter that is there but refuses to open is
// reported once per arrival; a check started inside a running check does nothing.
#include <gtest/gtest.h>

#include "reader/DriverCheck.h"
#include "tests/reader/SimulatedReader.h"
#include "tests/support/MessageRecorder.h"

namespace {
class DriverCheck : public ::testing::Test {
protected:
    DriverCheck() {
        bus = std::make_shared<SimulatedUsb>();
        SetUsbStack(bus);
    }
    ~DriverCheck() override { SetUsbStack(nullptr); }
    std::shared_ptr<SimulatedAdapter> Attach(SimulatedUsb& on) {
        auto adapter = std::make_shared<SimulatedAdapter>(PatternMedium(16), UsbId{0x058F, 0x9380});
        on.AddAdapter(adapter);
        return adapter;
    }
    std::shared_ptr<SimulatedUsb> bus;
    MessageRecorder messages;
};

// Runs a check from inside the device scan of another one.
class ReentrantStack : public SimulatedUsb {
public:
    std::unique_ptr<UsbDeviceList> CreateDeviceList() override {
        if (!inner) {
            inner = true;
            innerResult = CheckDriver();
        }
        return SimulatedUsb::CreateDeviceList();
    }
    bool inner = false;
    bool innerResult = true;
};
}  // namespace

TEST_F(DriverCheck, ReadyFollowsPresence) {
    EXPECT_TRUE(CheckDriver());
    EXPECT_FALSE(driverReady);
    Attach(*bus);
    EXPECT_TRUE(CheckDriver());
    EXPECT_TRUE(driverReady);
    EXPECT_TRUE(messages.Texts().empty());
}

TEST_F(DriverCheck, UnusableAdapterGetsOneMessagePerArrival) {
    for (UsbStatus refusal : {UsbStatus::AccessDenied, UsbStatus::Busy}) {
        messages.Clear();
        bus = std::make_shared<SimulatedUsb>();
        SetUsbStack(bus);
        CheckDriver();  // absent: the next arrival is a new one
        auto adapter = Attach(*bus);
        adapter->RefuseOpen(refusal);
        CheckDriver();
        CheckDriver();
        EXPECT_FALSE(driverReady);
        EXPECT_EQ(driverRefusal, refusal);
        ASSERT_EQ(messages.Texts().size(), 1u);
        std::wstring text = messages.Texts()[0];
        if (refusal == UsbStatus::Busy) {
            // Another program holds it: no rule helps, and the text says exactly that.
            EXPECT_EQ(text, L"the card reader is in use by another program");
        } else {
            EXPECT_NE(text.find(UsbStatusText(refusal)), std::wstring::npos);
            EXPECT_NE(text.find(L"70-torvelin-adapter.rules"), std::wstring::npos);
            EXPECT_NE(text.find(L"udevadm control --reload-rules"), std::wstring::npos);
        }
        EXPECT_EQ(messages.Messages()[0].type, MB_OK);

        // Unplugged and plugged in again: told again.
        adapter->Vanish();
        CheckDriver();
        Attach(*bus)->RefuseOpen(refusal);
        CheckDriver();
        EXPECT_EQ(messages.Texts().size(), 2u);
    }
}

TEST_F(DriverCheck, NoDeviceListMeansNotReadyWithoutAMessage) {
    Attach(*bus);
    CheckDriver();
    ASSERT_TRUE(driverReady);
    bus->SetListAvailable(false);
    EXPECT_TRUE(CheckDriver());
    EXPECT_FALSE(driverReady);
    EXPECT_TRUE(messages.Texts().empty());
}

TEST_F(DriverCheck, SecondCheckWhileOneRunsReturnsFalse) {
    auto stack = std::make_shared<ReentrantStack>();
    Attach(*stack);
    SetUsbStack(stack);
    EXPECT_TRUE(CheckDriver());
    EXPECT_TRUE(stack->inner);
    EXPECT_FALSE(stack->innerResult);
    EXPECT_TRUE(driverReady);
}
