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
void WalkChain(RescuedSave& save, const uint8_t* table, int32_t mediumSectors, int32_t cardSectors) {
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
};

RescuedSave WalkedIn(RescuedSave save, const uint8_t* table, const ChainTables& t) {
    save.sectors.clear();
    save.problem.clear();
    save.mend.clear();
    WalkChain(save, table, t.mediumSectors, t.cardSectors);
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

// An entry of a damaged copy is trusted no further than its own bytes look like one.
bool LooksLikeAnEntry(const CardDirEntry& e, int32_t cardSectors) {
    static constexpr uint8_t kNoGame[CardDirEntry::GAME_CODE_LENGTH] = {0xFF, 0xFF, 0xFF, 0xFF};
    return std::memcmp(e.GameCode(), kNoGame, sizeof kNoGame) != 0 && e.SectorCount() >= 1 &&
           e.SectorCount() <= cardSectors - first_data_sector && IsDataSectorOf(e.FirstSector(), cardSectors);
}

// The saves only the passed-over newer directory copy holds: entries the chosen copy has no file
// of, sane in their own bytes, whose chains are whole (in the chosen table, else the passed-over
// one) over blocks no entry of the chosen copy uses. Two such that claim one block or one name
// are both left out: neither can be told for the real one.
std::vector<RescuedSave> FoundOnlyInSpareDirectory(const std::vector<RescuedSave>& saves, const uint8_t* dir,
                                                   int32_t dirSector, const ChainTables& t) {
    std::vector<RescuedSave> found;
    const SectorUsers users = UsersOf(saves);
    for (int32_t j = 0; dir && j < dir_entry_count; ++j) {
        const uint8_t* card = dir + static_cast<size_t>(j) * dir_entry_size;
        if (IsEmptyCardEntry(card))
            continue;
        RescuedSave save;
        save.dirIndex = j;
        save.dirCopy = dirSector;
        save.entry = EntryFromCardOrder(card);
        save.system = IsSystemFileEntry(save.entry);
        if (!LooksLikeAnEntry(save.entry, t.cardSectors) ||
            std::any_of(saves.begin(), saves.end(),
                        [&save](const auto& s) { return SameFile(s.entry, save.entry); }))
            continue;
        save.onlyIn = std::string("directory copy ") + CopyLetter(dirSector);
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

std::vector<uint16_t> LostSectors(const std::vector<RescuedSave>& saves, const uint8_t* table,
                                  int32_t cardSectors) {
    std::array<bool, max_sector_count> used{};
    for (const RescuedSave& save : saves)
        for (uint16_t s : save.sectors) used[s] = true;
    std::vector<uint16_t> out;
    for (int32_t s = first_data_sector; s < cardSectors; ++s)
        if (!used[static_cast<size_t>(s)] && GetBE16(table + 2 * s) != LINK_FREE)
            out.push_back(static_cast<uint16_t>(s));
    return out;
}

int32_t FreeInTable(const uint8_t* table, int32_t cardSectors) {
    int32_t n = 0;
    for (int32_t s = first_data_sector; s < cardSectors; ++s)
        if (GetBE16(table + 2 * s) == LINK_FREE)
            ++n;
    return n;
}
}  // namespace

int32_t RescueReport::IntactCount() const {
    return static_cast<int32_t>(
        std::count_if(saves.begin(), saves.end(), [](const auto& s) { return s.intact; }));
}

std::vector<const RescuedSave*> RescueReport::OnlyInDamagedCopies() const {
    std::vector<const RescuedSave*> out;
    for (const RescuedSave& s : saves)
        if (s.intact && !s.onlyIn.empty())
            out.push_back(&s);
    return out;
}

int32_t RescueReport::DamagedCount() const {
    return static_cast<int32_t>(saves.size()) - IntactCount();
}

bool RescueReport::Sound() const {
    return StructureProblems().empty() && DamagedCount() == 0 && lostSectors.empty();
}

std::vector<std::string> RescueReport::StructureProblems() const {
    std::vector<std::string> out;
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

RescueReport AnalyseCard(std::span<const uint8_t> image, int32_t mediumSectors) {
    // The card's size is its image's; an image of no card size is read as the 8 MiB card.
    const auto imageSectors = static_cast<int64_t>(image.size() / sector_size);
    return AnalyseSystemSectors(
        image, IsCardSectorCount(imageSectors) ? static_cast<int32_t>(imageSectors) : sector_count, mediumSectors);
}

RescueReport AnalyseSystemSectors(std::span<const uint8_t> image, int32_t cardSectors, int32_t mediumSectors) {
    RescueReport r;
    if (!IsCardSectorCount(cardSectors))
        cardSectors = sector_count;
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
        if (IsEmptyCardEntry(card))
            continue;
        RescuedSave save;
        save.dirIndex = j;
        save.dirCopy = r.dirCopy;
        save.entry = EntryFromCardOrder(card);
        save.system = IsSystemFileEntry(save.entry);
        WalkChain(save, table, r.mediumSectors, cardSectors);
        r.saves.push_back(std::move(save));
    }
    // What the card opens without but its newer, damaged copies still hold.
    const int32_t spareDir = PassedOverCopy(r.directories[0], r.directories[1], r.dirCopy);
    const int32_t spareBat = PassedOverCopy(r.tables[0], r.tables[1], r.batCopy);
    const ChainTables tables{table, spareBat ? system[static_cast<size_t>(spareBat)].data() : nullptr,
                             spareBat, r.mediumSectors, cardSectors};
    MendFromSpareTable(r.saves, tables);
    std::vector<RescuedSave> onlyInSpare = FoundOnlyInSpareDirectory(
        r.saves, spareDir ? system[static_cast<size_t>(spareDir)].data() : nullptr, spareDir, tables);
    r.saves.insert(r.saves.end(), onlyInSpare.begin(), onlyInSpare.end());
    SettleSharedBlocks(r.saves);
    for (RescuedSave& save : r.saves) save.intact = save.problem.empty();
    r.lostSectors = LostSectors(r.saves, table, cardSectors);
    r.freeCountStored = GetBE16(table + BAT_FREE);
    r.freeCountActual = FreeInTable(table, cardSectors);
    return r;
}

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
