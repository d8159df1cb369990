// SPDX-License-Identifier: GPL-3.0-or-later
// Random fault soak: thousands of random card operations on the simulated adapter, with random
// cuts (power lost at a block write, a stalled or dropped data stage, a vanished device), each
// step checked against a simple model of the saves the card should hold.
//
//   torvelin_soak OPERATIONS [SEED]
//
// After every step the medium itself is checked, in a child process so that the check opens its
// own copy of the card with the real card code: the card opens, the saves are exactly those of
// the model (before the operation or after it, when the operation was cut), byte for byte, the
// free count matches the table and no sector belongs to two files. A cut device is plugged in
// again and the card read afresh, as the program does when the adapter comes back.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "card/CardFile.h"
#include "card/CardFormat.h"
#include "card/CardImage.h"
#include "card/SystemFile.h"
#include "platform/ByteOrder.h"
#include "platform/MessageBox.h"
#include "platform/usb/BulkOnly.h"
#include "platform/usb/SimulatedAdapter.h"
#include "platform/usb/SimulatedUsb.h"
#include "reader/CAU9382.h"

namespace {

constexpr size_t kMediumBytes = size_t(SimulatedAdapter::kMediumBlocks) * SimulatedAdapter::kBlockSize;

struct Save {
    CardDirEntry entry;         // as handed to the add (file byte order)
    std::vector<uint8_t> data;  // whole sectors, the last one zero-filled
};
// Saves by game and maker code and file name: what FindCardFile matches on.
using Model = std::map<std::string, Save>;

std::string KeyOf(const CardDirEntry& e) {
    auto* code = reinterpret_cast<const char*>(&e.bytes[CardDirEntry::GAME_CODE]);
    auto* name = reinterpret_cast<const char*>(&e.bytes[CardDirEntry::FILE_NAME]);
    return std::string(code, strnlen(code, 6)) + "/" + std::string(name, strnlen(name, 32));
}

// What the check of a medium found.
struct Finding {
    int matched = -1;  // index of the candidate model the card shows, or -1
    int leaked = 0;    // allocated sectors that no file holds
    std::string problem;
};

// The child side of the check: opens its own copy of the medium and compares it with the models.
Finding CheckMedium(const std::vector<uint8_t>& medium, const std::vector<const Model*>& candidates) {
    Finding f;
    std::unique_ptr<uint8_t[]> image = NewCardImage();
    std::memcpy(image.get(), medium.data(), std::min(medium.size(), size_t(image_size)));
    const OpenOutcome opened = OpenImage(std::move(image));
    if (!opened.Ok()) {
        f.problem = "the card does not open (" + OpenOutcomeText(opened) + ")";
        return f;
    }

    // Free count against the table, and every sector held by one file at most.
    std::vector<int> owner(sector_count, -1);
    int32_t freeLinks = 0;
    for (int32_t s = first_data_sector; s < sector_count; ++s) {
        if (GetLink(s) == LINK_FREE)
            ++freeLinks;
    }
    if (freeLinks != GetFreeSectors()) {
        f.problem = "free count " + std::to_string(GetFreeSectors()) + " but the table has " +
                    std::to_string(freeLinks) + " free sectors";
        return f;
    }
    Model found;
    for (int32_t slot = 0; slot < GetFileCount(); ++slot) {
        CardDirEntry e;
        GetDirEntry(slot, e);
        int32_t s = e.FirstSector();
        for (uint32_t k = 0; k < e.SectorCount(); ++k) {
            if (owner[size_t(s)] >= 0) {
                f.problem = "sector " + std::to_string(s) + " belongs to slots " +
                            std::to_string(owner[size_t(s)]) + " and " + std::to_string(slot);
                return f;
            }
            owner[size_t(s)] = slot;
            s = GetLink(s);
        }
        if (IsSystemFileEntry(e))
            continue;
        std::vector<uint8_t> buffer(size_t(GetCardFileSize(slot)));
        if (ReadCardFile(slot, buffer.data()) < 0) {
            f.problem = "slot " + std::to_string(slot) + " cannot be read";
            return f;
        }
        Save save;
        save.entry = e;
        save.data.assign(buffer.begin() + dir_entry_size, buffer.end());
        if (!found.emplace(KeyOf(e), std::move(save)).second) {
            f.problem = "two files named " + KeyOf(e);
            return f;
        }
    }
    for (int32_t s = first_data_sector; s < sector_count; ++s) {
        if (GetLink(s) != LINK_FREE && owner[size_t(s)] < 0)
            ++f.leaked;
    }

    std::string closest;
    for (size_t i = 0; i < candidates.size(); ++i) {
        const Model& m = *candidates[i];
        std::string difference;
        for (const auto& [key, save] : m) {
            auto it = found.find(key);
            if (it == found.end()) {
                difference = "save " + key + " is missing";
            } else if (it->second.data != save.data) {
                difference = "save " + key + " has other data (" +
                             std::to_string(it->second.data.size() / sector_size) + " sectors, expected " +
                             std::to_string(save.data.size() / sector_size) + ")";
            } else if (std::memcmp(it->second.entry.bytes.data(), save.entry.bytes.data(),
                                   CardDirEntry::FIRST_SECTOR)) {
                difference = "save " + key + " has another entry";
            }
            if (!difference.empty())
                break;
        }
        if (difference.empty()) {
            for (const auto& [key, save] : found) {
                if (!m.count(key)) {
                    difference = "unexpected save " + key;
                    break;
                }
            }
        }
        if (difference.empty()) {
            f.matched = int(i);
            return f;
        }
        if (closest.empty())
            closest = difference;
    }
    f.problem = closest;
    return f;
}

// Runs CheckMedium in a child, so that the soak's own card image stays as it is.
Finding CheckInChild(const std::vector<uint8_t>& medium, const std::vector<const Model*>& candidates) {
    int fds[2];
    if (pipe(fds) != 0)
        std::abort();
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        SetReader(nullptr);
        Finding f = CheckMedium(medium, candidates);
        std::string out = std::to_string(f.matched) + " " + std::to_string(f.leaked) + " " + f.problem;
        ssize_t ignored = write(fds[1], out.data(), out.size());
        (void)ignored;
        _exit(0);
    }
    close(fds[1]);
    std::string text;
    char buffer[512];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) text.append(buffer, size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    Finding f;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || text.empty()) {
        f.problem = "the check of the medium crashed";
        return f;
    }
    size_t a = text.find(' '), b = text.find(' ', a + 1);
    f.matched = std::stoi(text.substr(0, a));
    f.leaked = std::stoi(text.substr(a + 1, b - a - 1));
    f.problem = text.substr(b + 1);
    return f;
}

// Holds a save a replace took off the card first, as the data folder's "Kept" copy does.
struct SoakKeeper : ReplacedSaveKeeper {
    bool Keep(const CardDirEntry& entry, const std::vector<uint8_t>& file) override {
        kept = Save{entry, std::vector<uint8_t>(file.begin() + dir_entry_size, file.end())};
        released = false;
        return true;
    }
    void Release(const CardDirEntry&) override { released = true; }
    void Reset() {
        kept.reset();
        released = false;
    }
    std::optional<Save> kept;
    bool released = false;
};

enum class Op { Add, AddNamesake, Delete, Format, ReadBack };
enum class Cut { None, PowerLoss, Stall, Drop, Vanish };

const char* OpName(Op op) {
    switch (op) {
        case Op::Add:
            return "add";
        case Op::AddNamesake:
            return "add of a namesake";
        case Op::Delete:
            return "delete";
        case Op::Format:
            return "format";
        case Op::ReadBack:
            return "read-back";
    }
    return "?";
}

class Soak {
public:
    explicit Soak(uint32_t seed) : rng_(seed) {
        SetMessageBoxHandler([this](const std::wstring& text, unsigned type) {
            messages_.push_back(text);
            return MessageBoxButtons(type) == MB_YESNO ? IDNO : IDOK;
        });
        // A formatted card to begin with.
        OpenImage(NewCardImage());
        FormatCard(0);
        medium_.assign(CurrentCard().Bytes(), CurrentCard().Bytes() + kMediumBytes);
        SetMediumSectors(medium_sector_count);
        if (!Plug())
            std::abort();
    }

    int Run(uint64_t operations) {
        for (step_ = 1; step_ <= operations; ++step_) Step();
        std::printf("operations: %llu, cuts: %llu, violations: %llu\n", (unsigned long long)operations,
                    (unsigned long long)cuts_, (unsigned long long)violations_);
        std::fprintf(stderr,
                     "adds: %llu, refused adds: %llu, deletes: %llu, formats: %llu, read-backs: %llu, "
                     "fewest free sectors: %d, most sectors leaked by cuts: %d (reclaimed by formats)\n",
                     (unsigned long long)counts_[0], (unsigned long long)refused_,
                     (unsigned long long)counts_[2], (unsigned long long)counts_[3],
                     (unsigned long long)counts_[4], minFree_, leakedMax_);
        std::fprintf(stderr, "replaces cut with the old save only in its kept copy: %llu\n",
                     (unsigned long long)keptAfterCut_);
        return violations_ == 0 ? 0 : 1;
    }

private:
    uint32_t Random(uint32_t lo, uint32_t hi) {
        return std::uniform_int_distribution<uint32_t>(lo, hi)(rng_);
    }
    bool Chance(double p) { return std::bernoulli_distribution(p)(rng_); }

    // The adapter is plugged in and the whole card read, as on every arrival. False when the
    // card as read does not open.
    bool Plug() {
        adapter_ = std::make_shared<SimulatedAdapter>(medium_);
        bus_ = std::make_shared<SimulatedUsb>();
        adapter_->RecordCbws(true);
        bus_->AddAdapter(adapter_);
        SetReader(nullptr);
        reader_ = std::make_unique<CAU9382>(bus_);
        SetReader(reader_.get());
        SetWriteThrough(true);
        return ReadCard();
    }

    // The card read into a fresh image; a read cut short is not opened (the card store refuses
    // an image it did not read whole).
    bool ReadCard() {
        struct Progress {
            int last = -1;
        } progress;
        std::unique_ptr<uint8_t[]> image = NewCardImage();
        reader_->ReadAll(
            image.get(), [](void* c, int percent) { static_cast<Progress*>(c)->last = percent; }, &progress);
        const bool opened = OpenImage(std::move(image)).Ok();
        return progress.last == 100 && opened;
    }

    // Takes the medium as the cut left it and plugs the adapter in again.
    void Replug() {
        medium_ = adapter_->Medium();
        for (int tries = 0; tries < 3; ++tries) {
            if (Plug())
                return;
        }
        Violation("the card does not open when the adapter is plugged in again");
    }

    // One operation counts as one violation, however many of its checks fail.
    void Violation(const std::string& what) {
        if (!violated_)
            ++violations_;
        violated_ = true;
        std::fprintf(stderr, "violation at operation %llu (%s, cut: %s%s): %s\n", (unsigned long long)step_,
                     opText_.c_str(), cutText_.c_str(), CutCommandText().c_str(), what.c_str());
    }

    // The command a stalled or dropped data stage hit, as its CBW tells it.
    std::string CutCommandText() {
        if (cutCommand_ == 0)
            return "";
        auto cbws = adapter_->Cbws();
        if (cutCommand_ > cbws.size())
            return "";
        const auto& c = cbws[cutCommand_ - 1];
        const uint8_t* cb = &c[bulkonly::kCbwCommandAt];
        uint32_t lba = GetBE32(cb + 2);
        uint32_t count = GetBE16(cb + 7);
        const char* what = cb[0] == 0x2A ? "WRITE(10)" : cb[0] == 0x28 ? "READ(10)" : "command";
        return std::string(", ") + what + " of " + std::to_string(count) + " blocks at block " +
               std::to_string(lba) + " = sector " + std::to_string(lba / blocks_per_sector) + " block " +
               std::to_string(lba % blocks_per_sector);
    }

    // A card that no longer opens is formatted, so that the soak goes on testing.
    void Recover() {
        OpenImage(NewCardImage());
        FormatCard(0);
        medium_.assign(CurrentCard().Bytes(), CurrentCard().Bytes() + kMediumBytes);
        model_.clear();
        if (!Plug())
            std::abort();
    }

    std::string NewName() {
        static const char* kCodes[] = {"GZLE01", "GAFE01", "GMSE01", "GKBJ8P", "D3GC69"};
        return std::string(kCodes[Random(0, 4)]) + "save-" + std::to_string(nextName_++);
    }

    Save MakeSave(const std::string& codeAndName, const CardDirEntry* like) {
        Save s;
        if (like) {
            s.entry = *like;
        } else {
            for (auto& b : s.entry.bytes) b = uint8_t(Random(0, 255));
            std::memset(&s.entry.bytes[CardDirEntry::FILE_NAME], 0, CardDirEntry::FILE_NAME_LENGTH);
            std::memcpy(&s.entry.bytes[CardDirEntry::GAME_CODE], codeAndName.data(), 6);
            std::memcpy(&s.entry.bytes[CardDirEntry::FILE_NAME], codeAndName.data() + 6,
                        codeAndName.size() - 6);
        }
        // Mostly small saves, now and then one big enough to meet a full card.
        uint32_t sectors = Chance(0.1) ? Random(10, 400) : Random(1, 9);
        // Sometimes a length that ends inside its last sector.
        uint32_t length = sectors * sector_size - (Chance(0.3) ? Random(1, sector_size - 1) : 0);
        s.data.assign(size_t(sectors) * sector_size, 0);
        for (uint32_t i = 0; i < length; i += 4) {
            uint32_t v = uint32_t(rng_());
            std::memcpy(&s.data[i], &v, std::min<uint32_t>(4, length - i));
        }
        length_ = length;
        return s;
    }

    // The saves the live image lists, by slot (the system file left out).
    std::vector<int32_t> SaveSlots() {
        std::vector<int32_t> slots;
        for (int32_t slot = 0; slot < GetFileCount(); ++slot) {
            CardDirEntry e;
            GetDirEntry(slot, e);
            if (!IsSystemFileEntry(e))
                slots.push_back(slot);
        }
        return slots;
    }

    Op PickOp() {
        uint32_t r = Random(0, 199);
        if (r < 2)
            return Op::Format;
        if (r < 32)
            return Op::ReadBack;
        if (model_.empty())
            return Op::Add;
        if (r < 60)
            return Op::AddNamesake;
        // Fewer deletes while there is room, more once the card is nearly full, so that it keeps
        // moving between full and empty.
        uint32_t deleteShare = GetUsableFreeSectors() < 150 || model_.size() > 100 ? 90 : 30;
        return r < 60 + deleteShare ? Op::Delete : Op::Add;
    }

    // Arms a random cut for the next operation, which moves about `sectors` sectors.
    Cut ArmCut(uint32_t sectors, bool reading) {
        if (!Chance(0.35))
            return Cut::None;
        uint32_t blocks = sectors * blocks_per_sector;
        uint32_t commands = sectors * 2;
        uint32_t after = 0;
        switch (Random(0, reading ? 2 : 3)) {
            case 0:
                target_ = adapter_->Commands() + Random(1, commands);
                after = Random(0, 4095);
                adapter_->FailDataStage(target_, SimulatedAdapter::DataFault::Stall, after);
                cutCommand_ = target_;
                cutText_ = "data stage stalled after " + std::to_string(after) + " bytes at command " +
                           std::to_string(target_ - adapter_->Commands());
                return Cut::Stall;
            case 1:
                target_ = adapter_->Commands() + Random(1, commands);
                after = Random(0, 4095);
                adapter_->FailDataStage(target_, SimulatedAdapter::DataFault::Drop, after);
                cutCommand_ = target_;
                cutText_ = "data stage dropped after " + std::to_string(after) + " bytes at command " +
                           std::to_string(target_ - adapter_->Commands());
                return Cut::Drop;
            case 2: {
                uint32_t k = Random(0, commands);
                adapter_->VanishAfter(adapter_->Commands() + k);
                cutText_ = "device vanished after " + std::to_string(k) + " commands";
                return Cut::Vanish;
            }
            default: {
                uint32_t k = Random(1, blocks);
                adapter_->LosePowerAtBlockWrite(adapter_->BlocksWritten() + k);
                cutText_ = "power lost at block write " + std::to_string(k) + " (sector write " +
                           std::to_string((k - 1) / blocks_per_sector + 1) + ", block " +
                           std::to_string((k - 1) % blocks_per_sector) + ")";
                return Cut::PowerLoss;
            }
        }
    }

    void Step() {
        violated_ = false;
        cutCommand_ = 0;
        messages_.clear();
        cutText_ = "none";
        Op op = PickOp();
        counts_[int(op)]++;
        Model before = model_;
        Model after = model_;
        bool expectSuccess = true;
        std::optional<AddResult> expectedCode;
        uint32_t sectors = 0;
        std::vector<int32_t> slots = SaveSlots();

        Save save;
        int32_t deleteSlot = -1;
        switch (op) {
            case Op::Add:
            case Op::AddNamesake: {
                const CardDirEntry* like = nullptr;
                std::string name = NewName();
                if (op == Op::AddNamesake) {
                    CardDirEntry e;
                    GetDirEntry(slots[Random(0, uint32_t(slots.size() - 1))], e);
                    like = &e;
                    save = MakeSave(name, like);
                } else {
                    save = MakeSave(name, nullptr);
                }
                std::string key = KeyOf(save.entry);
                uint32_t n = uint32_t(save.data.size() / sector_size);
                int32_t usable = GetUsableFreeSectors();
                auto old = model_.find(key);
                int32_t oldSectors = old == model_.end() ? 0 : int32_t(old->second.data.size() / sector_size);
                if (old == model_.end() && GetFileCount() >= dir_entry_count) {
                    expectedCode = AddResult::DirFull;
                } else if (int32_t(n) > usable + oldSectors) {
                    expectedCode = AddResult::NoSpace;
                }
                if (expectedCode) {
                    expectSuccess = false;
                    ++refused_;
                } else {
                    after[key] = save;
                }
                opText_ = std::string(OpName(op)) + " " + key + " of " + std::to_string(n) + " sectors";
                sectors = n + 1 + 4;
                break;
            }
            case Op::Delete: {
                deleteSlot = slots[Random(0, uint32_t(slots.size() - 1))];
                CardDirEntry e;
                GetDirEntry(deleteSlot, e);
                after.erase(KeyOf(e));
                opText_ = "delete " + KeyOf(e);
                sectors = 1 + 4;
                break;
            }
            case Op::Format:
                after.clear();
                opText_ = "format";
                sectors = 1 + 6 + 1 + 1;
                break;
            case Op::ReadBack:
                opText_ = "read-back";
                sectors = 1000;
                break;
        }

        Cut cut = ArmCut(sectors, op == Op::ReadBack);
        bool reported = true;  // the operation's own result
        switch (op) {
            case Op::Add:
            case Op::AddNamesake: {
                WriteSystemFileSector();
                keeper_.Reset();
                AddResult r = AddCardFile(save.entry, save.data.data(), length_, &keeper_);
                reported = r == AddResult::Added;
                if (expectedCode && cut == Cut::None && r != *expectedCode)
                    Violation(std::string("the add gave ") + AddResultName(r) + ", expected " +
                              AddResultName(*expectedCode));
                break;
            }
            case Op::Delete:
                WriteSystemFileSector();
                reported = DeleteCardFile(deleteSlot);
                break;
            case Op::Format:
                WriteSystemFileSector();
                FormatCard(uint16_t(Random(0, 1)));
                WriteSystemFileSector();
                break;
            case Op::ReadBack:
                reported = ReadCard();
                break;
        }

        bool gone = !adapter_->Present();
        bool fired = gone || ((cut == Cut::Stall || cut == Cut::Drop) && adapter_->Commands() >= target_);
        // A cut planned beyond what the operation sent belongs to it alone.
        adapter_->ClearFaults();
        if (fired)
            ++cuts_;
        if (!gone && !messages_.empty() && cut == Cut::None)
            Violation("message without a fault: " +
                      std::string(messages_.front().begin(), messages_.front().end()));
        // A failure is the right answer to a fault the reader could not get round; without one
        // it is a fault of its own.
        if (!fired && expectSuccess && !reported)
            Violation("the operation failed without a fault");
        if (gone)
            Replug();

        // What the medium shows now. An operation that a fault cut short may show the state before
        // it; one that reported success must show the state after it (a format reports success
        // whatever its writes did).
        std::vector<const Model*> candidates = {&after};
        if (fired && (!reported || op == Op::Format))
            candidates.push_back(&before);
        if (op == Op::ReadBack)
            candidates = {&before};
        // A replace without room for both takes the old save off first; a cut then may leave
        // neither on the card, as long as the kept copy holds the old one.
        Model withoutOld;
        bool keptOld = (op == Op::Add || op == Op::AddNamesake) && keeper_.kept && !keeper_.released;
        if (keptOld) {
            std::string key = KeyOf(keeper_.kept->entry);
            auto old = before.find(key);
            if (old == before.end() || old->second.data != keeper_.kept->data) {
                Violation("the kept copy of " + key + " is not the save the card held");
            } else if (fired) {
                withoutOld = before;
                withoutOld.erase(key);
                candidates.push_back(&withoutOld);
            }
        }
        Finding f = CheckInChild(adapter_->Medium(), candidates);
        leakedMax_ = std::max(leakedMax_, f.leaked);
        minFree_ = std::min(minFree_, GetUsableFreeSectors());
        if (f.matched < 0) {
            Violation(f.problem);
            // Go on from what the card shows, so that one fault is reported once.
            model_ = ModelFromLiveImage();
            if (f.problem.rfind("the card does not open", 0) == 0)
                Recover();
        } else {
            model_ = *candidates[size_t(f.matched)];
            if (candidates[size_t(f.matched)] == &withoutOld)
                ++keptAfterCut_;
        }
        if (!gone && op != Op::ReadBack && Chance(0.02))
            Replug();
    }

    Model ModelFromLiveImage() {
        Model m;
        for (int32_t slot : SaveSlots()) {
            CardDirEntry e;
            GetDirEntry(slot, e);
            std::vector<uint8_t> buffer(size_t(GetCardFileSize(slot)));
            if (ReadCardFile(slot, buffer.data()) < 0)
                continue;
            Save s;
            s.entry = e;
            s.data.assign(buffer.begin() + dir_entry_size, buffer.end());
            m[KeyOf(e)] = std::move(s);
        }
        return m;
    }

    std::mt19937 rng_;
    std::vector<uint8_t> medium_;
    std::shared_ptr<SimulatedAdapter> adapter_;
    std::shared_ptr<SimulatedUsb> bus_;
    std::unique_ptr<CAU9382> reader_;
    Model model_;
    std::vector<std::wstring> messages_;
    uint64_t step_ = 0;
    uint64_t cuts_ = 0;
    uint64_t violations_ = 0;
    uint64_t keptAfterCut_ = 0;
    SoakKeeper keeper_;
    uint64_t refused_ = 0;
    uint64_t counts_[5] = {};
    uint64_t target_ = 0;
    uint32_t length_ = 0;
    uint64_t nextName_ = 0;
    int leakedMax_ = 0;
    bool violated_ = false;
    uint64_t cutCommand_ = 0;
    int32_t minFree_ = sector_count;
    std::string opText_;
    std::string cutText_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: torvelin_soak OPERATIONS [SEED]\n");
        return 2;
    }
    uint64_t operations = std::strtoull(argv[1], nullptr, 10);
    uint32_t seed = argc == 3 ? uint32_t(std::strtoul(argv[2], nullptr, 10)) : 1;
    std::fprintf(stderr, "soak: %llu operations, seed %u\n", (unsigned long long)operations, seed);
    return Soak(seed).Run(operations);
}
