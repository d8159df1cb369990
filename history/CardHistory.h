// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The card history: every state of every card the program has read or changed, as whole card
// images in a folder of the data folder, named by the card's serial number and the time. The
// newest states are kept, within a count per card and a size in all. No Qt here.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct KeptState {
    std::string name;  // SERIAL-YYYYMMDD-HHMMSS-mmm, the file's name without ".raw"
    std::filesystem::path path;
    std::string serial;  // the header's 12 serial bytes in hexadecimal
    int64_t timeMs = 0;  // when it was kept: milliseconds since 1970, UTC
    uintmax_t size = 0;
};

// What a state holds, as the history lists it.
struct StateSummary {
    int32_t saves = 0;       // files other than the system file
    int32_t damaged = 0;     // of them, those the rescue analysis finds damaged
    int32_t freeBlocks = 0;  // as the table counts them
    // Why no card opens from it ("both directory copies are damaged"); empty when one does. The
    // counts are then only what a rescue would find.
    std::string unopenable;
};

// "12 saves (1 damaged), 709 blocks free" ("1 save", "1 block free"), as the command line and the restore
// question say it; "does not open: both directory copies are damaged" for a state no card opens from.
std::string SummaryText(const StateSummary& summary);

struct HistoryLimits {
    size_t perCard = 30;
    uintmax_t totalBytes = uintmax_t{1} << 30;
};

class CardHistory {
public:
    enum class KeepResult { Kept, Unchanged, Failed };

    // folder: the history's own folder (see FolderIn).
    explicit CardHistory(std::filesystem::path folder, HistoryLimits limits = {});

    // The history folder of a data folder.
    static std::filesystem::path FolderIn(const std::filesystem::path& dataFolder);
    // Whether file (links followed) is a kept state of some data folder's history: a file named as
    // states are, in a folder named as history folders are. Such a file is never changed as a card:
    // the state would be gone, and the history would still name it.
    static bool IsKeptStateFile(const std::filesystem::path& file);
    const std::filesystem::path& Folder() const { return folder_; }

    // Keeps image (a whole card) unless a state of the same card already holds these bytes
    // (Unchanged), then drops the oldest states over the limits (never the one just kept).
    // Failed with the reason in error ("FILE: No space left on device"). keptName: the state
    // that holds the image now, the new one or the one that held it already.
    KeepResult Keep(std::span<const uint8_t> image, std::string* error = nullptr,
                    std::string* keptName = nullptr);

    // Every kept state, newest first. A folder that is not there holds none; one that is there
    // but cannot be read (not a folder, no permission) sets error ("FOLDER: Not a directory").
    std::vector<KeptState> List(std::string* error = nullptr) const;
    // The state of that name, or none.
    std::optional<KeptState> Find(const std::string& name) const;
    // Removes a state; false with the reason in error.
    bool Remove(const std::string& name, std::string* error = nullptr);
    // A state's bytes, of the 8 MiB card; false with the reason in error.
    static bool Load(const KeptState& state, std::vector<uint8_t>& bytes, std::string* error = nullptr);
    // A state's bytes as kept, of whichever card size it is; false with the reason in error.
    static bool LoadAsKept(const KeptState& state, std::vector<uint8_t>& bytes, std::string* error = nullptr);

    // What a state holds, from its system sectors alone; false with the reason in error.
    static bool Summarise(const KeptState& state, StateSummary& summary, std::string* error = nullptr);
    static StateSummary Summarise(std::span<const uint8_t> image);
    // "2026-12-18 21:05:12" in local time.
    static std::string LocalTimeText(int64_t ms);

    // The serial number a card's image is kept under.
    static std::string SerialOf(std::span<const uint8_t> image);
    // The clock the names are made from (tests set their own): milliseconds since 1970, UTC.
    void SetClock(std::function<int64_t()> clock) { clock_ = std::move(clock); }

private:
    void DropOverLimits(const std::string& serial, const std::string& keep);
    // The newest state of that card whose bytes are image's; none when no state holds them.
    std::optional<KeptState> Holding(const std::string& serial, std::span<const uint8_t> image) const;

    std::filesystem::path folder_;
    HistoryLimits limits_;
    std::function<int64_t()> clock_;
};
