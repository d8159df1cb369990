// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whether an accepted adapter is attached, without opening it: the USB devices in sysfs. The
// slow reader poll asks this to notice a removal while the reader is in use.
#include <filesystem>

bool AcceptedAdapterInSysfs(const std::filesystem::path& sysfsRoot = "/sys");
