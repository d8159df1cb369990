// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What every fuzz target shares: quiet message boxes, a scratch folder in memory, and the cards
// and saves the targets start from.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace fuzz {

// Messages are dropped; questions get the answer set here (IDNO unless changed).
void QuietMessageBoxes();
void AnswerQuestions(int answer);

// A per-process scratch folder, in /dev/shm when there is one: the save writers flush to the
// medium, and a flush to tmpfs costs nothing.
const std::filesystem::path& ScratchFolder();

void WriteFile(const std::filesystem::path& path, std::span<const uint8_t> bytes);
std::vector<uint8_t> ReadFile(const std::filesystem::path& path);

// The installed image, allocated once and then reused, zero-filled. Reopening the installed
// buffer re-parses it in place, so no input pays for a fresh 8 MiB allocation.
uint8_t* ReusedImage();
// The same, formatted by FormatCard.
void InstallFormattedCard(uint16_t encoding = 0);

// The card image target's input: a flag byte, then bytes laid over the image from sector 1 on.
// Flag bits 0-3 store fresh checksums into directory A, B and table A, B; bit 4 sets the
// Shift-JIS encoding; bit 5 limits allocation to the adapter's medium.
enum : uint8_t {
    kFixDirA = 1,
    kFixDirB = 2,
    kFixBatA = 4,
    kFixBatB = 8,
    kShiftJis = 16,
    kMediumOnly = 32,
};
// Fills the installed image (allocated once, then reused) with what an input stands for and
// returns it, for ReopenImage to parse again.
uint8_t* ImageFromInput(const uint8_t* data, size_t size);
// The input that stands for the current image's sectors 1 to last (checksums already right).
std::vector<uint8_t> InputFromCurrentImage(uint8_t flags, int32_t lastSector);

// Bytes of a ".sav" file: header with the names, the entry (file byte order) and the data.
std::vector<uint8_t> SaveFileBytes(const std::string& gameMaker, const std::string& fileName,
                                   const std::string& comment, size_t sectors, uint8_t fill);

}  // namespace fuzz
