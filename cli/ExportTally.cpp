// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/ExportTally.h"

#include <cstdio>
#include <string>
#include <system_error>

#include "cli/CliSupport.h"
#include "platform/AtomicFile.h"
#include "platform/Codepage.h"

// Keeps the result of an export into one folder. The folder is settled first, then each save is
// booked once, either by its outcome or as skipped for a name already taken, and failures found at
// a batch's commit are moved over before the summary is printed.
bool ExportTally::MakeFolder(const std::filesystem::path& dir) {
    std::error_code made, ec;
    std::filesystem::create_directories(dir, made);
    // The folder's presence decides, not the creation's error, which only supplies the message.
    if (!std::filesystem::is_directory(dir, ec)) {
        PrintError(TerminalPath(dir) + ": " + (made ? made.message() : std::string("not a folder")));
        return false;
    }
    // Said once for the folder, not once for every save that could not be made in it.
    if (const std::string why = platform::WhyFolderNotWritable(dir); !why.empty()) {
        PrintError(TerminalPath(dir) + ": " + why + "; nothing was exported");
        return false;
    }
    return true;
}

bool ExportTally::ClaimName(size_t slot, const std::string& name) {
    if (names_.insert(name).second)
        return true;
    // The skip is counted here, so the caller must not pass this save to Count as well.
    PrintError("slot " + std::to_string(slot) + " skipped: an earlier save has the file name " +
               TerminalText(name));
    ++skipped_;
    return false;
}

void ExportTally::Count(ExportOutcome outcome) {
    switch (outcome) {
        case ExportOutcome::Written:
            ++written_;
            break;
        case ExportOutcome::WrittenInPart:
            // Counted in both, so the parts stay within the written: 10 written, 2 of them in
            // part.
            ++written_;
            ++inPart_;
            break;
        case ExportOutcome::Skipped:
            ++skipped_;
            break;
        case ExportOutcome::Failed:
            ++failed_;
            break;
    }
}

void ExportTally::WrittenFilesFailed(int count) {
    // Moves the files over, leaving the total as it was: 12 written and 0 failed become 10 and 2
    // for a count of 2.
    written_ -= count;
    failed_ += count;
}

void ExportTally::PrintSummary(const std::string& source) const {
    std::string inPart = inPart_ ? ", of them " + std::to_string(inPart_) + " only in part" : "";
    std::printf("%s: exported %d%s, skipped %d, failed %d\n", source.c_str(), written_, inPart.c_str(),
                skipped_, failed_);
}
