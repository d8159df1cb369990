// SPDX-License-Identifier: GPL-3.0-or-later
// torvelin-cli pc-list [--data-dir DIR] [--json]: the PC database as the program would show it.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <ostream>
#include <string>
#include <vector>

#include "cli/CliSupport.h"
#include "cli/SaveFields.h"
#include "platform/Codepage.h"
#include "platform/DataFolder.h"
#include "platform/Globals.h"
#include "saves/PcDatabase.h"
#include "saves/SaveDamage.h"
#include "saves/SaveFileProbe.h"

namespace fs = std::filesystem;

namespace {

// For a save file the scan found damaged, what is wrong with it: "the file NAME is damaged: ...".
std::string Damage(const SaveNode& save) {
    return save.fileComplete ? std::string() : SaveDamageText(PathText(save.path.Path()), save.Layout());
}

void AppendJson(std::string& out, const std::wstring& text) {
    AppendJsonString(out, WideToUtf8(text));
}

// The fields that describe the save itself, from the entry the scan read or else from its file;
// nothing when it cannot be read.
void AppendSaveFields(std::string& out, const SaveNode& save, std::string_view longName,
                      std::string_view saveName) {
    CardDirEntry e;
    if (save.entryLoaded) {
        std::copy(save.entry.begin(), save.entry.end(), e.bytes.begin());
    } else {
        const SaveFileProbe probe(save.path.Path());
        if (!probe.IsSave() || probe.Head().size() < probe.Layout().entryOffset + dir_entry_size)
            return;
        std::copy(probe.Entry().begin(), probe.Entry().end(), e.bytes.begin());
    }
    out += ',';
    AppendSaveJsonFields(out, e, longName, saveName);
}

void PrintJson(const PcDatabase& db, std::ostream& out) {
    // Built in one text and written in pieces, not field by field through the stream.
    std::string text = "{\"folders\":[";
    for (size_t i = 0; i < db.FolderCount(); ++i) {
        const FolderNode* f = db.FolderAt(i);
        text += i ? ",\n  {\"label\":" : "\n  {\"label\":";
        AppendJson(text, f->label);
        text += ",\"path\":";
        AppendJson(text, f->name);
        text += ",\"is_drive\":";
        text += f->isDrive ? "true" : "false";
        // A folder that cannot be read lists no saves; without this it would look empty.
        if (!f->readError.empty()) {
            text += ",\"read_error\":";
            AppendJsonString(text, NativePathText(f->path.native()) + ": " + f->readError);
        }
        text += ",\"saves\":[";
        for (size_t j = 0; j < f->saves.size(); ++j) {
            const SaveNode* s = f->saves[j].get();
            text += j ? ",\n    {\"name\":" : "\n    {\"name\":";
            AppendJson(text, s->name);
            // The names go in twice, as the save's names and as its title and comment.
            const std::string longName = WideToUtf8(s->longName), saveName = WideToUtf8(s->saveName);
            text += ",\"long_name\":";
            AppendJsonString(text, longName);
            text += ",\"save_name\":";
            AppendJsonString(text, saveName);
            text += ",\"path\":";
            AppendJsonString(text, NativePathText(s->path.native()));
            AppendSaveFields(text, *s, longName, saveName);
            if (std::string damage = Damage(*s); !damage.empty()) {
                text += ",\"damaged\":";
                AppendJsonString(text, damage);
            }
            text += '}';
            if (text.size() >= 64 * 1024) {
                out << text;
                text.clear();
            }
        }
        text += f->saves.empty() ? "]}" : "\n  ]}";
    }
    text += db.FolderCount() ? "\n]}\n" : "]}\n";
    out << text;
}

void PrintText(const PcDatabase& db, std::ostream& out) {
    for (size_t i = 0; i < db.FolderCount(); ++i) {
        const FolderNode* f = db.FolderAt(i);
        out << TerminalText(WideToUtf8(f->label)) << "  [" << TerminalText(WideToUtf8(f->name)) << "]  "
            << f->saves.size() << (f->saves.size() == 1 ? " save" : " saves") << "\n";
        for (const auto& s : f->saves) {
            out << "  " << TerminalText(WideToUtf8(s->longName));
            if (!s->saveName.empty())
                out << " / " << TerminalText(WideToUtf8(s->saveName));
            out << "  (" << TerminalText(WideToUtf8(s->name)) << ")";
            if (std::string damage = Damage(*s); !damage.empty())
                out << "  [" << TerminalText(damage.substr(damage.find("damaged: "))) << "]";
            out << "\n";
        }
    }
}

}  // namespace

int PcListCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    bool json = false;
    fs::path dataDir;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--json") {
            json = true;
        } else if (args[i] == "--data-dir" && i + 1 < args.size()) {
            dataDir = args[++i];
        } else {
            // Named, as every other command names what it refuses.
            err << (args[i] == "--data-dir"       ? "--data-dir needs a value"
                    : args[i].rfind("--", 0) == 0 ? "unknown option " + TerminalText(args[i])
                                                  : "unexpected argument " + args[i])
                << "\nusage: torvelin-cli pc-list [--data-dir DIR] [--json]\n";
            return 2;
        }
    }
    std::error_code ec;
    if (!dataDir.empty() && !fs::is_directory(dataDir, ec)) {
        const std::string why = WhyNotAFolder(dataDir);
        err << "pc-list: " << TerminalPath(dataDir) << " is not a folder ("
            << (why.empty() ? "no such folder" : why) << ")\n";
        return 1;
    }
    // Before the program's first start the default folder may not exist yet: its Saves folder is
    // then listed empty.
    if (dataDir.empty())
        dataDir = DefaultDataFolder();
    g_appFolder = fs::absolute(dataDir, ec);
    PcDatabase db;
    db.ScanDrives(false);
    json ? PrintJson(db, out) : PrintText(db, out);
    return 0;
}

int PcListCommand(const std::vector<std::string>& args) {
    return PcListCommand(args, std::cout, std::cerr);
}
