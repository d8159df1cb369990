// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What can stand in for the card adapter: a card image file, or the demo card (a copy of the
// sample card in the data folder). Used at start-up (--card-image, --demo) and from the empty
// card area while no reader is there.
#include <QString>
#include <filesystem>
#include <functional>
#include <string>

// The demo card's file in the data folder.
QString DemoCardPath();
// The sample card the demo card is copied from: installed, or the one of this build.
QString SampleCardPath();
// Copies the sample card to DemoCardPath unless it is there; false (and a message) on failure.
bool MakeDemoCard();

// Makes the image file the medium of a simulated adapter on the USB stack, present from now
// on; attached learns whether it still is. False (and a message naming the file) when the file
// cannot stand in for a card.
bool UseCardImage(const QString& file, std::function<bool()>* attached);
// Why nothing can be written to the card image standing in for the adapter, naming the file and
// the cause ("Nothing can be written to the card image NAME: Permission denied."); empty while
// it can be written, or while no image stands in.
std::wstring StandInImageUnwritable();
// Why the card image standing in is no longer the card as it was read, naming the file and the
// cause ("The card image NAME was changed outside Torvelin since it was read (another program
// wrote to it). Nothing was written to it."); empty while it is as it was, or while no image
// stands in.
std::wstring StandInImageChangedElsewhere();
// Reads the file now under the stand-in image's name into its adapter, for the card to be read
// afresh; empty when done (or when no image stands in), else why not ("It cannot be read again:
// ...").
std::wstring ReloadStandInImage();
// The card image standing in for the adapter now; empty while none does.
std::filesystem::path StandInImageFile();
// The file of the card image standing in for the adapter now; empty while none does.
std::wstring StandInImageName();
// Whether file is the card image standing in for the adapter now, whatever it is called (a link,
// another path to it).
bool IsStandInImage(const QString& file);
// MakeDemoCard, then UseCardImage of it.
bool UseDemoCard(std::function<bool()>* attached);
