// SPDX-License-Identifier: GPL-3.0-or-later
// A damaged card: the rescue analysis finds the files that are whole, and the repair leaves a
// card that opens with exactly those, byte for byte, also when it is cut short.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <numeric>

#include "card/CardRepair.h"
#include "card/CardRescue.h"
#include "platform/Codepage.h"
#include "tests/card/CardTestSupport.h"
#include "tests/support/MessageRecorder.h"

namespace {
std::vector<uint16_t> Run(uint16_t first, uint16_t n) {
    std::vector<uint16_t> out(n);
    std::iota(out.begin(), out.end(), first);
    return out;
}

// Six real saves laid out as another tool leaves them, fragmented; both copies of each kind hold
// the same contents.
std::vector<PlacedFile> RealFiles() {
    const auto& g = GciFixtures();
    return {{g[0].entry, g[0].data, Run(5, 15), 0},
            {g[1].entry, g[1].data, {20, 21, 22}, 1},
            {g[9].entry, g[9].data, {30, 31, 40, 41, 42}, 4},
            {g[13].entry, g[13].data, {50, 25}, 7},
            {g[12].entry, g[12].data, {60}, 8},
            {g[14].entry, g[14].data, Run(70, 12), 12}};
}

std::string Key(int i) {
    return KeyOf(RealFiles()[static_cast<size_t>(i)].entry);
}

uint8_t* At(std::vector<uint8_t>& img, int32_t sector) {
    return &img[static_cast<size_t>(sector) * sector_size];
}

// Changes a link in both tables, keeping them sound: the table itself says so.
void SetLinkInBothTables(std::vector<uint8_t>& img, int32_t sector, uint16_t link) {
    for (int32_t t : {BAT_A_SECTOR, BAT_B_SECTOR}) {
        PutBE16(At(img, t) + 2 * sector, link);
        StoreTableChecksum(At(img, t));
    }
}

// The fixture's copies B are the newer ones. Each helper keeps the copy it changes sound.
void DropEntry(std::vector<uint8_t>& img, int32_t dir, int32_t index) {
    std::fill_n(At(img, dir) + static_cast<size_t>(index) * dir_entry_size, dir_entry_size, uint8_t{0xFF});
    StoreDirectoryChecksum(At(img, dir));
}

void MoveEntry(std::vector<uint8_t>& img, int32_t dir, int32_t from, int32_t to) {
    std::copy_n(At(img, dir) + static_cast<size_t>(from) * dir_entry_size, dir_entry_size,
                At(img, dir) + static_cast<size_t>(to) * dir_entry_size);
    DropEntry(img, dir, from);
}

void FreeLinks(std::vector<uint8_t>& img, int32_t table, const std::vector<uint16_t>& sectors) {
    for (uint16_t s : sectors) PutBE16(At(img, table) + 2 * s, LINK_FREE);
    StoreTableChecksum(At(img, table));
}

// A byte no entry or link holds: only the copy's checksum tells.
void Spoil(std::vector<uint8_t>& img, int32_t sector) {
    At(img, sector)[sector <= DIR_B_SECTOR ? 0x1FD0 : 0x1800] ^= 0x5A;
}

struct Damage {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> apply;
    std::set<std::string> damaged;  // the saves rescue marks damaged
    std::vector<uint16_t> lost;     // blocks allocated to no save
    bool opensBefore;               // whether the card opens as it is
    std::set<std::string> mended = {};        // of the damaged, those a repair keeps whole
    std::map<std::string, size_t> left = {};  // of the damaged, how many blocks are copied
    std::set<std::string> absent = {};        // saves rescue does not find at all
    // The saves only a damaged copy holds, and which.
    std::map<std::string, std::string> onlyIn = {};
};

std::vector<Damage> Damages() {
    auto flip = [](int32_t sector, size_t offset) {
        return [=](std::vector<uint8_t>& img) { At(img, sector)[offset] ^= 0x5A; };
    };
    auto both = [](std::function<void(std::vector<uint8_t>&)> a,
                   std::function<void(std::vector<uint8_t>&)> b) {
        return [=](std::vector<uint8_t>& img) {
            a(img);
            b(img);
        };
    };
    return {
        {"DirectoryAChecksum", flip(DIR_A_SECTOR, DIR_CHECKSUM), {}, {}, true},
        {"DirectoryBChecksum", flip(DIR_B_SECTOR, 0x1000), {}, {}, true},
        {"TableAChecksum", flip(BAT_A_SECTOR, BAT_CHECKSUM + 2), {}, {}, true},
        {"TableBChecksum", flip(BAT_B_SECTOR, 0x1800), {}, {}, true},
        {"BothDirectories",
         both(flip(DIR_A_SECTOR, 0x1500), flip(DIR_B_SECTOR, DIR_CHECKSUM + 1)),
         {},
         {},
         false},
        {"BothTables", both(flip(BAT_A_SECTOR, 0x1F00), flip(BAT_B_SECTOR, BAT_CHECKSUM)), {}, {}, false},
        {"BrokenChain",
         [](auto& img) { SetLinkInBothTables(img, 31, LINK_FREE); },
         {Key(2)},
         {40, 41, 42},
         false},
        {"ChainIntoSystemBlocks",
         [](auto& img) { SetLinkInBothTables(img, 75, 3); },
         {Key(5)},
         Run(76, 6),
         false},
        {"ChainOutOfRange", [](auto& img) { SetLinkInBothTables(img, 21, 1500); }, {Key(1)}, {22}, false},
        {"SharedBlocks",
         [](auto& img) {
             // The two-block save's second block is the one-block save's.
             SetLinkInBothTables(img, 50, 60);
             SetLinkInBothTables(img, 25, LINK_FREE);
         },
         {Key(3), Key(4)},
         {},
         true},
        {"BadHeader", flip(HEADER_SECTOR, 3), {}, {}, true},
        // A broken chain stops before another save's blocks instead of taking them as its own.
        {"ChainIntoAnotherSave",
         [](auto& img) { SetLinkInBothTables(img, 10, 70); },
         {Key(0)},
         Run(11, 9),
         false,
         {},
         {{Key(0), 6}}},
        {"FirstBlockInAnotherSave",
         [](auto& img) {
             ChangeEntryInBothDirectories(img, 1, [](CardDirEntry& e) { e.SetFirstSector(72); });
         },
         {Key(1)},
         {20, 21, 22},
         false,
         {},
         {{Key(1), 0}}},
        {"CountOutOfRangeIntoAnotherSave",
         [](auto& img) {
             SetLinkInBothTables(img, 25, 60);
             ChangeEntryInBothDirectories(img, 7, [](CardDirEntry& e) { e.SetSectorCount(0xFFFF); });
         },
         {Key(3)},
         {},
         false,
         {},
         {{Key(3), 2}}},
        // Only the end link or only the count is wrong: the chain is whole and a repair keeps it.
        {"EndLinkLoopsBack",
         [](auto& img) { SetLinkInBothTables(img, 81, 70); },
         {Key(5)},
         {},
         false,
         {Key(5)},
         {{Key(5), 12}}},
        {"EndLinkIntoAnotherSave",
         [](auto& img) { SetLinkInBothTables(img, 22, 30); },
         {Key(1)},
         {},
         false,
         {Key(1)},
         {{Key(1), 3}}},
        {"CountOutOfRange",
         [](auto& img) {
             ChangeEntryInBothDirectories(img, 12, [](CardDirEntry& e) { e.SetSectorCount(0xFFFF); });
         },
         {Key(5)},
         {},
         false,
         {Key(5)},
         {{Key(5), 12}}},
        {"LostBlocks",
         [](auto& img) {
             SetLinkInBothTables(img, 600, 601);
             SetLinkInBothTables(img, 601, LINK_LAST);
             SetLinkInBothTables(img, 900, LINK_LAST);
         },
         {},
         {600, 601, 900},
         true},
        // The newer copy damaged, the older one lacking what it was written for: its evidence
        // is taken where nothing else contradicts it.
        {"SaveOnlyInTheNewerDirectory",
         [](auto& img) {
             DropEntry(img, DIR_A_SECTOR, 4);
             Spoil(img, DIR_B_SECTOR);
         },
         {},
         {},
         true,
         {},
         {},
         {},
         {{Key(2), "directory copy B"}}},
        {"ChainOnlyInTheNewerTable",
         [](auto& img) {
             FreeLinks(img, BAT_A_SECTOR, {30, 31, 40, 41, 42});
             Spoil(img, BAT_B_SECTOR);
         },
         {},
         {},
         false,
         {},
         {},
         {},
         {{Key(2), "table copy B"}}},
        {"SaveAndChainOnlyInTheNewerCopies",
         [](auto& img) {
             DropEntry(img, DIR_A_SECTOR, 4);
             FreeLinks(img, BAT_A_SECTOR, {30, 31, 40, 41, 42});
             Spoil(img, DIR_B_SECTOR);
             Spoil(img, BAT_B_SECTOR);
         },
         {},
         {},
         true,
         {},
         {},
         {},
         {{Key(2), "directory copy B and table copy B"}}},
        {"SaveOnlyInTheNewerDirectoryAtAnIndexTakenSince",
         [](auto& img) {
             DropEntry(img, DIR_A_SECTOR, 4);
             MoveEntry(img, DIR_A_SECTOR, 8, 4);
             Spoil(img, DIR_B_SECTOR);
         },
         {},
         {},
         true,
         {},
         {},
         {},
         {{Key(2), "directory copy B"}}},
        // No evidence: the card reads as it always did.
        {"SaveOnlyInTheOlderDirectory",
         [](auto& img) {
             DropEntry(img, DIR_B_SECTOR, 4);
             Spoil(img, DIR_A_SECTOR);
         },
         {},
         {30, 31, 40, 41, 42},
         true,
         {},
         {},
         {Key(2)}},
        {"NewerDirectoryEntryOverAnotherSavesBlocks",
         [](auto& img) { At(img, DIR_B_SECTOR)[8 * dir_entry_size + CardDirEntry::FILE_NAME] ^= 0x20; },
         {},
         {},
         true},
        {"NewerDirectoryEntryWhoseBlocksAreFree",
         [](auto& img) {
             DropEntry(img, DIR_A_SECTOR, 4);
             FreeLinks(img, BAT_A_SECTOR, {30, 31, 40, 41, 42});
             FreeLinks(img, BAT_B_SECTOR, {30, 31, 40, 41, 42});
             Spoil(img, DIR_B_SECTOR);
         },
         {},
         {},
         true,
         {},
         {},
         {Key(2)}},
        {"NewerDirectoryEntryOfNoGame",
         [](auto& img) {
             DropEntry(img, DIR_A_SECTOR, 4);
             std::fill_n(At(img, DIR_B_SECTOR) + 4 * dir_entry_size, 4, uint8_t{0xFF});
         },
         {},
         {30, 31, 40, 41, 42},
         true,
         {},
         {},
         {Key(2)}},
        {"NewerTableChainOverAnotherSavesBlocks",
         [](auto& img) {
             FreeLinks(img, BAT_A_SECTOR, {30, 31, 40, 41, 42});
             PutBE16(At(img, BAT_B_SECTOR) + 2 * 41, 60);  // the one-block save's block
         },
         {Key(2)},
         {},
         false},
        {"ChainOnlyInTheOlderTable",
         [](auto& img) {
             FreeLinks(img, BAT_B_SECTOR, {30, 31, 40, 41, 42});
             Spoil(img, BAT_A_SECTOR);
         },
         {Key(2)},
         {},
         false},
    };
}

class CardRescueTest : public CardTest {
protected:
    static std::vector<uint8_t> SoundCard() { return BuildForeignCard(RealFiles()); }

    // Every file of the sound card, as the extraction reads it.
    static CardState SoundState() {
        EXPECT_TRUE(OpenCopy(SoundCard()).Ok());
        CardState all = ReadCardState();
        CloseImage();
        return all;
    }

    static std::set<std::string> Keys(const RescueReport& r, bool intact) {
        std::set<std::string> out;
        for (const RescuedSave& s : r.saves)
            if (s.intact == intact)
                out.insert(KeyOf(s.entry));
        return out;
    }

    // Repairs medium through a fake reader that loses power at block cutAt (-1: never).
    static std::vector<uint8_t> RepairThrough(const std::vector<uint8_t>& medium, int64_t cutAt,
                                              size_t* blocks) {
        FakeBlockDevice dev(medium);
        dev.powerCutAt = cutAt;
        OpenCopy(medium);
        SetReader(&dev);
        SetWriteThrough(true);
        {
            MessageRecorder rec;
            RepairInstalledImage();
        }
        SetReader(nullptr);
        SetWriteThrough(false);
        if (blocks)
            *blocks = dev.blocks.size();
        CloseImage();
        return dev.medium;
    }

    // The card opens with exactly the saves expected, byte for byte, and nothing is amiss.
    static void ExpectRepaired(const std::vector<uint8_t>& medium, const CardState& expected,
                               const std::string& what) {
        ASSERT_TRUE(OpenCopy(medium).Ok()) << what;
        EXPECT_EQ(ReadCardState(), expected) << what;
        CloseImage();
        RescueReport after = AnalyseCard(medium);
        EXPECT_TRUE(after.Sound()) << what;
    }
};
}  // namespace

TEST_F(CardRescueTest, FindsTheIntactSavesAndRepairKeepsThemByteExact) {
    const CardState sound = SoundState();
    ASSERT_EQ(sound.size(), RealFiles().size());
    for (const Damage& d : Damages()) {
        SCOPED_TRACE(d.name);
        std::vector<uint8_t> img = SoundCard();
        d.apply(img);
        EXPECT_EQ(OpenCopy(img).Ok(), d.opensBefore);
        CloseImage();

        RescueReport r = AnalyseCard(img);
        EXPECT_FALSE(r.Sound());
        EXPECT_EQ(Keys(r, false), d.damaged);
        CardState expected;
        std::map<std::string, std::string> onlyIn;
        for (const RescuedSave* s : r.OnlyInDamagedCopies()) onlyIn.emplace(KeyOf(s->entry), s->onlyIn);
        EXPECT_EQ(onlyIn, d.onlyIn);
        std::set<std::string> intact;
        for (const auto& [k, v] : sound) {
            if (d.absent.count(k))
                continue;
            if (!d.damaged.count(k))
                intact.insert(k);
            if (!d.damaged.count(k) || d.mended.count(k))
                expected.emplace(k, v);
        }
        EXPECT_EQ(Keys(r, true), intact);
        EXPECT_EQ(r.lostSectors, d.lost);
        for (const RescuedSave& s : r.saves) {
            EXPECT_EQ(s.problem.empty(), s.intact) << s.problem;
            const std::string key = KeyOf(s.entry);
            EXPECT_EQ(s.Kept(), expected.count(key) > 0) << key << ": " << s.problem;
            if (s.Kept()) {
                std::vector<uint8_t> bytes = RescuedFileBytes(img, s);
                EXPECT_EQ(bytes, sound.at(key));
            }
            if (d.left.count(key)) {
                EXPECT_EQ(s.sectors.size(), d.left.at(key)) << key << ": " << s.problem;
            }
        }

        ExpectRepaired(RepairThrough(img, -1, nullptr), expected, d.name);
    }
}

TEST_F(CardRescueTest, DamagedSavesAreReadAsFarAsTheirChainGoes) {
    std::vector<uint8_t> img = SoundCard();
    SetLinkInBothTables(img, 31, LINK_LAST);  // the five-block save ends after two
    RescueReport r = AnalyseCard(img);
    const RescuedSave& s = r.saves[2];
    ASSERT_FALSE(s.intact);
    EXPECT_NE(s.problem.find("ends after 2 of its 5 blocks"), std::string::npos) << s.problem;
    std::vector<uint8_t> bytes = RescuedFileBytes(img, s);
    ASSERT_EQ(bytes.size(), dir_entry_size + 2u * sector_size);
    EXPECT_EQ(GetLE16(&bytes[CardDirEntry::SECTOR_COUNT]), 2);
    const std::vector<uint8_t> data = RealFiles()[2].data;
    EXPECT_TRUE(std::equal(bytes.begin() + dir_entry_size, bytes.end(), data.begin()));
}

TEST_F(CardRescueTest, AnyBytesGiveAnAnswer) {
    for (size_t size : {size_t{0}, size_t{100}, size_t{3 * sector_size + 7}, size_t{image_size}}) {
        std::vector<uint8_t> bytes(size);
        for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 131 + 7);
        RescueReport r = AnalyseCard(bytes);
        EXPECT_FALSE(r.Sound());
        for (const RescuedSave& s : r.saves) EXPECT_FALSE(s.intact && s.sectors.empty());
        std::vector<SectorWrite> plan = PlanRepair(bytes, r);
        EXPECT_FALSE(plan.empty());
    }
}

TEST_F(CardRescueTest, ACutAtAnyWriteLeavesTheSameIntactSavesAndARepairCanBeRunAgain) {
    const CardState sound = SoundState();
    for (const Damage& d : Damages()) {
        std::string name = d.name;
        if (name != "BrokenChain" && name != "BothDirectories" && name != "LostBlocks")
            continue;
        SCOPED_TRACE(name);
        std::vector<uint8_t> img = SoundCard();
        d.apply(img);
        std::set<std::string> intact = Keys(AnalyseCard(img), true);
        CardState expected;
        for (const auto& [k, v] : sound)
            if (intact.count(k))
                expected.emplace(k, v);
        size_t blocks = 0;
        RepairThrough(img, -1, &blocks);
        ASSERT_GT(blocks, 0u);
        for (size_t k = 0; k < blocks; ++k) {
            std::vector<uint8_t> cut = RepairThrough(img, static_cast<int64_t>(k), nullptr);
            RescueReport r = AnalyseCard(cut);
            EXPECT_EQ(Keys(r, true), intact) << "cut at block " << k;
            for (const RescuedSave& s : r.saves) {
                if (s.intact) {
                    EXPECT_EQ(RescuedFileBytes(cut, s), sound.at(KeyOf(s.entry))) << "cut at block " << k;
                }
            }
            // A card that opens shows just those: the damaged entries are never back.
            if (OpenCopy(cut).Ok()) {
                EXPECT_EQ(ReadCardState(), expected) << "cut at block " << k;
            }
            CloseImage();
            ExpectRepaired(RepairThrough(cut, -1, nullptr), expected,
                           "again after a cut at " + std::to_string(k));
        }
    }
}

// Cards of every size, filled to their last block: rescue trusts every save of a sound card,
// marks the one whose chain runs past the card's end, and the repair leaves a card of the same
// size that opens with the others byte for byte.
TEST_F(CardRescueTest, CardsOfEverySizeAreRescuedAndRepairedUpToTheirLastBlock) {
    struct SizeCase {
        int32_t sectors;
        int32_t blocks;  // as the card counts them after a format
    };
    for (const SizeCase& c : {SizeCase{64, 59}, SizeCase{128, 123}, SizeCase{256, 251}, SizeCase{512, 507},
                              SizeCase{1024, 994}, SizeCase{2048, 2043}}) {
        SCOPED_TRACE(c.sectors);
        SetMediumSectors(c.sectors);
        OpenImage(NewCardImage(0, c.sectors), c.sectors);
        ASSERT_EQ(FormatCard(0), 1);
        ASSERT_EQ(GetFreeSectors(), c.blocks);
        for (const GciFile& f : GciFixtures()) {
            if (f.entry.SectorCount() <= GetUsableFreeSectors()) {
                ASSERT_EQ(Add(f), AddResult::Added) << f.fileName;
            }
        }
        if (GetUsableFreeSectors() > 0) {
            ASSERT_EQ(Add(MadeUpSave("filler", static_cast<uint16_t>(GetUsableFreeSectors()), 0x5C)), AddResult::Added);
        }
        ASSERT_EQ(GetFreeSectors(), 0);
        const CardState sound = ReadCardState();
        std::vector<uint8_t> img = ImageBytes(static_cast<size_t>(c.sectors) * sector_size);
        CloseImage();

        RescueReport r = AnalyseCard(img, c.sectors);
        EXPECT_TRUE(r.Sound());
        // Every file; the system file is no save.
        const auto systemFiles =
            std::count_if(r.saves.begin(), r.saves.end(), [](const auto& s) { return s.system; });
        EXPECT_EQ(r.IntactCount() + systemFiles, static_cast<int32_t>(sound.size()));
        // Of the saves of two blocks or more, the one that reaches highest on the card.
        const RescuedSave* top = nullptr;
        auto highest = [](const RescuedSave& s) {
            return *std::max_element(s.sectors.begin(), s.sectors.end());
        };
        for (const RescuedSave& s : r.saves) {
            if (s.system)
                continue;
            EXPECT_EQ(RescuedFileBytes(img, s), sound.at(KeyOf(s.entry))) << KeyOf(s.entry);
            if (s.sectors.size() >= 2 && (!top || highest(s) > highest(*top)))
                top = &s;
        }
        ASSERT_NE(top, nullptr);
        if (c.sectors > sector_count) {
            EXPECT_GE(highest(*top), sector_count) << "the chains reach past the 8 MiB card's end";
        }
        const std::string broken = KeyOf(top->entry);
        SetLinkInBothTables(img, top->sectors.front(), static_cast<uint16_t>(c.sectors));

        r = AnalyseCard(img, c.sectors);
        EXPECT_EQ(Keys(r, false), std::set<std::string>{broken});
        CardState expected = sound;
        expected.erase(broken);
        for (const RescuedSave& s : r.saves) {
            if (s.intact && !s.system) {
                EXPECT_EQ(RescuedFileBytes(img, s), expected.at(KeyOf(s.entry))) << KeyOf(s.entry);
            }
            if (!s.intact) {
                EXPECT_NE(s.problem.find("outside the card (to " + std::to_string(c.sectors) + ")"),
                          std::string::npos)
                    << s.problem;
            }
        }

        std::unique_ptr<uint8_t[]> copy = NewCardImage(img.size(), c.sectors);
        std::copy(img.begin(), img.end(), copy.get());
        OpenImage(std::move(copy), c.sectors);
        {
            MessageRecorder rec;
            ASSERT_EQ(RepairInstalledImage(), RepairResult::Repaired);
        }
        EXPECT_EQ(GetSectorCount(), c.sectors);
        EXPECT_EQ(ReadCardState(), expected);
        EXPECT_TRUE(AnalyseCard(ImageBytes(img.size()), c.sectors).Sound());
        CloseImage();
    }
}

// An entry only the damaged newer directory copy holds is taken for a save only when its codes
// are a game's (capital letters and digits, as every real save's are), and then said to come from
// that copy: any of its bytes may be the damage. Not taken, its blocks are a lost chain.
TEST_F(CardRescueTest, AnEntryOnlyTheDamagedCopyHoldsNeedsAGamesCodesAndMayCarryTheDamage) {
    // Save g on a card whose older directory copy A lacks it and whose newer copy B is damaged.
    auto onlyInDamagedCopy = [](const GciFile& g, const std::function<void(uint8_t*)>& spoilEntry) {
        const auto blocks = static_cast<uint16_t>(g.data.size() / sector_size);
        std::vector<uint8_t> img = BuildForeignCard({{g.entry, g.data, ::Run(5, blocks), 0}});
        DropEntry(img, DIR_A_SECTOR, 0);
        spoilEntry(At(img, DIR_B_SECTOR));
        Spoil(img, DIR_B_SECTOR);
        return img;
    };
    for (const GciFile& g : GciFixtures()) {
        SCOPED_TRACE(g.fileName);
        RescueReport r = AnalyseCard(onlyInDamagedCopy(g, [](uint8_t*) {}));
        ASSERT_EQ(r.saves.size(), 1u);
        EXPECT_TRUE(r.saves[0].entryFromDamagedCopy);
        EXPECT_EQ(r.OnlyInDamagedCount(), 1);
        EXPECT_EQ(r.IntactCount(), 0);
        EXPECT_NE(OnlyInDamagedCopyText(r.saves[0]).find("may carry the damage"), std::string::npos);
        EXPECT_TRUE(r.lostChains.empty());
    }
    struct Case {
        const char* what;
        size_t offset;  // in the entry
        uint8_t value;
        bool taken;
    };
    const Case cases[] = {
        {"a game code byte in lower case", 0, 'g', false},
        {"a game code byte past ASCII", 0, 0xC7, false},
        {"a game code byte zero", 3, 0x00, false},
        {"a maker code byte in lower case", 5, 'k', false},
        {"a game code byte another capital", 0, 'F', true},
        {"a name byte", CardDirEntry::FILE_NAME + 2, 'Z', true},
    };
    const GciFile& g = GciFixtures()[0];
    const auto blocks = static_cast<uint16_t>(g.data.size() / sector_size);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> img = onlyInDamagedCopy(g, [&c](uint8_t* dir) { dir[c.offset] = c.value; });
        RescueReport r = AnalyseCard(img);
        EXPECT_EQ(r.saves.size(), c.taken ? 1u : 0u);
        EXPECT_EQ(r.untrustedEntries.size(), c.taken ? 0u : 1u);
        if (c.taken) {
            EXPECT_TRUE(r.saves[0].entryFromDamagedCopy);
            continue;
        }
        ASSERT_EQ(r.lostChains.size(), 1u);
        EXPECT_EQ(r.lostChains[0].sectors, ::Run(5, blocks));
        EXPECT_NE(RepairQuestion(r).find(L"0 intact saves are kept; " + std::to_wstring(blocks) +
                                         L" blocks in 1 chain the table still holds"),
                  std::wstring::npos);
    }
}

// A wiped directory's entries are empty slots, not damaged saves; the chains the table still
// holds are found as chains, in their own order, each whole with its blocks as they stand; a
// save's tail a broken link cut off is found the same way.
TEST_F(CardRescueTest, BlankEntriesAreEmptySlotsAndTheTablesChainsAreFoundLost) {
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> apply;
        std::vector<std::vector<uint16_t>> chains;
        size_t saves;
    };
    auto wipe = [](uint8_t b) {
        return [b](std::vector<uint8_t>& img) {
            for (int32_t d : {DIR_A_SECTOR, DIR_B_SECTOR}) std::fill_n(At(img, d), sector_size, b);
        };
    };
    std::vector<std::vector<uint16_t>> all;
    for (const PlacedFile& f : RealFiles()) all.push_back(f.sectors);
    std::sort(all.begin(), all.end());
    const Case cases[] = {
        {"both directory copies zero", wipe(0x00), all, 0},
        {"both directory copies 0xFF", wipe(0xFF), all, 0},
        {"a chain looping back after three blocks",
         [](auto& img) { SetLinkInBothTables(img, 7, 5); },
         {::Run(8, 12)},
         RealFiles().size()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> img = SoundCard();
        c.apply(img);
        RescueReport r = AnalyseCard(img);
        EXPECT_EQ(r.saves.size(), c.saves);
        std::vector<std::vector<uint16_t>> chains;
        for (const LostChain& l : r.lostChains) {
            chains.push_back(l.sectors);
            EXPECT_TRUE(l.ends);
        }
        EXPECT_EQ(chains, c.chains);
        const std::wstring question = RepairQuestion(r);
        EXPECT_EQ(question.find(L"blocks no save uses"), std::wstring::npos) << WideToUtf8(question);
        EXPECT_NE(question.find(L"the table still holds, of saves whose entries are lost"),
                  std::wstring::npos)
            << WideToUtf8(question);
    }
    // The fragmented five-block save, copied off as its blocks in chain order.
    std::vector<uint8_t> img = SoundCard();
    wipe(0x00)(img);
    RescueReport r = AnalyseCard(img);
    const auto it = std::find_if(r.lostChains.begin(), r.lostChains.end(),
                                 [](const LostChain& l) { return l.sectors.front() == 30; });
    ASSERT_NE(it, r.lostChains.end());
    EXPECT_EQ(LostChainFileName(*it), "lost-chain-30.bin");
    std::vector<uint8_t> expected(5 * sector_size, 0);
    const std::vector<uint8_t> data = RealFiles()[2].data;
    std::copy_n(data.begin(), std::min(data.size(), expected.size()), expected.begin());
    EXPECT_EQ(LostChainBytes(img, *it), expected);
}
