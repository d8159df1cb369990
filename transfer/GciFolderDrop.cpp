// SPDX-License-Identifier: GPL-3.0-or-later
#include "transfer/GciFolderDrop.h"

#include <algorithm>
#include <optional>
#include <string>
#include <system_error>

#include "card/CardFile.h"
#include "card/CardLayout.h"
#include "platform/Codepage.h"
#include "platform/MessageBox.h"
#include "saves/FolderNode.h"
#include "saves/GciFolderCopy.h"
#include "saves/SaveMessages.h"
#include "saves/SaveNode.h"
#include "transfer/CardDropCheck.h"
#include "transfer/TransferCore.h"

namespace fs = std::filesystem;

namespace {

// A write with what the questions found it replaces.
struct PlannedWrite {
    // Moved out to the caller at the end of planning; until then its entry is also what later
    // offers are compared with.
    GciFolderWrite write;
    fs::path source;
    SaveSummary summary;
    int32_t blocks = 0;
    // A listed save of the folder it replaces: its blocks and its file come free.
    const SaveNode* replaces = nullptr;
    // Set when the user lets a later copy of the same save take this one's place. The element
    // stays in the plan until all offers are through, then it is erased.
    bool dropped = false;
};

// No is the default button, and any answer other than Yes counts as No, so a stray Enter
// overwrites nothing.
bool AskYes(const std::wstring& question) {
    return AppMessageBox(question, MB_YESNO | MB_DEFBUTTON2) == IDYES;
}

// A title for the questions: the save's own, else its file's name.
SaveSummary SummaryOfFile(const fs::path& source, const SaveContents& save) {
    SaveNode node(source);
    node.LoadNames();
    const std::wstring name = node.longName.empty() ? Utf8ToWide(source.filename().string()) : node.longName;
    // The node serves for the title only: blocks and date come from the entry already read into
    // save, the one that would be written.
    return SummaryOfSave(name, save.entry.data(), Codepage::Ansi);
}

SaveSummary SummaryOfListed(const SaveNode& listed) {
    SaveSummary summary = SummaryOfSave(listed.longName.empty() ? listed.name : listed.longName,
                                        listed.entry.data(), Codepage::Ansi);
    summary.file = Utf8ToWide(listed.path.filename().string());
    return summary;
}

// True tells the caller to give up this save. refused is only ever set here, never cleared, so an
// earlier refusal in the same drop survives.
bool RefusedAsCardImage(const fs::path& dest, const fs::path& cardImage, bool& refused) {
    const std::wstring text = CardImageDestinationText(dest, cardImage);
    if (text.empty())
        return false;
    AppMessageBox(text, MB_OK);
    refused = true;
    return true;
}

const SaveNode* ListedSaveAt(const FolderNode& folder, const fs::path& file) {
    for (const auto& s : folder.saves)
        if (s->path.filename() == file.filename())
            return s.get();
    return nullptr;
}

// Where p goes in folder and what it replaces there, after the question that goes with it;
// false when the user keeps what is there, or when the file is cardImage (refused then says so).
bool ChooseDestination(PlannedWrite& p, const FolderNode& folder, const fs::path& name, ReplacedIn from,
                       const fs::path& cardImage, bool& refused) {
    // Zero cardBlocks marks a plain folder, where two files may hold the same save, so no namesake
    // is looked for.
    if (folder.cardBlocks > 0) {
        if (const SaveNode* namesake = folder.NamesakeOf(p.write.save.entry)) {
            if (RefusedAsCardImage(namesake->path, cardImage, refused))
                return false;
            if (!AskYes(CardOverwriteQuestion(SummaryOfListed(*namesake), p.summary, from)))
                return false;
            p.write.dest = namesake->path;
            p.replaces = namesake;
            return true;
        }
    }
    p.write.dest = folder.path / (name.empty() ? fs::path(DolphinFileName(p.write.save.entry)) : name);
    if (RefusedAsCardImage(p.write.dest, cardImage, refused))
        return false;
    std::error_code ec;
    // symlink_status does not follow links, so even a link whose target is gone counts as a file
    // in the way and gets the question.
    if (fs::exists(fs::symlink_status(p.write.dest, ec))) {
        if (!AskYes(FillText(kOverwriteFileText, Utf8ToWide(p.write.dest.string()))))
            return false;
        p.replaces = ListedSaveAt(folder, p.write.dest);
    }
    return true;
}

// The refusal when folder stands for a card that cannot take plan; empty when it can.
std::wstring FitRefusal(const std::vector<PlannedWrite>& plan, const FolderNode& folder) {
    if (folder.cardBlocks == 0 || plan.empty())
        return {};
    CardRoom need;
    for (const PlannedWrite& p : plan) {
        // A replaced save gives its blocks back: 10 blocks over a save of 8 need 2 more and no new
        // directory entry. A smaller replacement counts negative and makes room for the other
        // saves of the drop.
        need.blocks += p.blocks - (p.replaces ? static_cast<int32_t>(p.replaces->fileBlocks) : 0);
        need.files += p.replaces ? 0 : 1;
    }
    const auto used = static_cast<int64_t>(folder.UsedBlocks());
    // Both differences stop at zero: a folder of 59 blocks with 70 in use has 0 free, not -11.
    // Limiting the save count to kCardFiles keeps the unsigned subtraction from wrapping.
    const CardRoom room{
        static_cast<int32_t>(std::max<int64_t>(folder.cardBlocks - used, 0)),
        static_cast<int32_t>(FolderNode::kCardFiles - std::min(folder.saves.size(), FolderNode::kCardFiles))};
    return FolderFitRefusal(need, room, folder.label, static_cast<int32_t>(FolderNode::kCardFiles));
}

}  // namespace

// Settles each offer in turn, by a question where one is due, then checks the room once for the
// saves that remain. It writes nothing and never clears refused, so the caller must initialise it.
std::vector<GciFolderWrite> PlanGciFolderWrites(std::vector<GciFolderOffer> offers, const FolderNode& folder,
                                                bool& refused, ReplacedIn from, const fs::path& cardImage) {
    std::vector<PlannedWrite> plan;
    for (GciFolderOffer& offer : offers) {
        // Rounded up, so one byte past two sectors counts as 3 blocks. The size has to be read
        // before the next line moves the save away.
        const auto blocks = static_cast<int32_t>((offer.save.data.size() + sector_size - 1) / sector_size);
        PlannedWrite p{{offer.index, std::move(offer.save), {}}, offer.source, offer.summary, blocks};
        // Both would be written under one name: the user says which goes in.
        auto earlier = std::find_if(plan.begin(), plan.end(), [&](const PlannedWrite& q) {
            // Skipping dropped elements makes a third copy compete with the one currently chosen,
            // not with one already given up.
            return !q.dropped && SameCardFile(q.write.save.entry.data(), p.write.save.entry.data());
        });
        if (earlier != plan.end()) {
            if (!AskYes(TwoCopiesQuestion(earlier->summary, earlier->source, p.summary, p.source)))
                continue;
            // The later copy inherits the destination and the replaced save, whose overwrite
            // question was already answered for the first. This must happen before push_back,
            // which can invalidate earlier.
            earlier->dropped = true;
            p.write.dest = earlier->write.dest;
            p.replaces = earlier->replaces;
        } else if (!ChooseDestination(p, folder, offer.name, from, cardImage, refused)) {
            continue;
        }
        plan.push_back(std::move(p));
    }
    // Must come before the fit check, or both copies of one save would count towards the blocks
    // needed.
    std::erase_if(plan, [](const PlannedWrite& p) { return p.dropped; });
    if (const std::wstring refusal = FitRefusal(plan, folder); !refusal.empty()) {
        AppMessageBox(refusal, MB_OK);
        refused = true;
        return {};
    }
    std::vector<GciFolderWrite> writes;
    for (PlannedWrite& p : plan) writes.push_back(std::move(p.write));
    return writes;
}

std::vector<GciFolderWrite> PlanGciFolderDrop(const std::vector<fs::path>& paths, const FolderNode& folder,
                                              bool& refused, const fs::path& cardImage) {
    std::vector<GciFolderOffer> offers;
    // The index kept is the position in paths, not among the offers: a text file followed by a
    // save gives one offer with index 1.
    for (size_t i = 0; i < paths.size(); ++i) {
        if (!SaveNode(paths[i]).IsValidSaveFile())
            continue;
        std::optional<SaveContents> save = ReadSaveForGciFolder(paths[i]);
        if (!save) {
            refused = true;
            continue;
        }
        // Taken before the save is moved into its offer, while its entry can still be read.
        const SaveSummary summary = SummaryOfFile(paths[i], *save);
        offers.push_back({i, std::move(*save), summary, paths[i]});
    }
    return PlanGciFolderWrites(std::move(offers), folder, refused, ReplacedIn::Folder, cardImage);
}
