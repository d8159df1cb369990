// SPDX-License-Identifier: GPL-3.0-or-later
#include "card/CardRescue.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "card/CardFile.h"
#include "card/SharedBlocks.h"
#include "card/SystemFile.h"

namespace {
using Sector = std::array<uint8_t, sector_size>;

// Sector n of the image; bytes past its end read as zero.
Sector ReadSector(std::span<const uint8_t> image, int32_t n) {
    Sector out{};
    size_t from = static_cast<size_t>(n) * sector_size;
    if (from < image.size())
        std::memcpy(out.data(), image.data() + from, std::min<size_t>(sector_size, image.size() - from));
    return out;
}

// The newer copy when it is sound, else the other when that is, else the newer one: what the
// image store does, but with an answer when neither passes.
int32_t Choose(const CopyFinding& a, const CopyFinding& b) {
    const CopyFinding& newer = CounterNewer(a.counter, b.counter) ? a : b;
    const CopyFinding& older = &newer == &a ? b : a;
    if (newer.sound || !older.sound)
        return newer.sector;
    return older.sector;
}

std::array<Sector, 5> ReadSystemSectors(std::span<const uint8_t> image) {
    std::array<Sector, 5> system;
    for (int32_t n = HEADER_SECTOR; n <= BAT_B_SECTOR; ++n) system[static_cast<size_t>(n)] = ReadSector(image, n);
    return system;
}

SystemCopies CopiesIn(const std::array<Sector, 5>& system) {
    SystemCopies c;
    c.headerSound = HeaderSound(system[HEADER_SECTOR].data());
    for (int i = 0; i < 2; ++i) {
        const uint8_t* dir = system[static_cast<size_t>(DIR_A_SECTOR + i)].data();
        const uint8_t* bat = system[static_cast<size_t>(BAT_A_SECTOR + i)].data();
        c.directories[i] = {DIR_A_SECTOR + i, DirectorySound(dir), GetBE16(dir + DIR_COUNTER)};
        c.tables[i] = {BAT_A_SECTOR + i, TableSound(bat), GetBE16(bat + BAT_COUNTER)};
    }
    c.dirCopy = Choose(c.directories[0], c.directories[1]);
    c.batCopy = Choose(c.tables[0], c.tables[1]);
    return c;
}

std::string Block(int32_t s) {
    return "block " + std::to_string(s);
}

// A block count no file on the card can have: then the chain alone says how long the file is.
bool CountOutOfRange(int32_t count, int32_t cardSectors) {
    return count == 0 || count > cardSectors - first_data_sector;
}

// Walks a file's chain in the table and says what stops it, if anything does, and what a repair
// would rewrite to keep it when that is only the chain's end link or the entry's count.
void WalkChain(RescuedSave& save, const uint8_t* table, int32_t mediumSectors, int32_t cardSectors,
               int32_t imageSectors) {
    const int32_t stored = save.entry.SectorCount();
    const bool countKnown = !CountOutOfRange(stored, cardSectors);
    // A count out of range is walked past to the chain's own end: seen[] ends any loop.
    const int32_t count = countKnown ? stored : max_sector_count;
    int32_t s = save.entry.FirstSector();
    if (!IsDataSectorOf(s, cardSectors)) {
        save.problem = s < first_data_sector
                           ? "its chain starts in system " + Block(s)
                           : "its first block (" + std::to_string(s) + ") is outside the card";
        return;
    }
    std::array<bool, max_sector_count> seen{};
    for (int32_t k = 0;; ++k) {
        if (seen[static_cast<size_t>(s)]) {
            save.problem = "its chain runs back into its own " + Block(s);
            return;
        }
        if (!save.system && s >= mediumSectors) {
            save.problem = "it uses " + Block(s) + ", which the medium does not hold";
            return;
        }
        if (s >= imageSectors) {
            save.problem = "it uses " + Block(s) + ", which the image does not hold: the file is cut short";
            return;
        }
        seen[static_cast<size_t>(s)] = true;
        save.sectors.push_back(static_cast<uint16_t>(s));
        uint16_t link = GetBE16(table + 2 * s);
        if (link == LINK_FREE) {
            save.problem = "its chain runs into " + Block(s) + ", which the table marks free";
            return;
        }
        if (k == count - 1) {
            if (link != LINK_LAST) {
                save.problem = "its chain goes on past its " + std::to_string(count) + " blocks";
                save.mend = "its chain ended at " + Block(s);
            }
            return;
        }
        if (link == LINK_LAST) {
            if (countKnown) {
                save.problem = "its chain ends after " + std::to_string(k + 1) + " of its " +
                               std::to_string(count) + " blocks";
            } else if (stored != 0 || k > 0) {  // a count of 0 has always been read as 1
                save.problem = "its entry counts " + std::to_string(stored) +
                               " blocks, but its chain ends after " + std::to_string(k + 1);
                save.mend = "its block count set to " + std::to_string(k + 1);
            }
            return;
        }
        if (link < first_data_sector) {
            save.problem = "its chain runs into system " + Block(link);
            return;
        }
        if (link >= cardSectors) {
            save.problem = "its chain points outside the card (to " + std::to_string(link) + ")";
            return;
        }
        s = link;
    }
}

// The newer copy when the card opens with the older one: damaged, it may still hold the last
// change. An older damaged copy holds a state already left behind (a save deleted since) and is
// no evidence; 0 then.
int32_t PassedOverCopy(const CopyFinding& a, const CopyFinding& b, int32_t chosen) {
    const CopyFinding& newer = CounterNewer(a.counter, b.counter) ? a : b;
    return newer.sector != chosen && !newer.sound ? newer.sector : 0;
}

// Where chains are walked: the table the card opens with, the passed-over one (null when there
// is none) and the card's geometry.
struct ChainTables {
    const uint8_t* table;
    const uint8_t* spare;
    int32_t spareSector;
    int32_t mediumSectors;
    int32_t cardSectors;
    int32_t imageSectors;
};

RescuedSave WalkedIn(RescuedSave save, const uint8_t* table, const ChainTables& t) {
    save.sectors.clear();
    save.problem.clear();
    save.mend.clear();
    WalkChain(save, table, t.mediumSectors, t.cardSectors, t.imageSectors);
    return save;
}

using SectorUsers = std::array<int32_t, max_sector_count>;

SectorUsers UsersOf(const std::vector<RescuedSave>& saves) {
    SectorUsers users{};
    for (const RescuedSave& save : saves)
        for (uint16_t s : save.sectors) ++users[s];
    return users;
}

bool NoneUsed(const std::vector<uint16_t>& sectors, const SectorUsers& users) {
    return std::none_of(sectors.begin(), sectors.end(), [&users](uint16_t s) { return users[s] > 0; });
}

// A chain broken in the table the card opens with but whole, of its entry's length, in the
// passed-over newer one, over blocks no other save uses: the save the newer table was written for.
void MendFromSpareTable(std::vector<RescuedSave>& saves, const ChainTables& t) {
    if (!t.spare)
        return;
    SectorUsers users = UsersOf(saves);
    for (RescuedSave& save : saves) {
        if (save.problem.empty())
            continue;
        RescuedSave again = WalkedIn(save, t.spare, t);
        for (uint16_t s : save.sectors) --users[s];
        if (again.problem.empty() && NoneUsed(again.sectors, users)) {
            save.sectors = std::move(again.sectors);
            save.problem.clear();
            save.onlyIn = std::string("table copy ") + CopyLetter(t.spareSector);
        }
        for (uint16_t s : save.sectors) ++users[s];
    }
}

bool SameFile(const CardDirEntry& a, const CardDirEntry& b) {
    return SameCardFile(a.bytes.data(), b.bytes.data());
}

// A slot no file holds: marked free, or all of one byte as a wiped directory leaves it.
bool IsBlankEntry(const uint8_t* card) {
    const auto allOf = [card](uint8_t b) {
        return std::all_of(card, card + dir_entry_size, [b](uint8_t c) { return c == b; });
    };
    return IsEmptyCardEntry(card) || allOf(0x00) || allOf(0xFF);
}

// Every game and maker code a game has written is capital letters and digits ("GZLE", "01",
// "8P"); a damaged byte in one mostly is not.
bool CodesLookRight(const CardDirEntry& e) {
    return std::all_of(e.bytes.begin(), e.bytes.begin() + CardDirEntry::CODES_LENGTH,
                       [](uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

// The entry with codes that look right put in, to see whether the rest of it does.
CardDirEntry WithSaneCodes(CardDirEntry entry) {
    std::memset(entry.bytes.data(), 'A', CardDirEntry::CODES_LENGTH);
    return entry;
}

// "GF7E0k": the codes as they stand, "?" for a byte that is not printable ASCII.
std::string CodesText(const CardDirEntry& e) {
    std::string out;
    for (size_t i = 0; i < CardDirEntry::CODES_LENGTH; ++i) {
        const uint8_t c = e.bytes[i];
        out.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?');
    }
    return out;
}

// An entry of a damaged copy is trusted no further than its own bytes look like one.
bool LooksLikeAnEntry(const CardDirEntry& e, int32_t cardSectors) {
    return CodesLookRight(e) && e.SectorCount() >= 1 && e.SectorCount() <= cardSectors - first_data_sector &&
           IsDataSectorOf(e.FirstSector(), cardSectors);
}

// The saves only the passed-over newer directory copy holds: entries the chosen copy has no file
// of, sane in their own bytes, whose chains are whole (in the chosen table, else the passed-over
// one) over blocks no entry of the chosen copy uses. Two such that claim one block or one name
// are both left out: neither can be told for the real one.
std::vector<RescuedSave> FoundOnlyInSpareDirectory(const std::vector<RescuedSave>& saves, const uint8_t* dir,
                                                   int32_t dirSector, const ChainTables& t,
                                                   std::vector<std::string>& untrusted) {
    std::vector<RescuedSave> found;
    const SectorUsers users = UsersOf(saves);
    for (int32_t j = 0; dir && j < dir_entry_count; ++j) {
        const uint8_t* card = dir + static_cast<size_t>(j) * dir_entry_size;
        if (IsBlankEntry(card))
            continue;
        RescuedSave save;
        save.dirIndex = j;
        save.dirCopy = dirSector;
        save.entry = EntryFromCardOrder(card);
        save.system = IsSystemFileEntry(save.entry);
        if (std::any_of(saves.begin(), saves.end(),
                        [&save](const auto& s) { return SameFile(s.entry, save.entry); }))
            continue;
        if (!LooksLikeAnEntry(save.entry, t.cardSectors)) {
            // Sane but for its codes: most likely a save's entry with a damaged byte in them.
            if (!CodesLookRight(save.entry) && LooksLikeAnEntry(WithSaneCodes(save.entry), t.cardSectors))
                untrusted.push_back(
                    std::string("entry ") + std::to_string(j) + " of directory copy " +
                    CopyLetter(dirSector) + " (\"" + EntryNameText(save.entry) + "\", codes " +
                    CodesText(save.entry) +
                    ") is not taken for a save's: its codes are no game's; its blocks count as lost");
            continue;
        }
        save.onlyIn = std::string("directory copy ") + CopyLetter(dirSector);
        save.entryFromDamagedCopy = true;
        for (const RescuedSave& sound : saves)
            if (sound.dirIndex == j &&
                std::memcmp(sound.entry.GameCode(), save.entry.GameCode(), CardDirEntry::CODES_LENGTH) == 0)
                save.nameInSoundCopy = EntryNameText(sound.entry);
        RescuedSave walked = WalkedIn(save, t.table, t);
        if (!walked.problem.empty() && t.spare) {
            walked = WalkedIn(save, t.spare, t);
            walked.onlyIn += std::string(" and table copy ") + CopyLetter(t.spareSector);
        }
        if (walked.problem.empty() && NoneUsed(walked.sectors, users))
            found.push_back(std::move(walked));
    }
    SectorUsers claims = UsersOf(found);
    std::vector<RescuedSave> out;
    for (const RescuedSave& save : found) {
        auto namesakes = std::count_if(found.begin(), found.end(),
                                       [&save](const auto& s) { return SameFile(s.entry, save.entry); });
        if (namesakes == 1 && std::all_of(save.sectors.begin(), save.sectors.end(),
                                          [&claims](uint16_t s) { return claims[s] == 1; }))
            out.push_back(save);
    }
    return out;
}

// Blocks past imageSectors are left out: an image cut short does not hold them.
std::vector<uint16_t> LostSectors(const std::vector<RescuedSave>& saves, const uint8_t* table,
                                  int32_t cardSectors, int32_t imageSectors) {
    std::array<bool, max_sector_count> used{};
    for (const RescuedSave& save : saves)
        for (uint16_t s : save.sectors) used[s] = true;
    std::vector<uint16_t> out;
    for (int32_t s = first_data_sector; s < std::min(cardSectors, imageSectors); ++s)
        if (!used[static_cast<size_t>(s)] && GetBE16(table + 2 * s) != LINK_FREE)
            out.push_back(static_cast<uint16_t>(s));
    return out;
}

// The lost blocks, each in one chain: from each block no other lost block links to, along the
// table's links while they lead to lost blocks not yet taken; then from the lowest block left
// (a loop of lost blocks) likewise.
std::vector<LostChain> LostChainsOf(const std::vector<uint16_t>& lost, const uint8_t* table,
                                    int32_t cardSectors) {
    std::array<bool, max_sector_count> isLost{}, linkedFromLost{}, taken{};
    for (uint16_t s : lost) isLost[s] = true;
    auto linkOf = [table](uint16_t s) { return GetBE16(table + 2 * s); };
    for (uint16_t s : lost)
        if (IsDataSectorOf(linkOf(s), cardSectors) && linkOf(s) != s)
            linkedFromLost[linkOf(s)] = true;
    std::vector<LostChain> out;
    auto follow = [&](uint16_t s) {
        LostChain chain;
        for (;;) {
            taken[s] = true;
            chain.sectors.push_back(s);
            const uint16_t link = linkOf(s);
            if (!IsDataSectorOf(link, cardSectors) || !isLost[link] || taken[link]) {
                chain.ends = link == LINK_LAST;
                break;
            }
            s = link;
        }
        out.push_back(std::move(chain));
    };
    for (uint16_t s : lost)
        if (!linkedFromLost[s])
            follow(s);
    for (uint16_t s : lost)
        if (!taken[s])
            follow(s);
    std::sort(out.begin(), out.end(),
              [](const auto& a, const auto& b) { return a.sectors[0] < b.sectors[0]; });
    return out;
}

int32_t FreeInTable(const uint8_t* table, int32_t cardSectors) {
    int32_t n = 0;
    for (int32_t s = first_data_sector; s < cardSectors; ++s)
        if (GetBE16(table + 2 * s) == LINK_FREE)
            ++n;
    return n;
}

RescueReport Analyse(std::span<const uint8_t> image, int32_t cardSectors, int32_t mediumSectors,
                     int32_t imageSectors);
}  // namespace

int32_t RescueReport::IntactCount() const {
    return static_cast<int32_t>(std::count_if(
        saves.begin(), saves.end(), [](const auto& s) { return !s.system && s.intact && s.onlyIn.empty(); }));
}

int32_t RescueReport::OnlyInDamagedCount() const {
    const std::vector<const RescuedSave*> only = OnlyInDamagedCopies();
    return static_cast<int32_t>(
        std::count_if(only.begin(), only.end(), [](const auto* s) { return !s->system; }));
}

std::vector<const RescuedSave*> RescueReport::OnlyInDamagedCopies() const {
    std::vector<const RescuedSave*> out;
    for (const RescuedSave& s : saves)
        if (s.intact && !s.onlyIn.empty())
            out.push_back(&s);
    return out;
}

int32_t RescueReport::DamagedCount() const {
    return static_cast<int32_t>(
        std::count_if(saves.begin(), saves.end(), [](const auto& s) { return !s.system && !s.intact; }));
}

bool RescueReport::Sound() const {
    return StructureProblems().empty() && lostSectors.empty() &&
           std::all_of(saves.begin(), saves.end(), [](const auto& s) { return s.intact; });
}

std::vector<std::string> RescueReport::StructureProblems() const {
    std::vector<std::string> out;
    if (imageSectors < cardSectors)
        out.push_back("the image is cut short: it lacks " +
                      (imageSectors + 1 == cardSectors ? Block(imageSectors)
                                                       : "blocks " + std::to_string(imageSectors) + "-" +
                                                             std::to_string(cardSectors - 1)) +
                      " of the card's " + std::to_string(cardSectors) + ", which read as unreadable");
    if (!headerSound)
        out.push_back("the header's checksum is wrong");
    if (freeCountStored != freeCountActual)
        out.push_back("the table counts " + std::to_string(freeCountStored) + " free blocks, but " +
                      std::to_string(freeCountActual) + " are free");
    for (const auto* kind : {directories, tables}) {
        const char* what = kind == directories ? "directory" : "table";
        bool bothBad = !kind[0].sound && !kind[1].sound;
        if (bothBad)
            out.push_back(std::string("both ") + what + " copies are damaged");
        for (const CopyFinding& c : {kind[0], kind[1]})
            if (!c.sound && !bothBad)
                out.push_back(std::string(what) + " copy " + CopyLetter(c.sector) + " is damaged");
    }
    out.insert(out.end(), untrustedEntries.begin(), untrustedEntries.end());
    return out;
}

uint16_t RescueReport::CounterInUse() const {
    return NewerCounter(directories[dirCopy - DIR_A_SECTOR].counter, tables[batCopy - BAT_A_SECTOR].counter);
}

SystemCopies FindSystemCopies(std::span<const uint8_t> systemSectors) {
    return CopiesIn(ReadSystemSectors(systemSectors));
}

char CopyLetter(int32_t sector) {
    return sector % 2 == 1 ? 'A' : 'B';
}

std::string EntryNameText(const CardDirEntry& e) {
    std::string out;
    for (size_t i = 0; i < CardDirEntry::FILE_NAME_LENGTH; ++i) {
        uint8_t c = e.bytes[CardDirEntry::FILE_NAME + i];
        if (c == 0)
            break;
        out.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?');
    }
    return out;
}

std::string CountOf(size_t n, const std::string& one, const std::string& many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string LostChainsText(const RescueReport& r) {
    return CountOf(r.lostSectors.size(), "block", "blocks") + " in " +
           CountOf(r.lostChains.size(), "chain", "chains") +
           " the table still holds, of saves whose entries are lost (or a save's tail a broken link cut off)";
}

std::string OnlyInDamagedCopyText(const RescuedSave& save) {
    std::string out = "only in the damaged " + save.onlyIn;
    if (save.entryFromDamagedCopy)
        out += ": its chain is whole, but its entry is that copy's and may carry the damage";
    if (!save.nameInSoundCopy.empty())
        out += "; its name may be the damage: the other copy names the file at its place \"" +
               save.nameInSoundCopy + "\"";
    return out;
}

std::string LostChainFileName(const LostChain& chain) {
    return "lost-chain-" + std::to_string(chain.sectors.front()) + ".bin";
}

std::vector<uint8_t> LostChainBytes(std::span<const uint8_t> image, const LostChain& chain) {
    std::vector<uint8_t> out;
    out.reserve(chain.sectors.size() * sector_size);
    for (uint16_t s : chain.sectors) {
        Sector data = ReadSector(image, s);
        out.insert(out.end(), data.begin(), data.end());
    }
    return out;
}

RescueReport AnalyseCard(std::span<const uint8_t> image, int32_t mediumSectors) {
    // The card's size is its image's; an image of no card size is read as the 8 MiB card.
    const auto imageSectors = static_cast<int64_t>(image.size() / sector_size);
    return AnalyseSystemSectors(
        image, IsCardSectorCount(imageSectors) ? static_cast<int32_t>(imageSectors) : sector_count, mediumSectors);
}

RescueReport AnalyseCutCard(std::span<const uint8_t> image, int32_t cardSectors, int32_t imageSectors) {
    return Analyse(image, cardSectors, cardSectors, imageSectors);
}

RescueReport AnalyseSystemSectors(std::span<const uint8_t> image, int32_t cardSectors, int32_t mediumSectors) {
    return Analyse(image, cardSectors, mediumSectors, max_sector_count);
}

namespace {
RescueReport Analyse(std::span<const uint8_t> image, int32_t cardSectors, int32_t mediumSectors,
                     int32_t imageSectors) {
    RescueReport r;
    if (!IsCardSectorCount(cardSectors))
        cardSectors = sector_count;
    r.cardSectors = cardSectors;
    r.imageSectors = std::clamp(imageSectors, 0, cardSectors);
    r.mediumSectors = std::clamp(mediumSectors, first_data_sector, cardSectors);
    std::array<Sector, 5> system = ReadSystemSectors(image);
    const SystemCopies copies = CopiesIn(system);
    r.headerSound = copies.headerSound;
    for (int i = 0; i < 2; ++i) {
        r.directories[i] = copies.directories[i];
        r.tables[i] = copies.tables[i];
    }
    r.dirCopy = copies.dirCopy;
    r.batCopy = copies.batCopy;
    r.dirChosenSound = r.directories[r.dirCopy - DIR_A_SECTOR].sound;
    r.batChosenSound = r.tables[r.batCopy - BAT_A_SECTOR].sound;

    const uint8_t* dir = system[static_cast<size_t>(r.dirCopy)].data();
    const uint8_t* table = system[static_cast<size_t>(r.batCopy)].data();
    for (int32_t j = 0; j < dir_entry_count; ++j) {
        const uint8_t* card = dir + static_cast<size_t>(j) * dir_entry_size;
        if (IsBlankEntry(card))
            continue;
        RescuedSave save;
        save.dirIndex = j;
        save.dirCopy = r.dirCopy;
        save.entry = EntryFromCardOrder(card);
        save.system = IsSystemFileEntry(save.entry);
        WalkChain(save, table, r.mediumSectors, cardSectors, r.imageSectors);
        r.saves.push_back(std::move(save));
    }
    // What the card opens without but its newer, damaged copies still hold.
    const int32_t spareDir = PassedOverCopy(r.directories[0], r.directories[1], r.dirCopy);
    const int32_t spareBat = PassedOverCopy(r.tables[0], r.tables[1], r.batCopy);
    const ChainTables tables{table,       spareBat ? system[static_cast<size_t>(spareBat)].data() : nullptr,
                             spareBat,    r.mediumSectors,
                             cardSectors, r.imageSectors};
    MendFromSpareTable(r.saves, tables);
    std::vector<RescuedSave> onlyInSpare =
        FoundOnlyInSpareDirectory(r.saves, spareDir ? system[static_cast<size_t>(spareDir)].data() : nullptr,
                                  spareDir, tables, r.untrustedEntries);
    r.saves.insert(r.saves.end(), onlyInSpare.begin(), onlyInSpare.end());
    SettleSharedBlocks(r.saves);
    for (RescuedSave& save : r.saves) save.intact = save.problem.empty();
    r.lostSectors = LostSectors(r.saves, table, cardSectors, r.imageSectors);
    r.lostChains = LostChainsOf(r.lostSectors, table, cardSectors);
    r.freeCountStored = GetBE16(table + BAT_FREE);
    r.freeCountActual = FreeInTable(table, cardSectors);
    return r;
}
}  // namespace

std::vector<uint8_t> RescuedFileBytes(std::span<const uint8_t> image, const RescuedSave& save) {
    if (save.sectors.empty())
        return {};
    CardDirEntry entry = save.entry;
    if (!save.intact)
        entry.SetSectorCount(static_cast<uint16_t>(save.sectors.size()));
    std::vector<uint8_t> out(entry.bytes.begin(), entry.bytes.end());
    out.reserve(dir_entry_size + save.sectors.size() * sector_size);
    for (uint16_t s : save.sectors) {
        Sector data = ReadSector(image, s);
        out.insert(out.end(), data.begin(), data.end());
    }
    return out;
}
