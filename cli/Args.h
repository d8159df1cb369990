// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A command's arguments: the flags and options it accepts, and the command line parsed against them.
#include <map>
#include <set>
#include <string>
#include <vector>

// The flags and options a command accepts.
struct KnownArgs {
    std::set<std::string> flags;    // --name
    std::set<std::string> options;  // --name VALUE
};

struct Args {
    std::vector<std::string> positional;
    std::set<std::string> flags;
    std::map<std::string, std::string> options;

    bool Has(const std::string& flag) const { return flags.count(flag) != 0; }
    const std::string* Option(const std::string& name) const {
        auto it = options.find(name);
        return it == options.end() ? nullptr : &it->second;
    }
};

// Parses args against the known flags and options; false after printing the error. "--" ends the options.
bool ParseArgs(const std::vector<std::string>& in, const KnownArgs& known, Args& out);
