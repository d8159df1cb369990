// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CardHistoryKeeping.h"

#include <vector>

#include "card/CardImage.h"
#include "history/CardHistory.h"
#include "history/HistoryKeeper.h"
#include "platform/Codepage.h"
#include "platform/Globals.h"
#include "platform/MessageBox.h"

namespace {
// Saves the current card's image to the card history, either queued through HistoryKeeper or at
// once. Both ways, and History, first call Start, which creates the shared history and its keeper
// on first use.
std::wstring NotKeptText(const std::string& why) {
    return L"The card's state could not be kept in the card history (" + Utf8ToWide(why) +
           L"). Work with the card goes on.";
}
}  // namespace

// Defined here, where CardHistory and HistoryKeeper are complete types, as the unique_ptr members
// need.
CardHistoryKeeping::CardHistoryKeeping() = default;
CardHistoryKeeping::~CardHistoryKeeping() = default;

void CardHistoryKeeping::Start() {
    // keeper_ is made last, so its presence means history_ exists too. It holds a reference to
    // *history_ and, declared after it, is destroyed before it.
    if (keeper_)
        return;
    history_ = std::make_unique<CardHistory>(CardHistory::FolderIn(g_appFolder));
    keeper_ = std::make_unique<HistoryKeeper>(
        *history_, [](const std::string& why) { AppMessageBox(NotKeptText(why), MB_OK); });
}

CardHistory& CardHistoryKeeping::History() {
    Start();
    return *history_;
}

void CardHistoryKeeping::KeepLater() {
    if (!CurrentCard().IsOpen())
        return;
    Start();
    const std::span<const uint8_t> image = CurrentCard().View();
    // A copy, because the card may change before its turn comes.
    keeper_->KeepLater(std::vector<uint8_t>(image.begin(), image.end()));
}

bool CardHistoryKeeping::KeepNow(std::string& kept) {
    kept.clear();
    if (!CurrentCard().IsOpen())
        return false;
    Start();
    // States already queued go in first, which keeps the history in order.
    keeper_->WaitIdle();
    std::string why;
    if (history_->Keep(CurrentCard().View(), &why, &kept) == CardHistory::KeepResult::Failed) {
        AppMessageBox(L"The card's state could not be kept in the card history (" + Utf8ToWide(why) +
                          L"), so the card is left as it is.",
                      MB_OK);
        return false;
    }
    return true;
}
