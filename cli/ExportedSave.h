// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How export and export --rescue write one save in the format asked for, so that the two give
// the same bytes and the same names.
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "card/CardLayout.h"
#include "platform/AtomicFile.h"
#include "saves/SaveFormat.h"

// The name --all gives a save: Dolphin's for a ".gci", else the card browser's with the
// format's extension.
std::string ExportName(const CardDirEntry& e, SaveFormat format);

// What an export's message calls the card image: the one thing it never writes.
inline constexpr char kExportedFromRole[] = "the card image it is exported from";
// Whether one of the saves of entries, exported into dir under ExportName, would land on image
// (a folder may hold the card image under a save's name); prints which.
bool ExportWouldReplaceImage(const std::vector<CardDirEntry>& entries, const std::filesystem::path& dir,
                             SaveFormat format, const std::filesystem::path& image);

// Writes file (the entry in file byte order, then its blocks) to dest in format. line1 and
// line2 are the comment lines as the card holds them (filtered, not converted), which a ".sav"
// header takes. With batch, the file only waits in it for its commit. False after the failure
// is shown.
bool WriteExportedSave(SaveFormat format, std::span<const uint8_t> file, std::string_view line1,
                       std::string_view line2, const std::filesystem::path& dest,
                       platform::AtomicFileBatch* batch = nullptr,
                       platform::OnExisting onExisting = platform::OnExisting::Replace);
