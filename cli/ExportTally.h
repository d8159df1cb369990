// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What export and export --rescue share when they write many saves into one folder: the folder
// made, one file per name, and the counts of the summary line.
#include <cstddef>
#include <filesystem>
#include <set>
#include <string>

// WrittenInPart: written with fewer blocks than the save has (a rescue of a broken chain).
enum class ExportOutcome { Written, WrittenInPart, Skipped, Failed };

class ExportTally {
public:
    // Makes the destination folder; false after the error line when there is no folder there.
    static bool MakeFolder(const std::filesystem::path& dir);
    // True for a name no earlier save of this export had; otherwise says so for slot and counts
    // the save skipped.
    bool ClaimName(size_t slot, const std::string& name);
    void Count(ExportOutcome outcome);
    // Files counted written that failed when their batch was committed.
    void WrittenFilesFailed(int count);
    int Failed() const { return failed_; }
    int Skipped() const { return skipped_; }
    int InPart() const { return inPart_; }
    // "SOURCE: exported W, skipped S, failed F" on stdout, with ", of them P only in part" after
    // W when some were.
    void PrintSummary(const std::string& source) const;

private:
    int written_ = 0;  // those in part too
    int inPart_ = 0;
    int skipped_ = 0;
    int failed_ = 0;
    std::set<std::string> names_;  // as the file system takes them
};
