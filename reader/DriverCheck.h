// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The driver check before the card browser opens the reader. On Linux the kernel's mass-storage
// driver is detached by the reader itself, so the check is the presence test; what can stand in
// the way is access to the device node, which the udev rule grants.
#include <string>

#include "platform/usb/Usb.h"

// What the user reads when another program holds the adapter.
inline constexpr wchar_t kReaderInUseText[] = L"the card reader is in use by another program";

// Whether the adapter was present and usable at the last completed check.
extern bool driverReady;
// Why the adapter was there but could not be opened at the last completed check; Ok otherwise.
extern UsbStatus driverRefusal;

// False, doing nothing, while a check is already running; otherwise checks, sets driverReady and
// returns true. An adapter that is present but cannot be opened gets one message per arrival.
bool CheckDriver();

// The message for an adapter that is present but refused to open for the given reason.
std::wstring UnusableAdapterMessage(const std::wstring& reason);
// The message for that refusal: kReaderInUseText when another program holds the adapter (no
// udev rule helps there), the message above otherwise.
std::wstring AdapterRefusalMessage(UsbStatus refusal);
