// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What every command shares: argument parsing, exit codes, error lines, the message-box
// handler of the command line, JSON and text helpers.
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "card/CardLayout.h"
#include "platform/DataFolder.h"
#include "platform/Leftovers.h"

enum ExitCode : int {
    EXIT_OK = 0,
    EXIT_FAILED = 1,    // the command failed; nothing was written
    EXIT_UNUSABLE = 2,  // bad arguments, or a card image that does not open
    EXIT_PARTIAL = 3,   // some files were skipped by the user's answers; the others were done
};

// The flags and options a command accepts.
struct KnownArgs {
    std::set<std::string> flags;    // --name
    std::set<std::string> options;  // --name VALUE
};

struct Args {
    std::vector<std::string> positional;
    std::set<std::string> flags;
    std::map<std::string, std::string> options;

    bool Has(const std::string& flag) const { return flags.count(flag) != 0; }
    const std::string* Option(const std::string& name) const {
        auto it = options.find(name);
        return it == options.end() ? nullptr : &it->second;
    }
};

// Parses args against the known flags and options; false after printing the error. "--" ends the options.
bool ParseArgs(const std::vector<std::string>& in, const KnownArgs& known, Args& out);

// One line on stderr.
void PrintError(const std::string& text);
int UsageError(const char* command, const std::string& text);

// The command line's message box: prints the text on stderr and answers a question with
// the answer the command set (No unless it was told --yes), saying which.
void InstallCliMessageBox();
// Sets the answer to the questions that follow, for as long as the object lives.
class ScopedAnswer {
public:
    explicit ScopedAnswer(bool yes);
    ~ScopedAnswer();
    ScopedAnswer(const ScopedAnswer&) = delete;
    ScopedAnswer& operator=(const ScopedAnswer&) = delete;

private:
    int previous_;
};

// Texts of the card as the card browser shows them: 8-bit ANSI up to the first NUL.
std::string CardText(const uint8_t* bytes, size_t max);
std::string JsonString(const std::string& utf8);
// Text for a terminal: control characters (C0, DEL, C1) shown as \xNN, so that a name from a
// card or a file name cannot move the cursor or change the terminal's state.
std::string TerminalText(const std::string& utf8);
std::string PathText(const std::filesystem::path& path);
bool ParseSlot(const std::string& text, int32_t& slot);

// Why an image did not open, from OpenImage's result.
std::string OpenFailureText(int32_t result);

// A private folder for files converted on their way to the card, removed with everything in
// it when the object goes.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    // Empty when the folder could not be made.
    const std::filesystem::path& Path();

private:
    std::filesystem::path path_;
    bool tried_ = false;
    platform::Leftover leftover_;
};
