// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CardHistoryFolder.h"

#include <QFile>
#include <algorithm>
#include <set>

#include "app/CMainDlg.h"
#include "app/CountText.h"
#include "app/SaveArtView.h"
#include "card/SaveBytes.h"
#include "card/SaveText.h"
#include "controls/CSkinTreeCtrl.h"
#include "platform/Codepage.h"
#include "platform/Globals.h"
#include "platform/MessageBox.h"
#include "saves/RowLabels.h"
#include "saves/SaveMessages.h"
#include "saves/UniquePath.h"
#include "transfer/TransferCore.h"

namespace {
// Keeps the "Card history" branch of a tree: the folder row, a row per kept state, and under a
// state its saves, read from the state's image only when Open is called. Three maps keyed by row
// pointer tie the rows to their data, so a row's entries must go whenever the row is deleted.
// Relist updates the branch in place, while MoveToEnd rebuilds it and reopens states by name.
// Extract and DeleteStates go back to the history on disk and tell the user of failures.
std::wstring WhenText(const KeptState& state) {
    return Utf8ToWide(CardHistory::LocalTimeText(state.timeMs));
}

// What a state row's question names: "the state kept 2026-12-18 23:10:04 (12 saves, ...)".
std::wstring StateName(const KeptState& state) {
    StateSummary s;
    std::wstring what = CardHistory::Summarise(state, s) ? L" (" + Utf8ToWide(SummaryText(s)) + L")" : L"";
    return L"the card state kept " + WhenText(state) + what;
}

// The encoding is a big-endian 16-bit value in the image's header. An image too short to hold both
// bytes counts as encoding 0 instead of being read past its end.
Codepage CodepageOf(std::span<const uint8_t> image, const CardDirEntry& entry) {
    uint16_t encoding = image.size() >= HEADER_ENCODING + 2 ? GetBE16(&image[HEADER_ENCODING]) : 0;
    return SaveCodepage(entry, CardCodepage(encoding));
}
}  // namespace

CardHistoryFolder::CardHistoryFolder(CSkinTreeCtrl& tree) : tree(tree) {}

std::filesystem::path CardHistoryFolder::Folder() {
    return CardHistory::FolderIn(g_appFolder);
}

std::wstring CardHistoryFolder::StateLabel(const KeptState& state) {
    // Short enough for the browser's width: the tip has the whole summary.
    StateSummary s;
    // A failed summary leaves no counts to show, so this comes first; a state that can be
    // summarised but has a reason in unopenable comes next, and only the rest show counts, such as
    // "1 save, 709 free".
    if (!CardHistory::Summarise(state, s))
        return WhenText(state) + L" \u00b7 unreadable";
    if (!s.unopenable.empty())
        return WhenText(state) + L" \u00b7 does not open";
    return WhenText(state) + L" \u00b7 " + CountText(s.saves, L"save") + L", " +
           std::to_wstring(s.freeBlocks) + L" free";
}

void CardHistoryFolder::Insert(CTreeItem* parent) {
    std::error_code ignored;
    std::filesystem::create_directories(Folder(), ignored);
    folderRow = tree.InsertItem(QStringLiteral("Card history"), parent, true);
    InsertStateRows();
    tree.RecalcLayout();
}

void CardHistoryFolder::InsertStateRows() {
    for (KeptState& s : CardHistory(Folder()).List()) {
        CTreeItem* row = tree.InsertItem(QString::fromStdWString(StateLabel(s)), folderRow, false);
        // The label above is made from s before s is moved from here. The false marks the saves as
        // not listed yet, so the first Open loads them.
        states[row] = {std::move(s), false};
    }
}

// For when the rows themselves are gone: a later row could be allocated at an old address and
// would then be taken for the old one. folderRow is left for the caller to set.
void CardHistoryFolder::Forget() {
    states.clear();
    saves.clear();
    extracted.clear();
}

std::set<std::string> CardHistoryFolder::OpenStates() const {
    std::set<std::string> open;
    // Names are gathered because row pointers do not outlive a rebuild. A state must be both
    // listed and expanded; one opened and then collapsed stays collapsed afterwards.
    for (const auto& [row, s] : states)
        if (s.opened && row->expanded)
            open.insert(s.state.name);
    return open;
}

void CardHistoryFolder::Reopen(const std::set<std::string>& open) {
    for (CTreeItem* row = folderRow->firstChild; row; row = row->nextSibling) {
        // Open has to list the saves before the row is marked expanded. When it fails, the user
        // has been told and the row stays closed.
        if (open.count(states[row].state.name) && Open(row))
            row->expanded = 1;
    }
    tree.RecalcLayout();
    tree.Refresh();
}

// In place: the rows of states still kept stay as they are (open, selected, their saves listed),
// so that a state kept while the user works in the folder takes nothing from under them.
void CardHistoryFolder::Relist() {
    if (!folderRow || !tree.IsOwnItem(folderRow))
        return;
    std::vector<KeptState> listed = CardHistory(Folder()).List();
    std::set<std::string> names;
    for (const KeptState& s : listed) names.insert(s.name);
    std::unordered_map<std::string, CTreeItem*> kept;
    for (CTreeItem* row = folderRow->firstChild; row;) {
        // Taken first, since the row may be deleted below and its nextSibling with it.
        CTreeItem* next = row->nextSibling;
        auto it = states.find(row);
        if (it != states.end() && names.count(it->second.state.name)) {
            kept[it->second.state.name] = row;
        } else {
            // Must come before DeleteItem: ForgetRow walks the row's children to find which save
            // entries to erase.
            ForgetRow(row);
            tree.CSkinTreeCtrl::DeleteItem(row, false);
        }
        row = next;
    }
    // Both lists run newest first: each new state goes before the first kept row listed after it.
    CTreeItem* before = folderRow->firstChild;
    // With rows C, A kept and D, C, B, A listed, before starts at C. D is inserted before C,
    // passing C moves before on to A, B is inserted before A, and passing A leaves before null.
    for (KeptState& s : listed) {
        auto it = kept.find(s.name);
        if (it != kept.end()) {
            // A kept state's file never changes: its row says what it said.
            before = it->second->nextSibling;
            continue;
        }
        CTreeItem* row = tree.InsertItem(QString::fromStdWString(StateLabel(s)), folderRow, false, before);
        states[row] = {std::move(s), false};
    }
    tree.RecalcLayout();
    tree.Refresh();
}

// Drops what the folder knows of a state row and its save rows.
void CardHistoryFolder::ForgetRow(const CTreeItem* row) {
    for (const CTreeItem* save = row->firstChild; save; save = save->nextSibling) {
        saves.erase(save);
        extracted.erase(save);
    }
    states.erase(row);
}

void CardHistoryFolder::MoveToEnd() {
    // With no sibling after it the folder is already last, and a rebuild would only lose the
    // selection and the extracted paths.
    if (!folderRow || !tree.IsOwnItem(folderRow) || !folderRow->nextSibling)
        return;
    // What is to be restored (open states, parent, expansion) must be read before DeleteItem, as
    // all of it is found through the old rows.
    std::set<std::string> open = OpenStates();
    CTreeItem* parent = folderRow->parent;
    const int wasExpanded = folderRow->expanded;
    tree.CSkinTreeCtrl::DeleteItem(folderRow, false);
    // This also drops the record of extracted files, so ExtractedPathOf finds nothing for saves
    // extracted before the move. The files themselves are not touched.
    Forget();
    folderRow = tree.InsertItem(QStringLiteral("Card history"), parent, false);
    folderRow->expanded = wasExpanded;
    InsertStateRows();
    Reopen(open);
}

bool CardHistoryFolder::Holds(const CTreeItem* row) const {
    return IsFolderRow(row) || IsStateRow(row) || IsSaveRow(row);
}

bool CardHistoryFolder::IsStateRow(const CTreeItem* row) const {
    return row && states.count(row) != 0;
}

bool CardHistoryFolder::IsSaveRow(const CTreeItem* row) const {
    return row && saves.count(row) != 0;
}

const KeptState* CardHistoryFolder::StateOf(const CTreeItem* row) const {
    auto it = row ? states.find(row) : states.end();
    return it == states.end() ? nullptr : &it->second.state;
}

bool CardHistoryFolder::Unopened(const CTreeItem* row) const {
    auto it = row ? states.find(row) : states.end();
    return it != states.end() && !it->second.opened;
}

bool CardHistoryFolder::Open(CTreeItem* row) {
    auto it = states.find(row);
    if (it == states.end())
        return false;
    // Listing again would insert every save a second time.
    if (it->second.opened)
        return true;
    std::vector<uint8_t> image;
    std::string why;
    if (!CardHistory::LoadAsKept(it->second.state, image, &why)) {
        AppMessageBox(L"The kept card state could not be opened (" + Utf8ToWide(why) + L").", MB_OK);
        return false;
    }
    // Set only after the image has loaded, so a state that failed can be tried again. A state
    // without saves counts as opened too.
    it->second.opened = true;
    std::vector<SaveRow> found;
    std::vector<RowTexts> texts;
    for (const KeptSave& save : KeptStateSaves(image)) {
        std::vector<uint8_t> data = KeptSaveData(image, save);
        SaveBytes bytes = SaveBytes::Contiguous(data);
        SaveComments shown = DecodeComments(save.entry, bytes, CodepageOf(image, save.entry));
        // The row keeps a copy of its state, the directory entry and the decoded texts, but not
        // the save's data; Extract loads that again.
        SaveRow r{it->second.state, save, shown.line1, shown.line2, std::nullopt};
        if (ShowsOwnArt(save.entry))
            r.art = DecodeSaveArt(save.entry, bytes);
        found.push_back(std::move(r));
    }
    // In the card tree's order, by name (equal names in directory order), so that a kept state
    // reads as the card it was.
    std::stable_sort(found.begin(), found.end(),
                     [](const SaveRow& a, const SaveRow& b) { return a.line1 < b.line1; });
    // Taken after the sort, because labels[i] is matched to found[i] by index below. The label is
    // only what the tree shows; line1 keeps the undecorated text for messages and tips.
    for (const SaveRow& r : found) texts.push_back({r.line1, r.line2});
    std::vector<std::wstring> labels = DistinctLabels(texts);
    for (size_t i = 0; i < found.size(); ++i)
        saves[tree.InsertItem(QString::fromStdWString(labels[i]), row, false)] = std::move(found[i]);
    return true;
}

// Tries the row as folder, then state, then save; any other row, or null, gives an empty tip. A
// state that cannot be summarised still shows its name, card and time, followed by the reason.
QString CardHistoryFolder::ToolTip(const CTreeItem* row) const {
    if (IsFolderRow(row))
        return QFile::decodeName(Folder().c_str());
    if (const KeptState* s = StateOf(row)) {
        StateSummary sum;
        std::string why;
        QString text = QString::fromStdString(s->name) + QStringLiteral("\r\nCard ") +
                       QString::fromStdString(s->serial) + QStringLiteral("\r\nKept ") +
                       QString::fromStdWString(WhenText(*s));
        if (!CardHistory::Summarise(*s, sum, &why))
            return text + QStringLiteral("\r\n") + QString::fromStdString(why);
        return text + QStringLiteral("\r\n") + QString::fromStdString(SummaryText(sum));
    }
    auto it = row ? saves.find(row) : saves.end();
    if (it == saves.end())
        return {};
    const SaveRow& r = it->second;
    return QString::fromStdWString(r.line1 + L"\r\n" + r.line2 + L"\r\nKept " + WhenText(r.state)) +
           QStringLiteral("\r\n") + SaveDetailsText(r.save.entry, r.save.blocks);
}

std::optional<SaveArt> CardHistoryFolder::Art(const CTreeItem* row) const {
    auto it = row ? saves.find(row) : saves.end();
    // Art is given only if it was decoded, reports no problem and has at least a banner or an
    // icon, so a caller that gets a value has something to draw.
    if (it == saves.end() || !it->second.art || !it->second.art->problem.empty() ||
        (it->second.art->banner.Empty() && !it->second.art->HasIcon()))
        return std::nullopt;
    return it->second.art;
}

std::filesystem::path CardHistoryFolder::Extract(const CTreeItem* row) {
    auto it = row ? saves.find(row) : saves.end();
    if (it == saves.end())
        return {};
    const SaveRow& r = it->second;
    std::vector<uint8_t> image;
    std::string why;
    std::vector<uint8_t> data;
    // The state is read from disk again, as it may have changed or gone since its saves were
    // listed. Both kinds of failure leave data empty and the cause in why, so one test below
    // covers them.
    if (CardHistory::LoadAsKept(r.state, image, &why)) {
        data = KeptSaveData(image, r.save);
        if (data.empty())
            why = r.state.name + ": the save is no longer whole in this state";
    }
    if (data.empty()) {
        AppMessageBox(L"Could not extract the file " + r.line1 + L" (" + Utf8ToWide(why) + L").", MB_OK);
        return {};
    }
    // The file is the save's directory entry followed directly by its data.
    std::vector<uint8_t> file(r.save.entry.bytes.begin(), r.save.entry.bytes.end());
    file.insert(file.end(), data.begin(), data.end());
    // The lines are made from the data just loaded, not copied from the row's texts.
    auto [line1, line2] = KeptSaveLines(r.save, data);
    std::error_code ignored;
    std::filesystem::create_directories(CMainDlg::TempFolder(), ignored);
    // Two states' copies of one save may go in the same drag.
    std::filesystem::path path = MakeUniquePath(CMainDlg::TempFolder(), ExtractedFileNameBytes(r.save.entry));
    SaveNode node;
    if (!node.CreateSaveFile(file.data(), file.size(), path, line1, line2)) {
        AppMessageBox(FillText(kExtractDamagedText, r.line1), MB_OK);
        return {};
    }
    // Recorded only once the file has been made. A second Extract of the row replaces the path,
    // and the earlier file stays on disk.
    extracted[row] = path;
    return path;
}

std::filesystem::path CardHistoryFolder::ExtractedPathOf(const CTreeItem* row) const {
    auto it = row ? extracted.find(row) : extracted.end();
    std::error_code ec;
    // The file may have been moved or deleted since it was extracted, so the record alone is not
    // enough. An error while looking counts as not there.
    if (it == extracted.end() || !std::filesystem::is_regular_file(it->second, ec))
        return {};
    return it->second;
}

bool CardHistoryFolder::DeleteStates(const std::vector<CTreeItem*>& rows) {
    // Copies, not pointers: StateOf points into states, and Relist erases the entries of removed
    // states. Rows that are not state rows are passed over.
    std::vector<KeptState> doomed;
    for (const CTreeItem* row : rows)
        if (const KeptState* s = StateOf(row))
            doomed.push_back(*s);
    if (doomed.empty())
        return false;
    // Newest first, so back() is the oldest and front() the newest, and the question for several
    // states names the range from oldest to newest.
    std::sort(doomed.begin(), doomed.end(),
              [](const KeptState& a, const KeptState& b) { return a.timeMs > b.timeMs; });
    std::wstring question =
        doomed.size() == 1
            ? L"Delete " + StateName(doomed[0]) +
                  L" from the card history? Its saves can then no longer be "
                  L"brought back from it."
            : L"Delete the " + std::to_wstring(doomed.size()) + L" card states kept " +
                  WhenText(doomed.back()) + L" to " + WhenText(doomed.front()) +
                  L" from the card history? Their saves can then no longer be brought back from them.";
    if (AppMessageBox(question, MB_YESNO | MB_DEFBUTTON2) != IDYES)
        return false;
    bool removed = false;
    // One failure does not stop the rest: of three states with one that fails, two go, one message
    // is shown and the result is true.
    for (const KeptState& s : doomed) {
        std::string why;
        if (CardHistory(Folder()).Remove(s.name, &why))
            removed = true;
        else
            AppMessageBox(
                L"The card state kept " + WhenText(s) + L" could not be deleted (" + Utf8ToWide(why) + L").",
                MB_OK);
    }
    // Runs even when nothing was removed, so the rows match the disk again. Pointers in rows to
    // removed states are dead from here on.
    Relist();
    return removed;
}
