#include "saves/FolderNode.h"

#include <algorithm>
#include <cwctype>

#include "platform/volumes/Volumes.h"

namespace {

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
