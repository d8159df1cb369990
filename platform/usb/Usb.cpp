// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/usb/Usb.h"

#include <mutex>

#include "platform/usb/LibusbStack.h"

namespace {
// Keeps the one USB stack that the process shares, and turns status codes into text for messages.
// The stack is created on first demand: CurrentUsbStack makes a LibusbStack only if SetUsbStack
// has put nothing in place, and both functions take the same mutex.
std::mutex stackMutex;
std::shared_ptr<UsbStack> currentStack;
}  // namespace

std::wstring UsbStatusText(UsbStatus status) {
    switch (status) {
        case UsbStatus::Ok:
            return L"ok";
        case UsbStatus::NotFound:
            return L"not found";
        case UsbStatus::AccessDenied:
            return L"no permission";
        case UsbStatus::Busy:
            return L"in use by another program or driver";
        case UsbStatus::NoDevice:
            return L"device gone";
        case UsbStatus::Timeout:
            return L"timed out";
        case UsbStatus::Stall:
            return L"endpoint halted";
        case UsbStatus::Overflow:
            return L"more data than asked for";
        case UsbStatus::Failed:
            break;
    }
    return L"failed";
}

std::shared_ptr<UsbStack> CurrentUsbStack() {
    std::lock_guard lock(stackMutex);
    if (!currentStack)
        currentStack = std::make_shared<LibusbStack>();
    return currentStack;
}

// Callers that already hold the previous stack keep it alive through their own shared_ptr. Passing
// null makes the next CurrentUsbStack call build a new LibusbStack.
void SetUsbStack(std::shared_ptr<UsbStack> stack) {
    std::lock_guard lock(stackMutex);
    currentStack = std::move(stack);
}
