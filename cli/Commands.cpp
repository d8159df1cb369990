// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Commands.h"

namespace {
// Ties each command's name to the function that runs it and to the texts that describe it, and
// hands the table out through Commands(). A row's function gets the arguments after the command's
// name and returns the exit status. The usage and summary are only text: a command parses its own
// options, as ConvertCommand does with --yes, so a changed option has to be changed in both
// places. PcListCommand has two overloads, and the type of the run field picks the one that takes
// the arguments alone.
const CommandEntry kCommands[] = {
    {"list", ListCommand, "IMAGE [--json]", "list the saves on a card image"},
    {"check", CheckCommand, "IMAGE",
     "exit 0 when the image opens and is sound, 1 when it opens with a problem (each named), 2 when it "
     "does not open"},
    {"sav-info", SavInfoCommand, "FILE [--json]", "what a \".sav\" file holds"},
    {"format", FormatCommand,
     "IMAGE [--encoding 0|1] [--size BYTES | --blocks N] [--force] [--yes] [--data-dir DIR]",
     "create or format a card image (8388608 bytes unless --size or --blocks says another card size; "
     "an existing card keeps its own); --yes to erase one that holds saves, kept in the card history first"},
    {"import", ImportCommand, "IMAGE FILE... [--convert] [--yes] [--data-dir DIR]",
     "add save files (\".sav\", \".gci\", \".gcs\") to the card; the card is kept in the card history "
     "before a replace"},
    {"export", ExportCommand, "IMAGE SLOT OUT | IMAGE --all DIR [--format sav|gci|gcs] [--yes] [--rescue]",
     "copy saves off the card (\".sav\" unless --format says otherwise, or OUT ends in \".gci\" or \".gcs\"; "
     "--rescue: off a damaged card, as far as rescue trusts them)"},
    {"delete", DeleteCommand, "IMAGE SLOT... [--yes] [--data-dir DIR]",
     "delete saves from the card, the card kept in the card history first (restore brings it back)"},
    {"convert", ConvertCommand, "SOURCE OUT.sav [--yes]", "wrap any file as a \".sav\" file"},
    {"reader", ReaderCommand, "[--reader-image FILE] [--usb-id VID:PID] [--json]",
     "whether the card reader is attached and usable, and its block size"},
    {"dump", DumpCommand, "OUT [--reader-image FILE] [--usb-id VID:PID] [--force]",
     "read the card from the reader into an image file (8388608 bytes for the adapter's card, else the "
     "card's own size)"},
    {"pc-list", PcListCommand, "[--data-dir DIR] [--json]", "the PC database: its folders and their saves"},
    {"art", ArtCommand, "IMAGE SLOT DIR | FILE.sav DIR",
     "a save's banner and icon frames as PNG files, with art.json"},
    {"rescue", RescueCommand, "IMAGE [--json]",
     "what can be saved from a damaged card: intact and damaged saves, lost blocks; writes nothing"},
    {"repair", RepairCommand, "IMAGE [--yes] [--data-dir DIR]",
     "rewrite a damaged card's directory and table: intact saves kept, damaged ones dropped"},
    {"history", HistoryCommand, "[--data-dir DIR] [--json]",
     "the card states kept in the history, newest first"},
    {"restore", RestoreCommand, "SOURCE IMAGE [--yes] [--data-dir DIR]",
     "write a whole card from a kept state (its name) or an image file, then read it back and compare"},
};
}  // namespace

// The span views the table without copying it and stays valid for the whole run, as the array is
// static. Its length comes from the array, so a new row needs no count changed, and callers see
// the rows in the order they are written above.
std::span<const CommandEntry> Commands() {
    return kCommands;
}
