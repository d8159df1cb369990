// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What every command shares: exit codes, error lines, JSON and text helpers.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "card/CardLayout.h"

struct OpenOutcome;

enum ExitCode : int {
    EXIT_OK = 0,
    EXIT_FAILED = 1,    // the command failed; nothing was written
    EXIT_UNUSABLE = 2,  // bad arguments, or a card image that does not open
    EXIT_PARTIAL = 3,   // some files were skipped by the user's answers; the others were done
    EXIT_IN_PART = 4,   // export --rescue: some saves were copied only in part; the others were done
};

// One line on stderr. Control characters that came in with a name are shown as \xNN; line breaks
// stay.
void PrintError(const std::string& text);
int UsageError(const char* command, const std::string& text);

// Texts of the card as the card browser shows them: 8-bit ANSI up to the first NUL.
std::string CardText(const uint8_t* bytes, size_t max);
std::string JsonString(const std::string& utf8);
// The same, appended to out.
void AppendJsonString(std::string& out, std::string_view utf8);
// Text for a terminal: control characters (C0, DEL, C1) shown as \xNN, so that a name from a
// card or a file name cannot move the cursor or change the terminal's state.
std::string TerminalText(const std::string& utf8);
std::string PathText(const std::filesystem::path& path);
// A path for a message: PathText made safe for a terminal.
std::string TerminalPath(const std::filesystem::path& path);
// The same for a path held as its bytes.
std::string NativePathText(std::string_view native);
bool ParseSlot(const std::string& text, int32_t& slot);
// "CARD: no slot 9 (its slots are 0 to 3)": a slot the card has not, with those it has.
std::string NoSlotText(const std::string& card, int32_t slot, int32_t slots);
// Whether image is a state kept in a card history, which a change would destroy while the history
// still names it: then that is said, with the way to bring it back onto a card.
bool RefusedAsKeptState(const std::filesystem::path& image);
// Whether out is the very file read (platform::SameFile), which writing it would destroy: then
// "OUT is ROLE; nothing was written" is printed.
bool RefusedAsItsOwnSource(const std::filesystem::path& out, const std::filesystem::path& read,
                           const std::string& role);

// Why an image did not open, from what OpenImage found: "does not open: ...".
std::string OpenFailureText(const OpenOutcome& outcome);
// "994 of 1019 blocks free" for the open card: its free blocks of those saves can use.
std::string UsableBlocksText();
