// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Set once at start-up by the application, read-only afterwards.
#include <filesystem>
#include <string>

// 2 on every platform we build for.
inline int g_osFamily = 2;
// Face name of the skinned dialogs' font; the command line may replace it.
inline std::wstring g_fontFace = L"MS Shell Dlg";
// Program data folder: Saves, Temp and Drivers live in it.
inline std::filesystem::path g_appFolder;
