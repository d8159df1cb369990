// SPDX-License-Identifier: GPL-3.0-or-later
// check: whether the card is sound.
#include <algorithm>
#include <cstdio>
#include <map>

#include "card/CardImage.h"
#include "card/CardRepair.h"
#include "card/CardRescue.h"
#include "card/SystemFile.h"
#include "cli/Args.h"
#include "cli/CardSource.h"
#include "cli/Commands.h"
#include "cli/RescueFindings.h"

namespace {
// Problems the open does not look for: sectors claimed twice, data the medium does not hold, a
// wrong header checksum, size field or free count (other tools refuse such a card), a damaged copy of the
// directory or the table.
std::vector<std::string> DeeperProblems() {
    std::vector<std::string> out;
    std::map<int32_t, int32_t> owner;
    for (int32_t slot = 0; slot < GetFileCount(); ++slot) {
        CardDirEntry e;
        GetDirEntry(slot, e);
        int32_t s = e.FirstSector();
        for (uint32_t k = 0; k < std::max<uint16_t>(e.SectorCount(), 1) && IsDataSector(s); ++k) {
            auto [it, fresh] = owner.emplace(s, slot);
            if (!fresh) {
                out.push_back("slot " + std::to_string(slot) + " and slot " + std::to_string(it->second) +
                              " share sector " + std::to_string(s));
                break;
            }
            bool system = IsSystemFileEntry(e);
            if (s >= GetMediumSectors() && !system) {
                out.push_back("slot " + std::to_string(slot) + " uses sector " + std::to_string(s) +
                              ", which the medium does not hold");
                break;
            }
            s = GetLink(s);
        }
    }
    RescueReport report = AnalyseCard(InstalledImage(), GetMediumSectors());
    if (!report.headerSound)
        out.push_back("the header's checksum is wrong; repair rewrites it");
    if (std::string why = HeaderSizeProblem(InstalledImage()); !why.empty())
        out.push_back(why + "; repair rewrites it");
    if (report.freeCountStored != report.freeCountActual)
        out.push_back("the table counts " + std::to_string(report.freeCountStored) + " free blocks, but " +
                      std::to_string(report.freeCountActual) + " are free; repair counts them again");
    // The open takes the other copy without a word, and whatever only the damaged one held is gone.
    for (const CopyFinding* kind : {report.directories, report.tables}) {
        const bool directory = kind == report.directories;
        const int32_t used = directory ? report.dirCopy : report.batCopy;
        const CopyFinding& inUse = kind[used - (directory ? DIR_A_SECTOR : BAT_A_SECTOR)];
        const CopyFinding& other = &inUse == &kind[0] ? kind[1] : kind[0];
        if (!other.sound)
            out.push_back(std::string(directory ? "directory" : "table") + " copy " +
                          CopyLetter(other.sector) + " is damaged; the card is read from copy " +
                          CopyLetter(inUse.sector) + " (counter " + std::to_string(inUse.counter) +
                          "), which lacks what only copy " + CopyLetter(other.sector) +
                          " held if it was the newer one; repair writes it again");
    }
    // A cut between a table write and a directory write can leave blocks that no file uses.
    if (!report.lostSectors.empty())
        out.push_back(LostChainsText(report) + " (" + BlockRanges(report.lostSectors) +
                      "); export --rescue copies them off, repair frees them");
    return out;
}
}  // namespace

int CheckCommand(const std::vector<std::string>& raw) {
    Args args;
    auto source = ParseImageCommand(raw, KnownArgs{}, args);
    if (!source)
        return EXIT_UNUSABLE;
    if (!args.positional.empty())
        return UsageError("check", "unexpected argument " + args.positional.front());
    // A card that does not open is refused as by every command (2); one that opens with a
    // problem is unsound (1).
    if (int rc = OpenCard(*source); rc != EXIT_OK)
        return rc;
    std::vector<std::string> problems = DeeperProblems();
    for (const auto& p : problems) PrintError(source->Name() + ": " + p);
    if (!problems.empty())
        return EXIT_FAILED;
    std::printf("%s: sound, %d files, %s\n", source->Name().c_str(), GetFileCount(),
                UsableBlocksText().c_str());
    return EXIT_OK;
}
