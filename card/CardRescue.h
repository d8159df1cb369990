// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What can be saved from a card that may be damaged: for each system structure the copy to
// trust, every directory entry with its chain walked and judged, and the blocks the table
// holds for no file. Works on the raw bytes alone; nothing here touches the image store.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "card/CardLayout.h"

// One copy of a directory or a table.
struct CopyFinding {
    int32_t sector = 0;
    bool sound = false;  // its checksums match
    uint16_t counter = 0;
};

// One used directory entry.
struct RescuedSave {
    int32_t dirIndex = 0;
    CardDirEntry entry;             // file byte order
    std::vector<uint16_t> sectors;  // the chain in order, as far as it is sound
    bool intact = false;            // chain whole, every block a data block the medium holds, none shared
    bool system = false;            // the card's own system file
    std::string problem;            // what is wrong, empty when intact
    // What a repair rewrites to keep it ("its chain ended at block 16"), empty when it cannot:
    // its chain is whole up to its entry's block count with only the end link wrong, or whole and
    // ended with only the count out of range; no block of it is another save's.
    std::string mend;
    int32_t sharedWith = -1;   // another save (its index in saves) one of whose blocks the chain meets
    uint16_t sharedBlock = 0;  // the first such block
    int32_t dirCopy = 0;       // the directory copy its entry was read from (1 or 2)
    // Intact only by what a damaged copy holds, which the card opens without: "directory copy B",
    // "table copy B" or both. Empty for a save of the copies the card opens with.
    std::string onlyIn;
    // Its entry is read from the damaged directory copy alone: any of its bytes may be the damage
    // that copy's checksum found.
    bool entryFromDamagedCopy = false;
    // For a save only the damaged directory copy holds: the name the sound copy gives the file
    // of the same codes at its place, when only the name differs; the damage may be in it.
    std::string nameInSoundCopy;

    bool Mendable() const { return !mend.empty(); }
    // Whether a repair keeps it: intact, or mended.
    bool Kept() const { return intact || Mendable(); }
};

// Allocated blocks no entry's chain reaches, in the order the table still links them: the chain
// of a save whose entry is lost, or a save's own tail a broken link cut off.
struct LostChain {
    std::vector<uint16_t> sectors;  // from the first block on
    bool ends = false;              // its last link ends the chain
};

struct RescueReport {
    bool headerSound = false;
    CopyFinding directories[2];  // A, B
    CopyFinding tables[2];
    int32_t dirCopy = 0;  // the sector of the directory copy chosen (1 or 2)
    int32_t batCopy = 0;  // the sector of the table copy chosen (3 or 4)
    bool dirChosenSound = false;
    bool batChosenSound = false;
    int32_t mediumSectors = sector_count;
    // The card's sectors the image holds whole: a file cut short lacks those from here on, which
    // read as unreadable.
    int32_t imageSectors = sector_count;
    int32_t cardSectors = sector_count;
    // In directory order, the system file included; after them the saves only the damaged newer
    // directory copy holds.
    std::vector<RescuedSave> saves;
    std::vector<uint16_t> lostSectors;  // allocated in the chosen table, reached by no entry's chain
    std::vector<LostChain> lostChains;  // the same blocks, each in one chain
    // Entries only the damaged newer directory copy holds that are sane but for codes no game
    // writes: not taken for saves, their blocks lost. One line each, as StructureProblems gives it.
    std::vector<std::string> untrustedEntries;
    int32_t freeCountStored = 0;        // what the chosen table says is free
    int32_t freeCountActual = 0;        // the free links in it

    // Saves (the system file is not one) intact in the copies the card opens with.
    int32_t IntactCount() const;
    // The intact saves that only a damaged copy holds: a change rewrites that copy and loses them.
    std::vector<const RescuedSave*> OnlyInDamagedCopies() const;
    int32_t OnlyInDamagedCount() const;
    // Saves whose chains are not whole.
    int32_t DamagedCount() const;
    // Whether the card is in order as it stands: both chosen copies sound, the header sound,
    // every file intact and no lost block. A card that opens may still fall short of this.
    bool Sound() const;
    // The problems with the system structures, one line each (empty when there are none).
    std::vector<std::string> StructureProblems() const;
    // The newer counter of the two copies chosen: what the card is read from. A damaged copy's
    // counter may be anything and is left out.
    uint16_t CounterInUse() const;
};

// Analyses image (any length; missing bytes count as zero) of a card whose medium holds
// mediumSectors sectors (blocks at and above it are not on the card, except for the system
// file, which keeps them from other files).
RescueReport AnalyseCard(std::span<const uint8_t> image, int32_t mediumSectors = max_sector_count);
// The same of a card of cardSectors sectors of which the image holds only the first
// imageSectors: the blocks past them are unreadable, and a chain that reaches one breaks there.
RescueReport AnalyseCutCard(std::span<const uint8_t> image, int32_t cardSectors, int32_t imageSectors);
// The same from the system sectors alone (the header, directories and tables: the analysis reads
// no others) of a card of cardSectors sectors.
RescueReport AnalyseSystemSectors(std::span<const uint8_t> systemSectors, int32_t cardSectors,
                                  int32_t mediumSectors = max_sector_count);

// The header's soundness and the directory and table copies to trust, as AnalyseCard finds them,
// from the system sectors alone (any length; missing bytes count as zero) and without walking any
// file's chain: what a whole-card write needs to order its writes.
struct SystemCopies {
    bool headerSound = false;
    CopyFinding directories[2];  // A, B
    CopyFinding tables[2];
    int32_t dirCopy = 0;  // 1 or 2
    int32_t batCopy = 0;  // 3 or 4
};
SystemCopies FindSystemCopies(std::span<const uint8_t> systemSectors);

// "1 block", "2 blocks": a count and its noun, the plural from 2 on and for 0.
std::string CountOf(size_t n, const std::string& one, const std::string& many);
// "128 blocks in 16 chains the table still holds, of saves whose entries are lost (or a save's
// tail a broken link cut off)": what the lost blocks are, as rescue, check and repair name them.
std::string LostChainsText(const RescueReport& report);
// What a save only a damaged copy holds is, in the words of rescue and repair: "only in the
// damaged directory copy B, its entry read from that copy, which may carry the damage" and, when
// the sound copy names the file at its place otherwise, what it names it.
std::string OnlyInDamagedCopyText(const RescuedSave& save);
// "lost-chain-104.bin": the name of the file a lost chain is copied off to, by its first block.
std::string LostChainFileName(const LostChain& chain);
// A lost chain's blocks as they stand, in chain order: raw data, no entry.
std::vector<uint8_t> LostChainBytes(std::span<const uint8_t> image, const LostChain& chain);

// "A" for the first copy of a directory or a table (sector 1 or 3), "B" for the second.
char CopyLetter(int32_t sector);

// A file's name for messages: the entry's name (file byte order), printable ASCII only, "?" for
// any other byte.
std::string EntryNameText(const CardDirEntry& entry);

// A file's bytes as the extraction writes them: its entry (file byte order) and its sectors in
// chain order, as far as the chain is sound; a damaged file's entry counts only the sectors
// recovered. Empty when not even the first sector is there.
std::vector<uint8_t> RescuedFileBytes(std::span<const uint8_t> image, const RescuedSave& save);
