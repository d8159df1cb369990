// SPDX-License-Identifier: GPL-3.0-or-later
#include "saves/FolderNode.h"

#include <algorithm>
#include <cwctype>

#include "card/CardFile.h"
#include "platform/volumes/Volumes.h"

namespace {

// The sizes are compared first because std::equal takes no end for b and would read past a shorter
// one. Case is folded one wchar_t at a time by the C locale in force.
bool SameIgnoringCase(const std::wstring& a, const std::wstring& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
               return std::towlower(static_cast<wint_t>(x)) == std::towlower(static_cast<wint_t>(y));
           });
}

}  // namespace

bool FolderNode::AddSave(std::unique_ptr<SaveNode> save) {
    if (!save)
        return false;
    if (!save->name.empty()) {
        // Only this path refuses names differing just in case; PcDatabase::ScanFolder fills saves
        // directly and keeps them all.
        for (const auto& s : saves) {
            if (SameIgnoringCase(s->name, save->name))
                return false;
        }
    }
    saves.push_back(std::move(save));
    return true;
}

void FolderNode::ClearSaves() {
    saves.clear();
}

uint64_t FolderNode::GetFreeSpace() const {
    return FreeSpaceOf(root).value_or(0);
}

SaveFormat FolderNode::FormatForNewSaves() const {
    if (cardBlocks > 0)
        return SaveFormat::Gci;
    // One ".gci" save is enough, even among ".sav" files.
    bool holdsGci = std::any_of(saves.begin(), saves.end(),
                                [](const auto& s) { return s->fileFormat == SaveFormat::Gci; });
    return holdsGci ? SaveFormat::Gci : SaveFormat::Sav;
}

uint64_t FolderNode::UsedBlocks() const {
    uint64_t used = 0;
    for (const auto& s : saves) used += s->fileBlocks;
    return used;
}

const SaveNode* FolderNode::NamesakeOf(const SaveEntry& entry) const {
    // An entry counts only once entryLoaded is set, so a save scanned without one never matches.
    for (const auto& s : saves)
        if (s->entryLoaded && SameCardFile(s->entry.data(), entry.data()))
            return s.get();
    return nullptr;
}

uint32_t FolderNode::FreeCardBlocks() const {
    const uint64_t used = UsedBlocks();
    // The folder can hold more than its card would, and the unsigned difference would then wrap:
    // of 2043 blocks, 2000 used leave 43, 2050 used leave 0.
    return used < cardBlocks ? static_cast<uint32_t>(cardBlocks - used) : 0;
}
