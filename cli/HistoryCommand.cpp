// SPDX-License-Identifier: GPL-3.0-or-later
// history: the card states kept in the data folder, newest first.
#include <cstdio>

#include "cli/Args.h"
#include "cli/CliSupport.h"
#include "cli/Commands.h"
#include "history/CardHistory.h"
#include "platform/DataFolder.h"

namespace {
// Lists the kept card states as text or as one JSON object, and holds the helpers that turn the
// arguments into the data folder and its history folder. Both helpers start from --data-dir, or
// the default folder without it, so the usability check and the listing look at the same place.
// HistoryCommand settles bad arguments, an unusable folder and an unreadable history before it
// prints any listing, then summarises, prints and totals the states in one pass. A state that
// cannot be summarised still gets its row, and the exit code stays EXIT_OK.
std::filesystem::path DataFolder(const Args& args) {
    const std::string* dir = args.Option("--data-dir");
    return dir ? std::filesystem::path(*dir) : DefaultDataFolder();
}
}  // namespace

std::filesystem::path HistoryFolderOf(const Args& args) {
    return CardHistory::FolderIn(DataFolder(args));
}

// Prints the reason itself when the folder is refused, so a caller only has to return its exit
// code.
bool DataFolderUsable(const Args& args) {
    const std::filesystem::path folder = DataFolder(args);
    const std::string why = WhyNotAFolder(folder);
    if (why.empty())
        return true;
    PrintError(TerminalPath(folder) + ": not a data folder: " + why);
    return false;
}

int HistoryCommand(const std::vector<std::string>& raw) {
    Args args;
    if (!ParseArgs(raw, KnownArgs{{"--json"}, {"--data-dir"}}, args))
        return EXIT_UNUSABLE;
    if (!args.positional.empty())
        return UsageError("history", "unexpected argument " + args.positional.front());
    if (!DataFolderUsable(args))
        return EXIT_FAILED;
    CardHistory history(HistoryFolderOf(args));
    std::string unreadable;
    std::vector<KeptState> states = history.List(&unreadable);
    // An empty list is a valid result; only a text in unreadable ends the command, while no JSON
    // has been started yet.
    if (!unreadable.empty()) {
        PrintError(unreadable);
        return EXIT_FAILED;
    }
    bool json = args.Has("--json");
    if (json)
        std::printf("{\"folder\":%s,\"states\":[", JsonString(PathText(history.Folder())).c_str());
    else
        std::printf("%s:\n", TerminalPath(history.Folder()).c_str());
    uintmax_t total = 0;
    for (size_t i = 0; i < states.size(); ++i) {
        const KeptState& s = states[i];
        total += s.size;
        StateSummary sum;
        std::string error;
        const bool read = CardHistory::Summarise(s, sum, &error);
        // A state no card opens from is what it is, not a card of the saves a rescue would find.
        const bool opens = read && sum.unopenable.empty();
        // A failed read gives the error, a state that opens gives an empty text, and one that was
        // read but does not open gives its summary.
        const std::string problem = !read ? "unreadable: " + error : opens ? "" : SummaryText(sum);
        if (json) {
            // Counts of a state that does not open print as null, since a zero would look like a
            // real count.
            auto count = [opens](int32_t n) { return opens ? std::to_string(n) : std::string("null"); };
            std::printf(
                "%s{\"name\":%s,\"serial\":\"%s\",\"time\":%s,\"bytes\":%ju,\"saves\":%s,\"damaged\":%s,"
                "\"free_blocks\":%s,\"readable\":%s%s}",
                i ? "," : "", JsonString(s.name).c_str(), s.serial.c_str(),
                JsonString(CardHistory::LocalTimeText(s.timeMs)).c_str(), s.size, count(sum.saves).c_str(),
                count(sum.damaged).c_str(), count(sum.freeBlocks).c_str(), opens ? "true" : "false",
                opens ? "" : (",\"problem\":" + JsonString(problem)).c_str());
        } else if (opens) {
            std::printf("  %s  %s  %s, %ju bytes\n", s.name.c_str(),
                        CardHistory::LocalTimeText(s.timeMs).c_str(), SummaryText(sum).c_str(), s.size);
        } else {
            std::printf("  %s  %s  %s\n", s.name.c_str(), CardHistory::LocalTimeText(s.timeMs).c_str(),
                        problem.c_str());
        }
    }
    if (json)
        std::printf("],\"bytes\":%ju}\n", total);
    else
        std::printf("%zu %s, %ju bytes\n", states.size(), states.size() == 1 ? "state" : "states", total);
    return EXIT_OK;
}
