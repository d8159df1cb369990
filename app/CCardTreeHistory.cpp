// SPDX-License-Identifier: GPL-3.0-or-later
// The card browser's card history commands and its rescue mode for a card that does not open.
#include <QFileDialog>
#include <QStandardPaths>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>

#include "app/AppMessages.h"
#include "app/BrowserSupport.h"
#include "app/CCardTree.h"
#include "app/CMainDlg.h"
#include "app/CardSources.h"
#include "app/CountText.h"
#include "card/CardImage.h"
#include "card/CardRepair.h"
#include "card/CardRestore.h"
#include "card/CardTexts.h"
#include "card/SaveText.h"
#include "history/CardHistory.h"
#include "platform/AtomicFile.h"
#include "platform/Codepage.h"
#include "platform/FileIdentity.h"
#include "platform/MessageBox.h"
#include "reader/CAU9382.h"
#include "saves/RowLabels.h"
#include "saves/SaveMessages.h"
#include "transfer/TransferCore.h"

namespace {
constexpr wchar_t kRescueQuestion[] =
    L"The card can be opened read-only in rescue mode: its intact saves are listed and can be copied off, "
    L"and it can be repaired from there. Open it in rescue mode?";

// The question as what the rescue finds bears it out: a card with no intact save is not told
// that its intact saves are listed.
std::wstring RescueQuestion(const RescueReport& found) {
    if (found.IntactCount() + found.OnlyInDamagedCount() > 0)
        return kRescueQuestion;
    const std::wstring repair = L"it can be repaired from there. Open it in rescue mode?";
    if (found.DamagedCount() > 0)
        return L"The card can be opened read-only in rescue mode: none of its saves is intact, but what is "
               L"left of them is listed and can be copied off, and " +
               repair;
    std::wstring lost;
    if (!found.lostChains.empty())
        lost = L" (its table still holds " + Utf8ToWide(LostChainsText(found)) +
               L": back the card up to a file, and \"torvelin-cli export FILE --all DIR --rescue\" copies "
               L"them off it)";
    return L"The card can be opened read-only in rescue mode: no save is found on it" + lost + L", and " +
           repair;
}

std::span<const uint8_t> StoreImage() {
    return CurrentCard().View();
}

// A comment line of a rescued save, from what its chain still holds.
std::string RescuedLine(const RescuedSave& save, const std::vector<uint8_t>& bytes, int line) {
    size_t at = dir_entry_size + save.entry.CommentOffset() + (line ? comment_line_size : 0);
    char text[comment_line_size] = {};
    for (size_t i = 0; i + 1 < comment_line_size && at + i < bytes.size(); ++i)
        text[i] = static_cast<char>(FilterCommentByte(bytes[at + i]));
    return std::string(text, strnlen(text, comment_line_size));
}

// A rescued save's comment lines as a card that opens shows them: in the save's own code page
// (Shift-JIS for a Japanese save).
SaveComments RescuedTexts(const RescuedSave& save, const std::vector<uint8_t>& bytes) {
    uint8_t lines[2 * comment_line_size] = {};
    const size_t at = dir_entry_size + save.entry.CommentOffset();
    for (size_t i = 0; i < sizeof lines && at + i < bytes.size(); ++i) lines[i] = bytes[at + i];
    const std::span<const uint8_t> image = StoreImage();
    const uint16_t encoding = image.size() >= HEADER_ENCODING + 2 ? GetBE16(&image[HEADER_ENCODING]) : 0;
    return DecodeCommentBytes(lines, SaveCodepage(save.entry, CardCodepage(encoding)));
}

std::wstring RescuedTitle(const RescuedSave& save, const std::vector<uint8_t>& bytes) {
    return RescuedTexts(save, bytes).line1;
}

std::wstring SummaryOf(std::span<const uint8_t> image) {
    return Utf8ToWide(SummaryText(CardHistory::Summarise(image)));
}

std::wstring BlockList(const std::vector<int32_t>& sectors) {
    std::wstring out;
    for (size_t i = 0; i < sectors.size() && i < 20; ++i)
        out += (i ? L", " : L"") + std::to_wstring(sectors[i]);
    if (sectors.size() > 20)
        out += L" and " + std::to_wstring(sectors.size() - 20) + L" more";
    return out;
}

// A card image file of any card size (the adapter's medium as the whole 8 MiB card) in a card
// buffer of bytes bytes, which a restore makes the store; null after telling why not.
std::unique_ptr<uint8_t[]> ReadImageFile(const std::filesystem::path& path, size_t& bytes) {
    std::error_code ec;
    uintmax_t size = std::filesystem::file_size(path, ec);
    const uintmax_t medium = static_cast<uintmax_t>(medium_sector_count) * sector_size;
    const bool card = size % sector_size == 0 && IsCardSectorCount(static_cast<int64_t>(size / sector_size));
    if (ec || (!card && size != medium)) {
        const std::string why =
            ec ? ec.message()
               : std::to_string(size) + " bytes; a card image has " + CardImageSizesText() + " bytes";
        AppMessageBox(L"The file " + Utf8ToWide(path.string()) + L" is not a card image (" + Utf8ToWide(why) +
                          L"). Nothing was changed.",
                      MB_OK);
        return nullptr;
    }
    bytes = size == medium ? static_cast<size_t>(image_size) : static_cast<size_t>(size);
    std::unique_ptr<uint8_t[]> image =
        NewCardImage(static_cast<size_t>(size), static_cast<int32_t>(bytes / sector_size));
    std::ifstream in(path, std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(image.get()), static_cast<std::streamsize>(size))) {
        AppMessageBox(L"The file " + Utf8ToWide(path.string()) + L" could not be read.", MB_OK);
        return nullptr;
    }
    return image;
}
}  // namespace

void CCardTree::AfterListing() {
    if (cardDb.ImageOpened()) {
        rescueMode = false;
        history.KeepLater();
        return;
    }
    if (rootItem && cardDb.ReadComplete())
        OfferRescue();
}

void CCardTree::OfferRescue() {
    // The card is kept as it is before anything else looks at it.
    history.KeepLater();
    // Declined, the card is in rescue mode no longer, whatever an earlier read of it was.
    rescueMode = false;
    RescueReport found = AnalyseCard(StoreImage(), GetMediumSectors());
    if (AppMessageBox(RescueQuestion(found), MB_YESNO) != IDYES)
        return;
    rescue = std::move(found);
    rescueMode = true;
    ListRescued();
    UpdateCardArea();
}

bool CCardTree::KeepsSavesOnlyInDamagedCopies() {
    const RescueReport report = AnalyseCard(StoreImage(), GetMediumSectors());
    if (report.OnlyInDamagedCopies().empty())
        return false;
    const std::wstring advice =
        L"Back the card up to a file first (Back up card to a file\u2026 on the card's menu): "
        L"\"torvelin-cli export FILE --all DIR --rescue\" copies them off it, and "
        L"\"torvelin-cli repair FILE\" puts them back on it.";
    return AppMessageBox(OnlyInDamagedCopyQuestion(report, advice), MB_YESNO | MB_DEFBUTTON2) != IDYES;
}

bool CCardTree::OfferRescueOfSavesOnlyInDamagedCopies() {
    // Analysed on the read's own thread, which holds the card; only a question stops the GUI.
    RescueReport report = AnalyseCard(StoreImage(), GetMediumSectors());
    if (report.OnlyInDamagedCopies().empty())
        return false;
    bool entered = false;
    RunOnGuiThread([&] {
        if (AppMessageBox(OnlyInDamagedCopyRescueQuestion(report), MB_YESNO) != IDYES)
            return;
        rescue = std::move(report);
        rescueMode = entered = true;
        ClearTree(true);
        ListRescued();
        RecalcLayout();
        Refresh();
        UpdateCardArea();
    });
    return entered;
}

void CCardTree::ListRescued() {
    rescueItems.clear();
    rescueNodes.clear();
    partialCopyAllowed.clear();
    struct Row {
        size_t index;
        RowTexts texts;
    };
    std::vector<Row> rows;
    for (size_t i = 0; i < rescue.saves.size(); ++i) {
        const RescuedSave& s = rescue.saves[i];
        if (s.system)
            continue;
        std::vector<uint8_t> bytes = RescuedFileBytes(StoreImage(), s);
        SaveComments texts = RescuedTexts(s, bytes);
        // Without a first comment line it goes by its entry, as on a card that opens.
        if (texts.line1.empty())
            texts.line1 = EntryLabel(s.entry);
        if (!s.intact)
            texts.line1 += L" (damaged: " + Utf8ToWide(s.problem) + L")";
        // Whole, but by the word of a copy whose checksum fails: any byte of its entry may be wrong.
        if (s.intact && s.entryFromDamagedCopy)
            texts.line1 +=
                L" (only in the damaged " + Utf8ToWide(s.onlyIn) + L"; its entry may carry the damage)";
        rows.push_back({i, {std::move(texts.line1), std::move(texts.line2)}});
    }
    // Listed as a card that opens lists its saves: by name, and rows that would read alike say
    // what differs, so that the right copy of a game's several saves is taken off.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const Row& a, const Row& b) { return a.texts.first < b.texts.first; });
    std::vector<RowTexts> texts;
    for (const Row& r : rows) texts.push_back(r.texts);
    const std::vector<std::wstring> labels = DistinctLabels(texts);
    for (size_t k = 0; k < rows.size(); ++k)
        rescueItems[CSkinTreeCtrl::InsertItem(QString::fromStdWString(labels[k]), rootItem, true)] =
            rows[k].index;
}

const RescuedSave* CCardTree::FindRescued(const CTreeItem* item) const {
    auto it = rescueItems.find(item);
    return it == rescueItems.end() ? nullptr : &rescue.saves[it->second];
}

std::filesystem::path CCardTree::ExtractRescued(const RescuedSave& save) {
    std::vector<uint8_t> bytes = RescuedFileBytes(StoreImage(), save);
    std::string line1 = RescuedLine(save, bytes, 0), line2 = RescuedLine(save, bytes, 1);
    std::wstring name = RescuedTitle(save, bytes);
    // Named as the tree names it when no comment line is left to read.
    if (name.empty())
        name = EntryLabel(save.entry);
    // Nothing to offer when not one of its blocks is left.
    if (!save.intact && save.sectors.empty()) {
        AppMessageBox(L"The save " + name + L" is damaged (" + Utf8ToWide(save.problem) + L"): none of its " +
                          CountText(std::max<uint16_t>(save.entry.SectorCount(), 1), L"block") +
                          L" is left to copy.",
                      MB_OK);
        return {};
    }
    // Asked once: the question ends the drag it came in, and the user drags again.
    if (!save.intact && !partialCopyAllowed.contains(save.dirIndex)) {
        if (AppMessageBox(DamagedSaveQuestion(name, save), MB_YESNO) != IDYES)
            return {};
        partialCopyAllowed.insert(save.dirIndex);
    }
    // A copy in part says so in its name and description, never passing for the whole save.
    std::filesystem::path path = WithInPartMark(CMainDlg::TempFolder() / ExtractedFileName(save.entry), save);
    line1 += InPartMark(save);
    SaveNode node;
    if (bytes.empty()) {
        AppMessageBox(FillText(kExtractDamagedText, name), MB_OK);
        return {};
    }
    // A copy that could not be written has had its message, naming the file and the cause.
    if (!node.CreateSaveFile(bytes.data(), bytes.size(), path, line1, line2))
        return {};
    return path;
}

void CCardTree::BackUpCardCommand() {
    if (!CurrentCard().IsOpen() || jobs.Active() > 0)
        return;
    QString home = QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
    QString suggested = home + QStringLiteral("/card-") +
                        QString::fromStdString(CardHistory::SerialOf(StoreImage())) + ".raw";
    QString file = QFileDialog::getSaveFileName(this, QStringLiteral("Back up card to a file"), suggested,
                                                QStringLiteral("Card images (*.raw);;All files (*)"));
    if (file.isEmpty())
        return;
    // The image file standing in for the reader would be replaced by a new file, and the card's
    // later changes would go on into the old one, which no name reaches any more.
    if (IsStandInImage(file)) {
        AppMessageBox(L"The file " + file.toStdWString() +
                          L" is the card image that stands in for the card reader; back the card up to "
                          L"another file. Nothing was written.",
                      MB_OK);
        return;
    }
    std::string why;
    if (!platform::WriteFileAtomically(file.toStdString(), {StoreImage()}, &why)) {
        AppMessageBox(L"The card could not be backed up (" + Utf8ToWide(why) + L").", MB_OK);
        return;
    }
    AppMessageBox(L"The card was backed up to " + file.toStdWString() + L".", MB_OK);
}

void CCardTree::RestoreCardCommand() {
    if (!readerPresent || jobs.Active() > 0 || !CurrentCard().IsOpen() || WriteRefused())
        return;
    QString folder = QString::fromStdString(history.History().Folder().string());
    QString file = QFileDialog::getOpenFileName(this, QStringLiteral("Restore card from"), folder,
                                                QStringLiteral("Card images (*.raw);;All files (*)"));
    if (!file.isEmpty())
        RestoreCardFrom(file.toStdString());
}

void CCardTree::RestoreCardFrom(const std::filesystem::path& path) {
    if (!readerPresent || jobs.Active() > 0 || !CurrentCard().IsOpen()) {
        AppMessageBox(jobs.Active() > 0
                          ? L"The card is busy: restore it once its work has ended."
                          : L"There is no card to restore: insert one, or open a card image, first.",
                      MB_OK);
        return;
    }
    if (WriteRefused())
        return;
    const QString file = QString::fromStdString(path.string());
    size_t bytes = 0;
    std::unique_ptr<uint8_t[]> loaded = ReadImageFile(file.toStdString(), bytes);
    if (!loaded)
        return;
    const std::span<const uint8_t> image{loaded.get(), bytes};
    // Refused before anything is asked or written: the image would not fit the card.
    if (std::string why = RestoreSizeMismatch(image.size(), CurrentCard().State().image_size); !why.empty()) {
        AppMessageBox(L"The file " + file.toStdWString() + L" is " + Utf8ToWide(why) +
                          L". Nothing was changed.",
                      MB_OK);
        return;
    }
    if (std::string why = RestorePastMedium(image, GetMediumSectors()); !why.empty()) {
        AppMessageBox(L"The file " + file.toStdWString() + L" " + Utf8ToWide(why) + L". Nothing was changed.",
                      MB_OK);
        return;
    }
    std::wstring source = file.toStdWString();
    std::filesystem::path chosen = file.toStdString();
    if (std::optional<KeptState> kept = history.History().Find(chosen.stem().string());
        kept && platform::SameFile(kept->path, chosen))
        source = L"the state kept " + Utf8ToWide(CardHistory::LocalTimeText(kept->timeMs));
    if (AppMessageBox(L"Replace everything on the card (" + SummaryOf(StoreImage()) + L") with " + source +
                          L" (" + SummaryOf(image) + L")?" + Utf8ToWide(UnopenableRestoreNote(image)),
                      MB_YESNO | MB_DEFBUTTON2) != IDYES ||
        WriteRefused())
        return;
    std::string kept;
    if (!history.KeepNow(kept))
        return;
    SendToMainWindow(WM_APP_PROGRESS_BEGIN, 0, SIDE_CARD);
    // A job is a std::function, which is copied: the buffer goes along shared until the job takes it.
    auto owned = std::make_shared<std::unique_ptr<uint8_t[]>>(std::move(loaded));
    StartJob([this, owned, bytes, source, kept] {
        RestoreCardJob(*this, std::move(*owned), bytes, source, kept);
    });
}

int RestoreCardJob(CCardTree& b, std::unique_ptr<uint8_t[]> image, size_t bytes, std::wstring source,
                   std::string kept) {
    if (b.terminating || b.cardBusy.exchange(true))
        return 0;
    b.Enable(false);
    std::wstring before = kept.empty() ? L"is in the card history" : L"is kept in the card history";
    std::vector<int32_t> differ;
    const std::string unopenable = UnopenableReason(AnalyseCard({image.get(), bytes}));
    RestoreResult r = WriteWholeCard(
        std::move(image), bytes, [](int p) { SendChunkProgress(SIDE_CARD, p); }, &differ);
    if (r == RestoreResult::WriteFailed || r == RestoreResult::NoImage) {
        AppMessageBox(L"The restore was cut short. The card's state before it " + before +
                          L"; restore the card again from there or from " + source + L".",
                      MB_OK);
    } else if (r == RestoreResult::ReadBackFailed) {
        AppMessageBox(L"The card was written but could not be read back to be compared.", MB_OK);
    } else if (r == RestoreResult::Differs) {
        AppMessageBox(L"Read back, the card differs from " + source +
                          (differ.size() == 1 ? L" in block " : L" in blocks ") + BlockList(differ) + L".",
                      MB_OK);
    }
    const bool restored = r != RestoreResult::WriteFailed && r != RestoreResult::NoImage;
    if (restored && !unopenable.empty()) {
        // As the user was told before: say that this is the restore's result, not a failed read.
        AppMessageBox(L"The card now holds " + source + L" as it was: it does not open as a card (" +
                          Utf8ToWide(unopenable) +
                          L") until it is repaired (Repair card\u2026 on the card's "
                          L"menu, in rescue mode).",
                      MB_OK);
        b.cardDb.ImageRewrittenUnopenable();
    } else {
        b.cardDb.ImageRewritten();
    }
    b.RebuildList();
    b.ReadAgainIfChangedElsewhere();
    SendToMainWindow(WM_APP_WORK_END, 0, SIDE_CARD);
    b.Enable(true);
    b.cardBusy = false;
    return 0;
}

void CCardTree::RepairCardCommand() {
    if (!readerPresent || !rescueMode || jobs.Active() > 0 || WriteRefused())
        return;
    if (AppMessageBox(RepairQuestion(rescue), MB_YESNO | MB_DEFBUTTON2) != IDYES || WriteRefused())
        return;
    std::string kept;
    if (!history.KeepNow(kept))
        return;
    CSkinTreeCtrl::Enable(false);
    if (RepairInstalledImage() != RepairResult::Repaired)
        AppMessageBox(
            L"The repair was cut short; the card's state before it is kept in the card history. "
            L"Repair it again.",
            MB_OK);
    rescueMode = false;
    cardDb.ImageRewritten();
    RebuildList();
    CSkinTreeCtrl::Enable(true);
    ReadAgainIfChangedElsewhere();
}
