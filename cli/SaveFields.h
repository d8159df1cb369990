// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The JSON fields that describe a save as its owner knows it, shared by list and pc-list.
#include <string>
#include <string_view>

#include "card/CardLayout.h"

// "title", "comment" (UTF-8), "region", "date", "permissions", "banner_format" and
// "icon_frames", comma-separated, without braces.
std::string SaveJsonFields(const CardDirEntry& entry, const std::wstring& title, const std::wstring& comment);
// The same, appended to out; the title and comment already in UTF-8.
void AppendSaveJsonFields(std::string& out, const CardDirEntry& entry, std::string_view titleUtf8,
                          std::string_view commentUtf8);
