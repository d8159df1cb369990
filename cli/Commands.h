// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The commands of torvelin-cli. Adding one is a declaration here and a row in the table of
// Commands.cpp; each command lives in its own file.
#include <filesystem>
#include <iosfwd>
#include <span>
#include <string>
#include <vector>

// args: the command line after the command's name.
using CommandFunction = int (*)(const std::vector<std::string>& args);

struct CommandEntry {
    const char* name;
    CommandFunction run;
    const char* usage;  // the arguments, for the usage text
    const char* summary;
};

int ListCommand(const std::vector<std::string>& args);
int CheckCommand(const std::vector<std::string>& args);
int SavInfoCommand(const std::vector<std::string>& args);
int FormatCommand(const std::vector<std::string>& args);
int ImportCommand(const std::vector<std::string>& args);
int ExportCommand(const std::vector<std::string>& args);
int DeleteCommand(const std::vector<std::string>& args);
int ConvertCommand(const std::vector<std::string>& args);
int ReaderCommand(const std::vector<std::string>& args);
int DumpCommand(const std::vector<std::string>& args);
int PcListCommand(const std::vector<std::string>& args);
// The same with its output and errors into these streams.
int PcListCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int ArtCommand(const std::vector<std::string>& args);
int RescueCommand(const std::vector<std::string>& args);
int RepairCommand(const std::vector<std::string>& args);
int HistoryCommand(const std::vector<std::string>& args);
int RestoreCommand(const std::vector<std::string>& args);

struct Args;
class CardSource;
enum class SaveFormat;
// export --rescue, after the arguments are parsed, writing format.
int ExportRescuedSaves(CardSource& source, const Args& args, SaveFormat format);
// The history folder in the data folder of --data-dir, or in the program's own.
std::filesystem::path HistoryFolderOf(const Args& args);
// False after saying why the data folder (--data-dir's, or the program's own) is no folder.
bool DataFolderUsable(const Args& args);

std::span<const CommandEntry> Commands();
