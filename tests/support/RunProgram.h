// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Runs a built program as a user would, with its output captured in files of a folder.
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/Files.h"

struct ProgramResult {
    int status;  // the exit status; -1 when the program did not exit normally
    std::string out, err;
};

inline std::string ShellQuote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// program with args; stdout and stderr go to out.txt and err.txt in folder.
inline ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                                const std::filesystem::path& folder) {
    std::string cmd = ShellQuote(program);
    for (const auto& a : args) cmd += " " + ShellQuote(a);
    cmd +=
        " >" + ShellQuote((folder / "out.txt").string()) + " 2>" + ShellQuote((folder / "err.txt").string());
    int raw = std::system(cmd.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadFileText(folder / "out.txt"),
            ReadFileText(folder / "err.txt")};
}
