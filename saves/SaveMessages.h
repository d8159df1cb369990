// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The message texts that more than one place shows about files on their way between the card,
// the PC database and folders. %s stands for the name FillText puts in.
#include <string>

inline constexpr wchar_t kReadFileFailedText[] = L"Error - could not read the file %s.";
inline constexpr wchar_t kTooManyFilesText[] =
    L"Error - could not add the file %s, too many files already exist.";
inline constexpr wchar_t kNotEnoughSpaceText[] = L"Error - could not add the file %s, not enough free space.";
inline constexpr wchar_t kOverwriteFileText[] = L"The file %s already exists, do you want to overwrite it?";
inline constexpr wchar_t kCreateFileFailedText[] = L"Failed to create the file";
inline constexpr wchar_t kExtractDamagedText[] = L"Could not extract the file %s, file damaged.";

// format with its first %s replaced by value; format as it is when it has none.
std::wstring FillText(std::wstring format, const std::wstring& value);
