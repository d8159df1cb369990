// SPDX-License-Identifier: GPL-3.0-or-later
#include "card/CardRepair.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "card/CardImage.h"
#include "card/CardTexts.h"
#include "card/SystemFile.h"
#include "platform/Codepage.h"

namespace {
std::vector<uint8_t> SectorOf(std::span<const uint8_t> image, int32_t n) {
    std::vector<uint8_t> out(sector_size, 0);
    size_t from = static_cast<size_t>(n) * sector_size;
    if (from < image.size())
        std::memcpy(out.data(), image.data() + from, std::min<size_t>(sector_size, image.size() - from));
    return out;
}

// The kept files' entries, their bytes untouched but for a mended file's block count, which its
// chain gives; each at its index, but one that only a damaged copy held goes to the first free
// index when a file of the trusted copy has its own.
std::vector<uint8_t> RepairedDirectory(const RescueReport& report) {
    std::vector<uint8_t> dir(sector_size, 0xFF);
    std::array<bool, dir_entry_count> taken{};
    auto place = [&](const RescuedSave& save, int32_t index) {
        taken[static_cast<size_t>(index)] = true;
        CardDirEntry entry = save.entry;
        if (save.Mendable())
            entry.SetSectorCount(static_cast<uint16_t>(save.sectors.size()));
        EntryToCardOrder(entry, &dir[static_cast<size_t>(index) * dir_entry_size]);
    };
    for (const RescuedSave& save : report.saves)
        if (save.Kept() && save.dirCopy == report.dirCopy)
            place(save, save.dirIndex);
    for (const RescuedSave& save : report.saves) {
        if (!save.Kept() || save.dirCopy == report.dirCopy)
            continue;
        auto unused = std::find(taken.begin(), taken.end(), false);
        if (!taken[static_cast<size_t>(save.dirIndex)])
            place(save, save.dirIndex);
        else if (unused != taken.end())
            place(save, static_cast<int32_t>(unused - taken.begin()));
    }
    return dir;
}

// The kept files' chains as they were walked, from whichever table copy held them whole, a
// mended chain ended at its last block; every other data block free.
std::vector<uint8_t> RepairedTable(std::span<const uint8_t> image, const RescueReport& report) {
    std::vector<uint8_t> trusted = SectorOf(image, report.batCopy);
    std::vector<uint8_t> table(sector_size, 0);
    int32_t used = 0;
    for (const RescuedSave& save : report.saves) {
        if (!save.Kept())
            continue;
        for (size_t i = 0; i < save.sectors.size(); ++i) {
            const uint16_t next = i + 1 < save.sectors.size() ? save.sectors[i + 1] : LINK_LAST;
            PutBE16(&table[2 * save.sectors[i]], next);
            ++used;
        }
    }
    PutBE16(&table[BAT_FREE], static_cast<uint16_t>(static_cast<int32_t>(CurrentCard().State().sector_count) -
                                                    first_data_sector - used));
    uint16_t last = GetBE16(&trusted[BAT_LAST_ALLOCATED]);
    PutBE16(&table[BAT_LAST_ALLOCATED], IsDataSector(last) ? last : static_cast<uint16_t>(BAT_B_SECTOR));
    return table;
}

std::vector<uint8_t> WithDirCounter(std::vector<uint8_t> dir, uint16_t counter) {
    PutBE16(&dir[DIR_COUNTER], counter);
    StoreDirectoryChecksum(dir.data());
    return dir;
}

std::vector<uint8_t> WithTableCounter(std::vector<uint8_t> table, uint16_t counter) {
    PutBE16(&table[BAT_COUNTER], counter);
    StoreTableChecksum(table.data());
    return table;
}
}  // namespace

std::string HeaderSizeProblem(std::span<const uint8_t> image) {
    const uint16_t stored = image.size() >= HEADER_SIZE_MBIT + 2 ? GetBE16(&image[HEADER_SIZE_MBIT]) : 0;
    const size_t mbit = image.size() / sector_size / sectors_per_mbit;
    if (stored == mbit)
        return {};
    return "the header gives the card's size as " + std::to_string(stored) +
           " Mbit, but the card is one of " + std::to_string(mbit) + " Mbit (" +
           std::to_string(image.size()) + " bytes)";
}

namespace {
bool IsSystemFileBlock(uint16_t s) {
    return s >= SYSTEM_FILE_SECTOR && s < SYSTEM_FILE_SECTOR + SYSTEM_FILE_SECTORS;
}

// The 8 MiB card's system file, when a repair would leave the card without it (its entry lost
// with the directory): without it, saves would be put in blocks 1000-1023, which the adapter's
// medium does not hold. Only where its own chain, 999 to 1023 in order, is among the lost ones and
// no other file, kept or dropped, uses its blocks. In the first slot no kept save of the chosen
// directory copy takes.
std::optional<RescuedSave> SystemFileToWriteBack(const RescueReport& report, int32_t sectors) {
    if (sectors != sector_count)
        return std::nullopt;
    std::array<bool, dir_entry_count> taken{};
    for (const RescuedSave& save : report.saves) {
        if (save.system && save.Kept())
            return std::nullopt;
        if (!save.system && std::any_of(save.sectors.begin(), save.sectors.end(), IsSystemFileBlock))
            return std::nullopt;
        if (save.Kept() && save.dirCopy == report.dirCopy)
            taken[static_cast<size_t>(save.dirIndex)] = true;
    }
    std::vector<uint16_t> own;
    for (uint16_t i = 0; i < SYSTEM_FILE_SECTORS; ++i)
        own.push_back(static_cast<uint16_t>(SYSTEM_FILE_SECTOR + i));
    bool ownChainLost = false;
    for (const LostChain& chain : report.lostChains) {
        if (chain.sectors == own)
            ownChainLost = true;
        else if (std::any_of(chain.sectors.begin(), chain.sectors.end(), IsSystemFileBlock))
            return std::nullopt;
    }
    // A card that never had it (formatted by another tool) is not given one.
    if (!ownChainLost)
        return std::nullopt;
    const auto free = std::find(taken.begin(), taken.end(), false);
    if (free == taken.end())
        return std::nullopt;
    RescuedSave system;
    system.dirIndex = static_cast<int32_t>(free - taken.begin());
    system.dirCopy = report.dirCopy;
    system.entry = EntryFromCardOrder(SystemFileCardEntry().data());
    system.sectors = own;
    system.intact = system.system = true;
    return system;
}

}  // namespace

std::vector<SectorWrite> PlanRepair(std::span<const uint8_t> image, const RescueReport& found) {
    std::vector<SectorWrite> out;
    const bool sizeWrong = !HeaderSizeProblem(image).empty();
    if (!found.headerSound || sizeWrong) {
        std::vector<uint8_t> header = SectorOf(image, HEADER_SECTOR);
        PutBE16(&header[HEADER_SIZE_MBIT],
                static_cast<uint16_t>(image.size() / sector_size / sectors_per_mbit));
        StoreHeaderChecksum(header.data());
        out.push_back({HEADER_SECTOR, std::move(header)});
    }
    // A card in order but for its header keeps its directory and table as they are.
    if (found.Sound())
        return out;
    RescueReport report = found;
    if (std::optional<RescuedSave> system =
            SystemFileToWriteBack(report, static_cast<int32_t>(CurrentCard().State().sector_count))) {
        report.saves.push_back(std::move(*system));
        std::vector<uint8_t> first(sector_size);
        BuildSystemFileSector(first.data());
        out.push_back({SYSTEM_FILE_SECTOR, std::move(first)});
    }
    uint16_t counter = report.CounterInUse();
    auto next = [&counter] { return ++counter; };
    int32_t spareDir = report.dirCopy == DIR_A_SECTOR ? DIR_B_SECTOR : DIR_A_SECTOR;
    int32_t spareBat = report.batCopy == BAT_A_SECTOR ? BAT_B_SECTOR : BAT_A_SECTOR;
    std::vector<uint8_t> newDir = RepairedDirectory(report);
    std::vector<uint8_t> newTable = RepairedTable(image, report);
    // The directory first, as a delete does: a cut after it leaves blocks allocated that no
    // entry names, never an entry whose blocks are free.
    out.push_back({spareDir, WithDirCounter(newDir, next())});
    out.push_back({spareBat, WithTableCounter(newTable, next())});
    out.push_back({report.dirCopy, WithDirCounter(newDir, next())});
    out.push_back({report.batCopy, WithTableCounter(newTable, next())});
    return out;
}

RepairResult RepairInstalledImage() {
    if (!CurrentCard().IsOpen())
        return RepairResult::NoImage;
    std::span<const uint8_t> image = CurrentCard().View();
    RescueReport report = AnalyseCard(image, GetMediumSectors());
    std::vector<SectorWrite> writes = PlanRepair(image, report);
    RepairResult result = RepairResult::Repaired;
    for (const SectorWrite& w : writes) {
        if (WriteSector(w.bytes.data(), w.sector) != 0) {
            result = RepairResult::WriteFailed;
            break;
        }
    }
    ReopenImage();
    return result;
}

std::wstring RepairQuestion(const RescueReport& r) {
    auto nameOf = [](const RescuedSave& s) {
        std::wstring name =
            CardTextToWide(&s.entry.bytes[CardDirEntry::FILE_NAME], CardDirEntry::FILE_NAME_LENGTH);
        return name.empty() ? L"(slot " + std::to_wstring(s.dirIndex) + L" with no name)" : name;
    };
    auto saves = [](size_t n, const wchar_t* what) {
        return std::to_wstring(n) + (*what ? L" " + std::wstring(what) : L"") +
               (n == 1 ? L" save is" : L" saves are");
    };
    std::wstring q = L"Repair the card? " + saves(static_cast<size_t>(r.IntactCount()), L"intact") + L" kept";
    std::vector<const RescuedSave*> onlyInDamaged;
    for (const RescuedSave* s : r.OnlyInDamagedCopies())
        if (!s->system)
            onlyInDamaged.push_back(s);
    if (!onlyInDamaged.empty()) {
        // Not intact: what the damaged copy holds goes back as it stands, damage and all.
        q += L"; " + saves(onlyInDamaged.size(), L"") + L" written back as the damaged copy holds " +
             (onlyInDamaged.size() == 1 ? L"it" : L"them") + L":";
        for (const RescuedSave* s : onlyInDamaged) {
            q += L" " + nameOf(*s) + L" (from the damaged " + Utf8ToWide(s->onlyIn);
            if (s->entryFromDamagedCopy)
                q += L"; its entry may carry the damage";
            if (!s->nameInSoundCopy.empty())
                q += L"; perhaps " + Utf8ToWide(s->nameInSoundCopy) + L" with a damaged name";
            q += L"),";
        }
        q.pop_back();
    }
    size_t mended = 0;
    for (const RescuedSave& s : r.saves) mended += !s.system && s.Mendable() ? 1 : 0;
    if (mended > 0) {
        q += L"; " + saves(mended, L"damaged") + L" mended and kept:";
        for (const RescuedSave& s : r.saves)
            if (!s.system && s.Mendable())
                q += L" " + nameOf(s) + L" (" + Utf8ToWide(s.mend) + L"),";
        q.pop_back();
    }
    const size_t dropped = static_cast<size_t>(r.DamagedCount()) - mended;
    if (dropped > 0) {
        q += L"; " + saves(dropped, L"damaged") + L" dropped from the card:";
        for (const RescuedSave& s : r.saves)
            if (!s.system && !s.Kept())
                q += L" " + nameOf(s) + L",";
        q.pop_back();
    }
    if (std::any_of(r.saves.begin(), r.saves.end(), [](const auto& s) { return s.system && !s.Kept(); }))
        q += L"; the damaged system file is dropped";
    // The system file written back keeps its blocks: they are not among those freed.
    RescueReport freed = r;
    if (SystemFileToWriteBack(r, static_cast<int32_t>(CurrentCard().State().sector_count))) {
        std::erase_if(freed.lostSectors, IsSystemFileBlock);
        std::erase_if(freed.lostChains, [](const LostChain& c) {
            return !c.sectors.empty() && IsSystemFileBlock(c.sectors[0]);
        });
        q += L"; the card's system file is written back (blocks 999-1023)";
    }
    if (!freed.lostSectors.empty())
        q += L"; " + Utf8ToWide(LostChainsText(freed)) +
             L", are freed (export --rescue copies them off first)";
    return q + L".";
}
