// SPDX-License-Identifier: GPL-3.0-or-later
// torvelin-cli: the card file system on the command line.
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

#include "cli/CliMessageBox.h"
#include "cli/CliSupport.h"
#include "cli/Commands.h"
#include "platform/Leftovers.h"

namespace {
// Turns the command line into one call: the first argument is looked up in the table from
// Commands(), and the rest goes to that entry's run function, whose result is the exit status.
// Requests for help are answered before that, without running a command, from the same table. The
// message box and the signal clean-up are set up before the command runs, and a standard exception
// that escapes it ends as a message and EXIT_FAILED.
void PrintUsage(FILE* out) {
    std::fprintf(out, "usage: torvelin-cli COMMAND ARGS...\n\n");
    for (const CommandEntry& c : Commands())
        std::fprintf(out, "  torvelin-cli %s %s\n      %s\n", c.name, c.usage, c.summary);
    std::fprintf(
        out,
        "\nA card image is a whole card of 4 to 128 Mbit (524288 to 16777216 bytes; 8388608 for the "
        "adapter's card) or 8192000 bytes (what the adapter's medium holds).\n"
        "In place of IMAGE, --reader works on the card in the adapter (read whole, every change written "
        "through)\nand --reader-image FILE on an image file standing in for the adapter; --usb-id VID:PID "
        "also accepts\nan adapter clone with those ids.\n"
        "Exit status: 0 done, 1 failed (the image is unchanged, but an import through the reader that "
        "fails part-way\nkeeps the saves added before it; check: the card opens but is not sound), 2 bad "
        "arguments, "
        "a missing file, a file\nthat is no card image or an image that does not open, 3 a question "
        "answered No: some files skipped, or the\nchange not made, or a file not replaced (--yes, --convert, "
        "--force), 4 some saves copied only in part\n(export --rescue).\n"
        "torvelin-cli help COMMAND or torvelin-cli COMMAND --help: one command's usage.\n");
}

// The name must match exactly, case included. Null when none does, which the callers report as an
// unknown command.
const CommandEntry* Find(const char* name) {
    for (const CommandEntry& c : Commands())
        if (std::strcmp(c.name, name) == 0)
            return &c;
    return nullptr;
}

int PrintCommandUsage(const CommandEntry& c) {
    std::printf("usage: torvelin-cli %s %s\n    %s\n", c.name, c.usage, c.summary);
    return EXIT_OK;
}

// COMMAND --help asks for the usage as help COMMAND does; after "--" it is a file's name.
bool AsksForHelp(int argc, char** argv) {
    // Starts after the program and command names: "export --help" asks for help, "export --
    // --help" does not.
    for (int i = 2; i < argc && std::strcmp(argv[i], "--") != 0; ++i)
        if (std::strcmp(argv[i], "--help") == 0)
            return true;
    return false;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "help") == 0) {
        if (argc >= 3) {
            if (const CommandEntry* c = Find(argv[2]))
                return PrintCommandUsage(*c);
            PrintError(std::string("unknown command ") + argv[2]);
            PrintError("see: torvelin-cli help");
            return EXIT_UNUSABLE;
        }
        // Usage that was asked for goes to stdout with EXIT_OK; with no command given it is an
        // error, on stderr with EXIT_UNUSABLE.
        PrintUsage(argc < 2 ? stderr : stdout);
        return argc < 2 ? EXIT_UNUSABLE : EXIT_OK;
    }
    const CommandEntry* command = Find(argv[1]);
    if (!command) {
        PrintError(std::string("unknown command ") + argv[1]);
        PrintUsage(stderr);
        return EXIT_UNUSABLE;
    }
    if (AsksForHelp(argc, argv))
        return PrintCommandUsage(*command);
    InstallCliMessageBox();
    // SIGTERM, SIGINT and SIGHUP leave no temporary file or folder behind.
    platform::RemoveLeftoversOnSignals();
    // argc is at least 2 here, so the range is valid, and empty when the command has no arguments.
    std::vector<std::string> args(argv + 2, argv + argc);
    try {
        return command->run(args);
    } catch (const std::bad_alloc&) {
        // bad_alloc is a std::exception too, so its handler has to come first for this message to
        // be printed.
        PrintError("out of memory");
    } catch (const std::exception& e) {
        PrintError(e.what());
    }
    return EXIT_FAILED;
}
