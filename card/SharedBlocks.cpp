// SPDX-License-Identifier: GPL-3.0-or-later
#include "card/SharedBlocks.h"

#include <map>

namespace {
// How far a chain can be trusted, as its own walk found it.
enum class Tier { Broken, Mendable, Whole };

Tier TierOf(const RescuedSave& s) {
    if (s.problem.empty())
        return Tier::Whole;
    return s.Mendable() ? Tier::Mendable : Tier::Broken;
}

struct Use {
    size_t save;
    size_t at;  // the block's place in that save's chain
};

// Whether a chain holding a block at place at gives it up to another chain holding it.
// Below whole chains, the one that starts at the block keeps it: no link leads into a first block.
bool Yields(Tier tier, size_t at, Tier other) {
    if (tier != other)
        return tier < other;
    return tier != Tier::Whole && at > 0;
}

std::map<uint16_t, std::vector<Use>> UsesOfBlocks(const std::vector<RescuedSave>& saves) {
    std::map<uint16_t, std::vector<Use>> uses;
    for (size_t i = 0; i < saves.size(); ++i)
        for (size_t k = 0; k < saves[i].sectors.size(); ++k) uses[saves[i].sectors[k]].push_back({i, k});
    return uses;
}

std::string NameOf(const RescuedSave& s) {
    return "\"" + EntryNameText(s.entry) + "\"";
}

void StopBefore(RescuedSave& save, size_t at, const RescuedSave& other, size_t otherIndex) {
    const uint16_t block = save.sectors[at];
    save.problem =
        at == 0 ? "its first block (" + std::to_string(block) + ") is one of " + NameOf(other) + "'s blocks"
                : "its chain runs into block " + std::to_string(block) + ", one of " + NameOf(other) +
                      "'s blocks";
    save.mend.clear();
    save.sectors.resize(at);
    save.sharedWith = static_cast<int32_t>(otherIndex);
    save.sharedBlock = block;
}

void MarkShared(RescuedSave& save, uint16_t block, const RescuedSave& other, size_t otherIndex) {
    if (save.sharedWith >= 0)
        return;
    save.sharedWith = static_cast<int32_t>(otherIndex);
    save.sharedBlock = block;
    std::string shares = "it shares block " + std::to_string(block) + " with " + NameOf(other);
    if (save.problem.empty())
        save.problem = shares;
    else if (save.Mendable())
        save.problem += "; " + shares;
    save.mend.clear();
}
}  // namespace

void SettleSharedBlocks(std::vector<RescuedSave>& saves) {
    std::vector<Tier> tier;
    for (const RescuedSave& s : saves) tier.push_back(TierOf(s));
    // Where each chain stops, judged on the chains as walked: the first block it gives up.
    std::vector<size_t> stop, stoppedBy(saves.size(), 0);
    for (const RescuedSave& s : saves) stop.push_back(s.sectors.size());
    for (const auto& [block, uses] : UsesOfBlocks(saves))
        for (const Use& a : uses)
            for (const Use& b : uses)
                if (a.save != b.save && a.at < stop[a.save] && Yields(tier[a.save], a.at, tier[b.save])) {
                    stop[a.save] = a.at;
                    stoppedBy[a.save] = b.save;
                }
    for (size_t i = 0; i < saves.size(); ++i)
        if (stop[i] < saves[i].sectors.size())
            StopBefore(saves[i], stop[i], saves[stoppedBy[i]], stoppedBy[i]);
    // What is still held twice, neither chain gives up; the first such block in each chain.
    const auto uses = UsesOfBlocks(saves);
    for (size_t i = 0; i < saves.size(); ++i)
        for (uint16_t block : saves[i].sectors)
            for (const Use& other : uses.at(block))
                if (other.save != i)
                    MarkShared(saves[i], block, saves[other.save], other.save);
}
