// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Args.h"

#include "cli/CliSupport.h"

// Sorts a command line in one pass from left to right into positionals, flags and options with
// values, and fails at the first unknown name or missing value, leaving in out what was stored
// before it.
bool ParseArgs(const std::vector<std::string>& in, const KnownArgs& known, Args& out) {
    bool optionsEnded = false;
    for (size_t i = 0; i < in.size(); ++i) {
        const std::string& a = in[i];
        // A lone "-" or a word like "-x" is positional too.
        if (optionsEnded || a.size() < 2 || a.rfind("--", 0) != 0) {
            out.positional.push_back(a);
        } else if (a == "--") {
            optionsEnded = true;
        } else if (known.flags.count(a)) {
            out.flags.insert(a);
        } else if (known.options.count(a)) {
            if (i + 1 >= in.size()) {
                PrintError(a + " needs a value");
                return false;
            }
            // The next word is taken as the value even if it starts with "--"; a repeated option
            // keeps its last value.
            out.options[a] = in[++i];
        } else {
            PrintError("unknown option " + a);
            return false;
        }
    }
    return true;
}
