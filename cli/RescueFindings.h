// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the rescue analysis found on a card, as rescue, repair and export --rescue print it.
#include <span>
#include <string>
#include <vector>

#include "card/CardRescue.h"
#include "cli/CardSource.h"

// Loads the card from source and installs it in the image store whether it opens or not; the
// analysis of it in report. EXIT_OK, or the source's LoadFailure after printing why it could not be
// loaded. With cutShort, an image file cut short is taken too, the blocks it lacks unreadable.
int LoadForRescue(CardSource& source, RescueReport& report, bool cutShort = false);
// The installed image.
std::span<const uint8_t> InstalledImage();

// The first and second comment lines of a save, from what its chain still holds, filtered as
// GetComments gives them.
std::string RescuedCommentBytes(const RescuedSave& save, int line);
// The same as the card browser shows it, in UTF-8.
std::string RescuedComment(const RescuedSave& save, int line);
// "intact", or "damaged: " and what is wrong; for a save a repair can keep, "damaged,
// recoverable: " and what is wrong and what the repair rewrites.
std::string SaveStatusText(const RescuedSave& save);
// The lost blocks as ranges: "600-601, 900".
std::string BlockRanges(const std::vector<uint16_t>& blocks);

void PrintFindings(const std::string& name, const RescueReport& report);

// On stderr, when a copy of the open card's directory or table is damaged (the card opens from
// the other, which may lack what only the damaged one held): "NAME: warning: ... (check tells
// more)". The analysis in report.
void WarnOfDamagedCopies(const std::string& name, const RescueReport& report);
// "slot 2 and slot 1 share block 5" for each two saves whose chains meet, by their places in
// report.saves.
std::vector<std::string> SharedBlockProblems(const RescueReport& report);
// On stderr, for each of them: "NAME: warning: ... (check tells more)". The open does not look
// for them: deleting either save frees blocks the other still uses.
void WarnOfSharedBlocks(const std::string& name, const RescueReport& report);
// The same for the installed card, analysed here.
void WarnOfDamagedCopies(const std::string& name);
void PrintFindingsJson(const RescueReport& report);

// Before import or delete rewrites the open card's copies: when report finds saves that only a
// damaged copy holds, names them and asks whether to go on (No unless yes). False, after saying
// nothing was changed, when the answer is No.
bool AgreedToLoseSavesOnlyInDamagedCopies(const CardSource& source, const RescueReport& report, bool yes);
