// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The card reader on the command line: --reader (the adapter through libusb), --reader-image FILE
// (an image file standing in for the adapter) and --usb-id VID:PID (also accept this clone).
#include <cstdint>
#include <memory>
#include <string>

#include "cli/Args.h"
#include "cli/CardSource.h"
#include "cli/CliSupport.h"

class CAU9382;

void AddReaderOptions(KnownArgs& known);
// Whether the arguments name the reader as the card's source.
bool ReaderChosen(const Args& args);
// Sets up the accepted ids and the USB stack the reader will use; false after printing why.
bool SelectReader(const Args& args);
// How messages name the reader.
std::string ReaderName(const Args& args);
// Whether the adapter is there and usable, after the driver check; prints why not.
bool ReaderReady(const std::string& name);
// The sectors of the card on the reader: the 8 MiB card on the adapter's medium, the card's own
// size where an image of a card of another size stands in for it.
int32_t CardSectorsOn(CAU9382& reader);
// Reads the card of cardSectors sectors into image (a NewCardImage of that size) with progress on
// stderr: the 16000 device blocks of the adapter's medium, or a whole card of another size; false,
// after saying where it stopped, when the read did not complete.
bool ReadWholeCard(CAU9382& reader, uint8_t* image, const std::string& name, int32_t cardSectors);

// The card on the reader: read whole at Load, changes written through sector by sector.
std::unique_ptr<CardSource> MakeReaderSource(const Args& args);
