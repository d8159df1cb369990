// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the seed corpus of every fuzz target into OUTDIR/<target>/: cards formatted and filled
// by the card code, saves and conversions made by the save code, and a conversation with the
// simulated adapter recorded onto the reader target's tape.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "card/CardFile.h"
#include "card/CardImage.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/LyingUsb.h"
#include "platform/usb/SimulatedAdapter.h"
#include "platform/usb/SimulatedUsb.h"
#include "reader/CAU9382.h"
#include "saves/SaveNode.h"

namespace fs = std::filesystem;

namespace {
// Builds starting inputs by running the real card, save and USB code and storing the resulting
// bytes in the layout that the matching target parses. main sets outDir first, because Seed writes
// below it, then runs one builder per target. The card and reader builders work on the shared
// current card: they install a freshly formatted one before using it and close it when done.
fs::path outDir;

void Seed(const std::string& target, const std::string& name, const std::vector<uint8_t>& bytes) {
    fs::create_directories(outDir / target);
    fuzz::WriteFile(outDir / target / name, bytes);
}

// Adds a file straight from a ".sav" file image.
void AddFromSaveBytes(const std::vector<uint8_t>& file) {
    CardDirEntry entry;
    std::memcpy(entry.bytes.data(), file.data() + kSaveEntryOffset, dir_entry_size);
    // The entry is passed apart from the data, so the length counts only the bytes from
    // kSaveDataOffset on.
    AddCardFile(entry, file.data() + kSaveDataOffset, static_cast<uint32_t>(file.size() - kSaveDataOffset));
}

// Scans the links up to sector 998 and keeps the highest one in use, so free gaps below it stay
// inside the seed. A card without files gives first_data_sector - 1, which still covers the
// sectors ahead of the data.
int32_t LastUsedSector() {
    int32_t last = first_data_sector - 1;
    for (int32_t s = first_data_sector; s < 999; ++s) {
        if (GetLink(s) != LINK_FREE)
            last = s;
    }
    return last;
}

void CardImageSeeds() {
    constexpr uint8_t kFixAll = fuzz::kFixDirA | fuzz::kFixDirB | fuzz::kFixBatA | fuzz::kFixBatB;
    fuzz::InstallFormattedCard();
    // Sector 4 is the last one before the data area, so an empty card needs nothing beyond it.
    Seed("card_image", "formatted", fuzz::InputFromCurrentImage(kFixAll, 4));
    AddFromSaveBytes(fuzz::SaveFileBytes("GZLE01", "zelda", "Zelda", 1, 0x11));
    AddFromSaveBytes(fuzz::SaveFileBytes("GAFE01", "animal", "Animal", 2, 0x22));
    AddFromSaveBytes(fuzz::SaveFileBytes("GMSE01", "MarioSun", "Sunshine", 3, 0x33));
    Seed("card_image", "three-saves",
         fuzz::InputFromCurrentImage(kFixAll | fuzz::kMediumOnly, LastUsedSector()));
    DeleteCardFile(1);
    // With flags 0 the target stores no directory or table checksums of its own, so the seed
    // relies on those already in the image.
    Seed("card_image", "after-delete", fuzz::InputFromCurrentImage(0, LastUsedSector()));
    fuzz::InstallFormattedCard(1);
    AddFromSaveBytes(fuzz::SaveFileBytes("GKBJ8P", "kb", "\x83\x4a\x81\x5b", 1, 0x44));
    // The input starts at sector 1 and leaves the header out, so the encoding 1 set above reaches
    // the target only through this flag.
    Seed("card_image", "shift-jis", fuzz::InputFromCurrentImage(fuzz::kShiftJis, LastUsedSector()));
    CloseImage();
}

// Lays out an input as the comment target reads it: the entry, 16 links of two bytes, then the
// data sectors. The entry's place, size and comment offset are overwritten so that they agree with
// the links, apart from an offset chosen to miss.
std::vector<uint8_t> CommentInput(uint16_t commentOffset, uint16_t sectors) {
    std::vector<uint8_t> file = fuzz::SaveFileBytes("GCMT01", "comments", "Comment", sectors, 0x41);
    CardDirEntry entry = CardDirEntry::FromBytes(file.data() + kSaveEntryOffset);
    entry.SetFirstSector(first_data_sector);
    entry.SetSectorCount(sectors);
    entry.SetCommentOffset(commentOffset);
    std::vector<uint8_t> input(dir_entry_size + 32);
    EntryToCardOrder(entry, input.data());
    for (uint16_t k = 0; k < 16; ++k) {
        // Chains the sectors in a row: for sectors = 2 the links are 6, then 0xFFFF as the end
        // mark, then zeros for the unused ones.
        uint16_t link = k + 1 < sectors ? static_cast<uint16_t>(first_data_sector + k + 1)
                                        : (k + 1 == sectors ? 0xFFFF : 0);
        PutBE16(input.data() + dir_entry_size + 2 * k, link);
    }
    input.insert(input.end(), file.begin() + kSaveDataOffset, file.end());
    return input;
}

void CommentSeeds() {
    Seed("comments", "offset-0", CommentInput(0, 1));
    // Offset 8180 is 12 bytes before the end of an 8192-byte sector, so the text runs on into the
    // second one.
    Seed("comments", "across-sectors", CommentInput(8180, 2));
    // 0xFFF0 is 65520, far beyond the single sector of data.
    Seed("comments", "past-the-end", CommentInput(0xFFF0, 1));
}

void SaveSeeds() {
    Seed("save_file", "one-sector", fuzz::SaveFileBytes("GZLE01", "zelda", "Zelda", 1, 0x11));
    Seed("save_file", "two-sectors", fuzz::SaveFileBytes("GAFE01", "animal", "Animal", 2, 0x22));
    auto folder = fuzz::ScratchFolder();
    fuzz::WriteFile(folder / "notes.txt", std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'});
    if (SaveNode::ConvertForeignFile(folder / "notes.txt", folder / "notes.sav"))
        Seed("save_file", "converted", fuzz::ReadFile(folder / "notes.sav"));
    // An entry followed by only 10 bytes of data, far less than a sector.
    std::vector<uint8_t> data(dir_entry_size + 10, 0x7E);
    SaveNode node;
    if (node.CreateSaveFile(data.data(), data.size(), folder / "short.sav", "Short", "partial sector"))
        Seed("save_file", "partial-sector", fuzz::ReadFile(folder / "short.sav"));
}

std::vector<uint8_t> ConvertInput(uint8_t flags, const std::string& name, const std::string& content) {
    // The name's length has to fit one byte, as the target reads it from data[1]; a name over 255
    // bytes would be split wrongly.
    std::vector<uint8_t> input = {flags, static_cast<uint8_t>(name.size())};
    input.insert(input.end(), name.begin(), name.end());
    input.insert(input.end(), content.begin(), content.end());
    return input;
}

void ConvertSeeds() {
    Seed("convert", "plain", ConvertInput(0, "notes.txt", "hello"));
    // Flags 3 mean an existing destination and a Yes; flags 1 below mean the same destination and
    // a No.
    Seed("convert", "overwrite-yes", ConvertInput(3, "game.bin", std::string(6080, 'x')));
    Seed("convert", "overwrite-no", ConvertInput(1, "game.bin", std::string(6081, 'y')));
    // Flag 4 names the destination after the source. The name ends in two bytes that are not valid
    // UTF-8, and the content is empty.
    Seed("convert", "long-name", ConvertInput(4, std::string(40, 'n') + "\xe9\xff", ""));
}

// The target's own sequence against the well-behaved simulated adapter, recorded.
void ReaderSeeds() {
    constexpr size_t kMaxTape = 48 * 1024;
    for (int variant = 0; variant < 3; ++variant) {
        fuzz::InstallFormattedCard();
        // The adapter gets a copy of the card's first kMediumBlocks blocks of 512 bytes, so writes
        // to it leave the current card alone.
        std::vector<uint8_t> medium(CurrentCard().Bytes(),
                                    CurrentCard().Bytes() + size_t(SimulatedAdapter::kMediumBlocks) * 512);
        auto adapter = std::make_shared<SimulatedAdapter>(std::move(medium));
        // Variant 0 runs undisturbed; the other two make the adapter misbehave so that the tape
        // also holds error answers.
        if (variant == 1)
            adapter->FailDataStage(11, SimulatedAdapter::DataFault::Stall, 1000);
        if (variant == 2)
            adapter->StallClassRequests(true);
        auto bus = std::make_shared<SimulatedUsb>();
        bus->AddAdapter(adapter);
        auto tape = std::make_shared<std::vector<uint8_t>>();
        {
            // The inner scope destroys the reader before the tape is measured, so anything its
            // teardown records is included.
            CAU9382 reader(fuzz::RecordingUsbStack(bus, tape));
            try {
                reader.Configure();
                uint8_t blocks[8 * 512];
                // Eight reads of 8 blocks cover blocks 0 to 63. The last 4096 bytes read are then
                // written at block 100; an exception skips the rest but keeps what is already on
                // the tape.
                for (uint32_t first = 0; first < 64; first += 8) reader.ReadBlocks(first, 8, blocks);
                reader.WriteBlocks(100, 8, blocks);
            } catch (const CAU9382Exception&) {
            }
        }
        // Replaying a cut tape ends in NoDevice answers once its bytes run out.
        if (tape->size() > kMaxTape)
            tape->resize(kMaxTape);
        Seed("reader", "session-" + std::to_string(variant), *tape);
    }
    CloseImage();
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds OUTDIR\n");
        return 2;
    }
    outDir = argv[1];
    fuzz::QuietMessageBoxes();
    CardImageSeeds();
    CommentSeeds();
    SaveSeeds();
    ConvertSeeds();
    ReaderSeeds();
    return 0;
}
