// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The card reader on the command line: --reader (the adapter through libusb), --reader-image FILE
// (an image file standing in for the adapter) and --usb-id VID:PID (also accept this clone).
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
// Reads the 16000 device blocks into image (8 MiB) with progress on stderr; false, after saying
// where it stopped, when the read did not complete.
bool ReadWholeCard(CAU9382& reader, uint8_t* image, const std::string& name);

// The card on the reader: read whole at Load, changes written through sector by sector.
std::unique_ptr<CardSource> MakeReaderSource(const Args& args);
