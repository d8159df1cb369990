// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a transfer between the card and the PC says and decides, apart from the threads and
// widgets that run it: the question and message texts, progress, the names copies get.
#include <filesystem>
#include <string>

#include "saves/SaveFormat.h"

inline constexpr wchar_t kCardBusyText[] = L"The files will not be dropped as the card is currently busy";
inline constexpr wchar_t kConvertOneText[] =
    L"This file is not in the GameCube save format. \n\r Would you you like to convert this file?";
inline constexpr wchar_t kConvertManyText[] =
    L"One or more of the files to be added to the PC Database are not in the GameCube save format. \n\r "
    L"Would you you like to convert these files?";
inline constexpr wchar_t kTransferAbortedText[] = L"An error occured transferring files, process aborted";

struct CardDirEntry;
// The name a card save's ".sav" file gets (ExtractedFileName), as UTF-8 bytes for the file
// system: a wide string converted by the standard library throws on characters outside ASCII.
// A "/" would name a folder and becomes "_".
std::string ExtractedFileNameBytes(const CardDirEntry& entry);

// Progress of item i of n, truncated toward zero.
int PercentOf(unsigned i, unsigned n);

// A file name ending in the format's extension (".sav" for a foreign file), as the PC database
// lists it.
std::filesystem::path WithSaveExtension(const std::filesystem::path& name, SaveFormat format);
// The same for ".sav".
std::filesystem::path WithSavExtension(const std::filesystem::path& name);

// "The file PATH is the card image the card is read from: nothing was written to it." when dest
// is that image (platform::SameFile), which a copy that replaced it would lose with every save;
// empty otherwise, and when no image stands in for the card (cardImage empty).
std::wstring CardImageDestinationText(const std::filesystem::path& dest,
                                      const std::filesystem::path& cardImage);

struct RescuedSave;
struct RescueReport;
// The question before a damaged save is copied: name as the user reads it, the blocks left of it.
std::wstring DamagedSaveQuestion(const std::wstring& name, const RescuedSave& save);
// The question before a change that rewrites a damaged copy holding saves the card opens without
// (RescueReport::OnlyInDamagedCopies, not empty), naming them; advice says how to keep them.
std::wstring OnlyInDamagedCopyQuestion(const RescueReport& report, const std::wstring& advice);
// The question after a card that opens is read, when such saves are there: open it in rescue mode?
std::wstring OnlyInDamagedCopyRescueQuestion(const RescueReport& report);
// " (3 of 12 blocks)" for a rescued save whose chain broke off before its entry's count, empty
// for a whole one: what the copy's file name and ".sav" description carry, so that the copy is
// never taken for the whole save.
std::string InPartMark(const RescuedSave& save);
// name with that mark before its extension: "gczeldaGZLE01 (3 of 12 blocks).sav".
std::filesystem::path WithInPartMark(const std::filesystem::path& name, const RescuedSave& save);
