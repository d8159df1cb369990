// SPDX-License-Identifier: GPL-3.0-or-later
// reader: whether the adapter is there, whether it can be used, and its block size.
#include <cstdio>

#include "cli/Args.h"
#include "cli/Commands.h"
#include "cli/ReaderSource.h"
#include "platform/Codepage.h"
#include "platform/usb/Usb.h"
#include "reader/CAU9382.h"
#include "reader/DriverCheck.h"

// Probes the adapter once and reports what it found on stdout, as text or as one JSON object.
// SelectReader has to run before the CAU9382 is built, since it sets the accepted ids and the USB
// stack the reader will use. The probe leaves its results in local variables, and everything after
// it works from those alone, so the reader is already gone when printing starts. Messages about a
// refused or busy adapter go to stderr as well, and the exit status is EXIT_OK only for a usable
// adapter.
int ReaderCommand(const std::vector<std::string>& raw) {
    KnownArgs known{{"--json"}, {}};
    AddReaderOptions(known);
    Args args;
    if (!ParseArgs(raw, known, args))
        return EXIT_UNUSABLE;
    if (!args.positional.empty())
        return UsageError("reader", "unexpected argument " + args.positional.front());
    if (!SelectReader(args))
        return EXIT_UNUSABLE;
    bool present = false;
    UsbStatus refusal = UsbStatus::Ok;
    uint32_t blockSize = 0;
    std::string problem;
    bool inUse = false;
    try {
        CAU9382 reader;
        present = reader.IsPresent();
        refusal = reader.LastOpenRefusal();
        if (present) {
            try {
                reader.Configure();
            } catch (const CAU9382Exception&) {
                // Claimed by another program between the scan and the configuration.
                inUse = reader.LastOpenRefusal() == UsbStatus::Busy;
                // Unwinding destroys the reader before the outer handler runs, so its refusal has
                // to be read before this.
                throw;
            }
            blockSize = reader.BlockSize();
        }
    } catch (const CAU9382Exception& e) {
        problem = WideToUtf8(inUse ? std::wstring(kReaderInUseText) : e.Text());
    }
    // A refused open proves that an adapter is there: present false with refusal Busy is reported
    // as "attached but not usable".
    bool attached = present || refusal != UsbStatus::Ok;
    bool usable = present && problem.empty();
    // No exception need have been thrown on this path, so problem gets its text from the refusal.
    if (!present && refusal != UsbStatus::Ok)
        problem = WideToUtf8(refusal == UsbStatus::Busy ? std::wstring(kReaderInUseText) : UsbStatusText(refusal));
    if (args.Has("--json")) {
        std::printf("{\"present\":%s,\"usable\":%s,\"block_size\":%u,\"problem\":%s}\n",
                    attached ? "true" : "false", usable ? "true" : "false", blockSize,
                    JsonString(problem).c_str());
    } else {
        std::printf("%s: %s\n", ReaderName(args).c_str(),
                    !attached ? "not attached"
                    : usable  ? "attached and usable"
                              : "attached but not usable");
        if (usable)
            std::printf("block size: %u bytes\n", blockSize);
        if (!problem.empty())
            std::printf("problem: %s\n", problem.c_str());
    }
    if (!present && refusal != UsbStatus::Ok)
        std::fprintf(stderr, "%s\n", WideToUtf8(AdapterRefusalMessage(refusal)).c_str());
    else if (inUse)
        std::fprintf(stderr, "%s\n", WideToUtf8(kReaderInUseText).c_str());
    return usable ? EXIT_OK : EXIT_FAILED;
}
