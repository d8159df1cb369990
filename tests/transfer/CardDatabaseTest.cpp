// SPDX-License-Identifier: GPL-3.0-or-later
// The card store on the simulated adapter: reading the card, the listing, extracting, deleting,
// and what a reader pulled in the middle leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "platform/Codepage.h"
#include "platform/Globals.h"
#include "platform/usb/SimulatedUsb.h"
#include "reader/DriverCheck.h"
#include "tests/reader/CardFixture.h"
#include "tests/support/Files.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/TempFolder.h"
#include "transfer/CardDatabase.h"

namespace {
constexpr wchar_t kReadError[] = L"Error reading card - remove and restart the application";

class FakeOwner : public CardDatabaseOwner {
public:
    void ReadProgress(int percent) override { progress.push_back(percent); }
    std::vector<int> progress;
    // The rows' labels of the last listing, as the browser gets them.
    std::vector<std::wstring> labels;
};

class CardStore : public ::testing::Test {
protected:
    void Attach(std::vector<uint8_t> medium) {
        db.reset();  // one store per process: the old one lets go of the image store first
        adapter = std::make_shared<SimulatedAdapter>(std::move(medium));
        bus = std::make_shared<SimulatedUsb>();
        bus->AddAdapter(adapter);
        db = std::make_unique<CardDatabase>(bus);
        db->SetOwner(&owner);
        SetWriteThrough(true);
    }
    void ReadAndList() {
        db->ReadCard();
        owner.labels = db->BuildList();
    }
    ~CardStore() override {
        db.reset();
        SetWriteThrough(false);
        SetMediumSectors(sector_count);
    }
    std::vector<std::wstring> Listed() const {
        std::vector<std::wstring> names;
        for (const auto& s : db->Saves()) names.push_back(s->longName);
        return names;
    }

    MessageRecorder messages;
    FakeOwner owner;
    std::shared_ptr<SimulatedAdapter> adapter;
    std::shared_ptr<SimulatedUsb> bus;
    std::unique_ptr<CardDatabase> db;
};

const std::vector<CardSave> kSaves = {
    {"GZLE01", "zelda", "Zelda", "Wind", 2, 0x21},
    {"GAFE01", "animal", "Animal", "Town", 1, 0x31},
    {"GBBE01", "lower", "b", "", 1, 0x41},
    {"GBBE01", "upper", "B", "second", 1, 0x51},
    {"GNOE01", "nameless", "", "no first line", 3, 0x61},
};
}  // namespace

TEST_F(CardStore, ListsSortedByCodeHidingTheSystemFileAndNamingASaveWithoutAFirstLineByItsFile) {
    Attach(CardMedium(kSaves));
    ReadAndList();
    EXPECT_TRUE(messages.Texts().empty());
    EXPECT_TRUE(db->ImageOpened());
    // Five saves and the system file are on the card; the saves are listed, one without a first
    // comment line by its file name.
    EXPECT_EQ(db->FileCount(), 6);
    EXPECT_EQ(Listed(), (std::vector<std::wstring>{L"Animal", L"B", L"Zelda", L"b", L"nameless"}));
    EXPECT_EQ(owner.labels, Listed());
    for (const auto& save : db->Saves()) {
        EXPECT_TRUE(db->Holds(save.get()));
        EXPECT_TRUE(save->path.empty());
        EXPECT_TRUE(save->entryLoaded);
        EXPECT_EQ(save->name, save->longName);
    }
    EXPECT_EQ(db->Saves()[0]->saveName, L"Town");
    SaveNode stranger;
    EXPECT_FALSE(db->Holds(&stranger));

    ASSERT_EQ(owner.progress.size(), 2000u);
    EXPECT_EQ(owner.progress.back(), 100);
    // The adapter's medium is all the store may allocate from.
    EXPECT_EQ(GetMediumSectors(), medium_sector_count);
}

TEST_F(CardStore, EqualNamesKeepDirectoryOrder) {
    Attach(CardMedium(
        {{"GAAE01", "one", "Same", "1"}, {"GAAE01", "two", "Same", "2"}, {"GAAE01", "three", "A", "3"}}));
    ReadAndList();
    ASSERT_EQ(db->Saves().size(), 3u);
    EXPECT_EQ(db->Saves()[0]->saveName, L"3");
    EXPECT_EQ(db->Saves()[1]->saveName, L"1");
    EXPECT_EQ(db->Saves()[2]->saveName, L"2");
    // The rows that would read alike say what differs.
    EXPECT_EQ(owner.labels, (std::vector<std::wstring>{L"A", L"Same (1)", L"Same (2)"}));
}

TEST_F(CardStore, SavesReadInTheCodePageOfTheirRegion) {
    // The same bytes: Shift-JIS for the Japanese save, ANSI for the American one.
    Attach(CardMedium({{"GAEJ01", "mura", "\x82\xA0\x82\xA2", "\x83\x80\x83\x89"},
                       {"GAEE01", "town", "\xE9t\xE9", "\x83\x80"}}));
    ReadAndList();
    ASSERT_EQ(db->Saves().size(), 2u);
    EXPECT_EQ(db->Saves()[0]->longName, L"\u00E9t\u00E9");
    EXPECT_EQ(db->Saves()[0]->saveName, L"!!");  // the comment filter's marks, as always
    EXPECT_EQ(db->Saves()[1]->longName, L"\u3042\u3044");
    EXPECT_EQ(db->Saves()[1]->saveName, L"\u30E0\u30E9");
}

TEST_F(CardStore, SecondListingDoesNotOpenTheImageAgain) {
    Attach(CardMedium(kSaves));
    ReadAndList();
    // Spoil both directory copies in the image itself: only a new open would notice.
    std::memset(CurrentCard().Bytes() + DIR_A_SECTOR * sector_size, 0, 2 * sector_size);
    db->BuildList();
    EXPECT_EQ(Listed(), (std::vector<std::wstring>{L"Animal", L"B", L"Zelda", L"b", L"nameless"}));
    EXPECT_TRUE(messages.Texts().empty());
    EXPECT_EQ(adapter->Commands(), 2008u);
}

TEST_F(CardStore, UnreadableCardShowsTheMessageAndListsNothing) {
    std::vector<uint8_t> blank(size_t(SimulatedAdapter::kMediumBlocks) * 512, 0);
    Attach(blank);
    ReadAndList();
    // Why, below the message: the card's own words say nothing of it.
    EXPECT_EQ(messages.Texts(), std::vector<std::wstring>{std::wstring(kReadError) +
                                                          L"\n\nThe card does not open: both copies of its "
                                                          L"directory, the list of its saves, are damaged."});
    EXPECT_TRUE(db->Saves().empty());
    EXPECT_FALSE(db->ImageOpened());
    db->BuildList();  // tries again
    EXPECT_EQ(messages.Texts().size(), 2u);
}

// A read that stops after the directory and tables arrived would open, with holes where the
// saves' data was. It must not be listed: extracting from it would back up garbage. So too a read
// that meets a block the card cannot give: the device pads it and says so.
TEST_F(CardStore, ReaderPulledOrFailingDuringTheReadShowsTheMessageAndListsNothing) {
    // A block in the middle of the first listed save's data.
    Attach(CardMedium(kSaves));
    ReadAndList();
    CardDirEntry zelda;
    std::copy(db->Saves()[0]->entry.begin(), db->Saves()[0]->entry.end(), zelda.bytes.begin());
    const uint32_t saveBlock = zelda.FirstSector() * blocks_per_sector + 9;
    owner.progress.clear();

    struct Fault {
        std::string name;
        std::function<void(SimulatedAdapter&)> apply;
    };
    std::vector<Fault> faults;
    for (uint64_t pulledAfter : {8u + 5u, 8u + 600u, 8u + 1999u})
        faults.push_back({"pulled after " + std::to_string(pulledAfter),
                          [pulledAfter](SimulatedAdapter& a) { a.VanishAfter(pulledAfter); }});
    faults.push_back(
        {"a save's block unreadable", [saveBlock](SimulatedAdapter& a) { a.FailBlocks(saveBlock); }});
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.name);
        messages.Clear();
        Attach(CardMedium(kSaves));
        auto before = adapter->Medium();
        fault.apply(*adapter);
        ReadAndList();
        EXPECT_EQ(messages.Texts(), std::vector<std::wstring>{kReadError});
        EXPECT_TRUE(db->Saves().empty());
        EXPECT_NE(owner.progress.back(), 100);
        EXPECT_EQ(adapter->Medium(), before);
        owner.progress.clear();
    }
}

TEST_F(CardStore, ExtractWritesASaveFileNamedAfterTheEntry) {
    TempFolder temp;
    g_appFolder = temp.Path();
    CardSave odd{"GMSE01", "Mario/Sun:1", "Sunshine", "Delfino", 2, 0x71};
    Attach(CardMedium({odd}));
    ReadAndList();
    ASSERT_EQ(db->Saves().size(), 1u);
    SaveNode* save = db->Saves()[0].get();
    ASSERT_TRUE(db->ExtractSave(save));
    std::filesystem::path expected = temp.Path() / "Temp" / "Mario_Sun_1GMSE01.sav";
    EXPECT_EQ(save->extractedPath, expected);
    auto bytes = ReadFileBytes(expected);
    ASSERT_EQ(bytes.size(), 192u + 2 * 8192u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 12), "KORALGC_SAVE");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[16])), "Sunshine");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[72])), "Delfino");
    auto data = SaveData(odd);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), bytes.begin() + 192));
    SaveNode stranger;
    EXPECT_EQ(db->ExtractSave(&stranger), false) << "a save the store does not list";

    // A Japanese save's header keeps its Shift-JIS lines, whose bytes 0x80-0x9F the ANSI
    // filter would turn into "!".
    CardSave japanese{"GAEJ01", "MURA", "\x82\xc7\x82\xa4\x82\xd4\x82\xc2", "\x90\x58\x81\x7b", 1, 0x33};
    Attach(CardMedium({japanese}));
    ReadAndList();
    ASSERT_EQ(db->Saves().size(), 1u);
    save = db->Saves()[0].get();
    ASSERT_TRUE(db->ExtractSave(save));
    bytes = ReadFileBytes(save->extractedPath);
    ASSERT_GE(bytes.size(), 192u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[16])), japanese.comment1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[72])), japanese.comment2);
    g_appFolder.clear();
}

TEST_F(CardStore, DeleteRemovesTheSaveFromTheCardAndANodeOutsideTheListDeletesNothing) {
    Attach(CardMedium(kSaves));
    ReadAndList();
    auto before = adapter->Medium();
    SaveNode stranger;
    stranger.cardIndex = 0;
    db->DeleteSave(&stranger);
    EXPECT_EQ(adapter->Medium(), before);
    EXPECT_EQ(db->Saves().size(), 5u);

    SaveNode* zelda = db->Saves()[2].get();
    ASSERT_EQ(zelda->longName, L"Zelda");
    db->DeleteSave(zelda);
    db->BuildList();
    EXPECT_EQ(Listed(), (std::vector<std::wstring>{L"Animal", L"B", L"b", L"nameless"}));
    EXPECT_TRUE(messages.Texts().empty());

    // The card itself, read afresh, agrees.
    Attach(adapter->Medium());
    ReadAndList();
    EXPECT_EQ(Listed(), (std::vector<std::wstring>{L"Animal", L"B", L"b", L"nameless"}));
}

TEST_F(CardStore, CloseReaderLetsTheNextArrivalReadAgain) {
    Attach(CardMedium(kSaves));
    ReadAndList();
    db->CloseReader();
    EXPECT_FALSE(db->ImageOpened());
    EXPECT_FALSE(db->Reader().IsConfigured());
    ReadAndList();
    EXPECT_EQ(db->Saves().size(), 5u);
    EXPECT_EQ(adapter->Commands(), 2 * 2008u);
}

TEST_F(CardStore, OpenReaderSwitchesWriteThroughOnAndAnswersTheDriverCheck) {
    Attach(CardMedium({}));
    SetWriteThrough(false);
    driverReady = true;
    EXPECT_TRUE(db->OpenReader());
    driverReady = false;
    EXPECT_FALSE(db->OpenReader());
    // Write-through is on: a sector written now reaches the adapter.
    ReadAndList();
    std::vector<uint8_t> sector(sector_size, 0x5A);
    ASSERT_EQ(WriteSector(sector.data(), 500), 0);
    auto medium = adapter->Medium();
    EXPECT_TRUE(std::equal(sector.begin(), sector.end(), medium.begin() + 500 * sector_size));
}

// A card that refuses a write (failed status, nothing taken) fails the change with the
// WriteSector message; nothing on the card changes and a fresh read lists what was there.
TEST_F(CardStore, WriteTheCardRefusesReachesTheUserAndChangesNothing) {
    const CardSave added{"GNWE01", "new", "Newcomer", "", 3, 0x7E};
    struct Change {
        const char* name;
        std::function<bool(CardDatabase&)> run;  // true when the change says it worked
    } changes[] = {
        {"add", [&](CardDatabase&) { return AddSave(added); }},
        {"delete",
         [](CardDatabase& db) {
             db.DeleteSave(db.Saves()[0].get());
             return GetFileCount() < 6;  // five saves and the system file before
         }},
        {"one sector",
         [](CardDatabase&) {
             std::vector<uint8_t> sector(sector_size, 0x5A);
             return WriteSector(sector.data(), 500) == 0;
         }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        messages.Clear();
        Attach(CardMedium(kSaves));
        ReadAndList();
        auto before = adapter->Medium();
        adapter->FailBlocks(0, SimulatedAdapter::kMediumBlocks);
        EXPECT_FALSE(change.run(*db));
        ASSERT_FALSE(messages.Texts().empty());
        std::wstring first = messages.Texts()[0];
        EXPECT_EQ(first.rfind(L"WriteSector(", 0), 0u) << WideToUtf8(first);
        EXPECT_NE(first.find(L") = CAU9382::WriteBlocks() CSW"), std::wstring::npos) << WideToUtf8(first);
        EXPECT_EQ(adapter->Medium(), before);

        messages.Clear();
        Attach(before);
        ReadAndList();
        EXPECT_TRUE(messages.Texts().empty());
        EXPECT_EQ(Listed(), (std::vector<std::wstring>{L"Animal", L"B", L"Zelda", L"b", L"nameless"}));
    }
}

// Pulling the reader at any command of an add or a delete leaves every other save that was on the
// card readable and unchanged: the next read of the card lists them all with their data.
TEST_F(CardStore, ReaderPulledDuringAChangeLosesNothingElseThatWasThere) {
    const std::vector<CardSave> kept = {kSaves[0], kSaves[1]};
    const CardSave added{"GNWE01", "new", "Newcomer", "", 3, 0x7E};
    struct Change {
        const char* name;
        std::vector<CardSave> card;
        std::function<void(CardDatabase&)> run;
    } changes[] = {
        {"add", kept, [&](CardDatabase&) { AddSave(added); }},
        {"delete",
         {kSaves[0], kSaves[2], kSaves[1]},
         [](CardDatabase& db) {
             for (const auto& save : db.Saves()) {
                 if (save->longName == L"b")
                     return db.DeleteSave(save.get());
             }
             FAIL() << "no save b";
         }},
    };
    for (const Change& change : changes) {
        // Pulled after 0, 1, 2 ... commands of the change, until the change completes.
        for (uint64_t pulledAt = 0;; ++pulledAt) {
            SCOPED_TRACE(std::string(change.name) + " pulled after " + std::to_string(pulledAt));
            ASSERT_LT(pulledAt, 40u);
            messages.Clear();
            Attach(CardMedium(change.card));
            ReadAndList();
            adapter->VanishAfter(adapter->Commands() + pulledAt);
            change.run(*db);
            bool completed = messages.Texts().empty();
            if (!completed) {
                EXPECT_EQ(messages.Texts()[0].rfind(L"WriteSector(", 0), 0u)
                    << WideToUtf8(messages.Texts()[0]);
            }

            messages.Clear();
            Attach(adapter->Medium());
            ReadAndList();
            ASSERT_TRUE(messages.Texts().empty());
            for (const CardSave& save : kept) {
                CardDirEntry entry = SaveEntryFor(save);
                int32_t slot = FindCardFile(&entry.bytes[0], &entry.bytes[CardDirEntry::FILE_NAME]);
                ASSERT_GE(slot, 0) << save.comment1;
                std::vector<uint8_t> read(size_t(GetCardFileSize(slot)));
                ASSERT_EQ(ReadCardFile(slot, read.data()), int32_t(read.size()));
                auto data = SaveData(save);
                EXPECT_TRUE(std::equal(data.begin(), data.end(), read.begin() + 64));
            }
            if (completed)
                break;
        }
    }
}

// A read fills the buffer of the read before it again. Whatever came before (a card listed, one
// read and not listed, a card of another size, a read that stopped short), only the card in the
// reader now is listed, with its own contents.
TEST_F(CardStore, EachReadShowsOnlyTheCardInTheReaderNow) {
    const CardSave one{"GAAE01", "one", "One", "", 2, 0x11};
    const CardSave two{"GBBE01", "two", "Two", "", 3, 0x22};
    const CardSave big{"GCCE01", "big", "Big", "", 40, 0x33};
    struct Step {
        const char* name;
        std::vector<uint8_t> medium;
        bool list;
        bool stopsShort;
        std::vector<std::wstring> listed;
    };
    std::vector<Step> steps = {
        {"a card, listed", CardMedium({one, two}), true, false, {L"One", L"Two"}},
        {"another, listed", CardMedium({two}), true, false, {L"Two"}},
        {"another, read only", CardMedium({one}), false, false, {}},
        {"a larger card", CardOfSize(2048, {big}), true, false, {L"Big"}},
        {"a smaller card", CardOfSize(64, {one}), true, false, {L"One"}},
        {"a read cut short", CardMedium({one, two}), true, true, {}},
        {"the first card again", CardMedium({one, two}), true, false, {L"One", L"Two"}},
    };
    Attach(CardMedium({}));
    for (Step& step : steps) {
        SCOPED_TRACE(step.name);
        messages.Clear();
        const std::vector<uint8_t> medium = step.medium;
        auto next = std::make_shared<SimulatedAdapter>(std::move(step.medium));
        if (step.stopsShort)
            next->VanishAfter(8 + 1500);
        auto nextBus = std::make_shared<SimulatedUsb>();
        nextBus->AddAdapter(next);
        db->UseUsbStack(nextBus);
        db->ReadCard();
        if (!step.list)
            continue;
        owner.labels = db->BuildList();
        EXPECT_EQ(Listed(), step.listed);
        EXPECT_EQ(messages.Texts().empty(), !step.stopsShort);
        if (step.stopsShort)
            continue;
        ASSERT_TRUE(CurrentCard().IsOpen());
        // The adapter's medium is the 8 MiB card but its last blocks.
        const bool adapterCard = medium.size() == size_t(SimulatedAdapter::kMediumBlocks) * 512;
        ASSERT_EQ(CurrentCard().View().size(),
                  adapterCard ? size_t(sector_count) * sector_size : medium.size());
        EXPECT_TRUE(std::equal(medium.begin(), medium.end(), CurrentCard().View().begin()));
        EXPECT_TRUE(std::all_of(CurrentCard().View().begin() + medium.size(), CurrentCard().View().end(),
                                [](uint8_t b) { return b == 0; }));
        // Past the adapter's medium an image may hold bytes of its own (one another tool wrote);
        // the next card read into this buffer must not show them.
        if (adapterCard)
            std::fill(CurrentCard().Bytes() + medium.size(),
                      CurrentCard().Bytes() + CurrentCard().View().size(), uint8_t(0xEE));
    }
}
