// SPDX-License-Identifier: GPL-3.0-or-later
// sav-info: what a ".sav" file holds.
#include <cstdio>
#include <fstream>

#include "card/SaveText.h"
#include "cli/Args.h"
#include "cli/CliSupport.h"
#include "cli/Commands.h"
#include "platform/Codepage.h"
#include "platform/ReadOnlyFile.h"
#include "saves/SaveDamage.h"
#include "saves/SaveFormat.h"
#include "saves/SaveNode.h"

namespace {
// Checks one .sav file in stages and prints what it holds as pairs of a name and a value. A stage
// that fails prints its reason and returns before the next: the file must be readable, then
// recognised by SaveNode, then undamaged by its layout. What passes is gathered in one vector, the
// file's own facts first and those of the directory entry after, so the table and the JSON object
// show the same fields in the same order.
struct Field {
    const char* name;
    std::string text;  // printed as is in the table
    std::string json;  // a JSON value
};

Field Number(const char* name, uint32_t v) {
    return {name, std::to_string(v), std::to_string(v)};
}
Field Text(const char* name, const std::string& v) {
    return {name, v, JsonString(v)};
}
// The table gets padded hex and JSON the plain decimal number, since JSON has no hex literals: 4
// with two digits gives 0x04 and 4. The widest result used here, 0x and eight digits, takes 11
// bytes with its terminator.
Field Hex(const char* name, uint32_t v, int digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%0*X", digits, v);
    return {name, buf, std::to_string(v)};
}

std::vector<Field> EntryFields(const SaveEntry& e) {
    const uint8_t* b = e.data();
    // The upper half is widened to unsigned 32 bits before the shift, so a set top bit cannot land
    // in the sign bit of an int.
    uint32_t iconOffset = static_cast<uint32_t>(GetBE16(b + 44)) << 16 | GetLE16(b + 46);
    uint32_t commentOffset = static_cast<uint32_t>(GetBE16(b + 60)) << 16 | GetLE16(b + 62);
    return {
        Text("game_code", CardText(b, 4)),
        Text("maker_code", CardText(b + 4, 2)),
        Text("file_name", WideToUtf8(SaveTextToWide(b + 8, 32, SaveCodepage(b, Codepage::Ansi)))),
        Hex("banner_flags", b[6], 2),
        Number("modification_time", GetLE32(b + 40)),
        Hex("icon_offset", iconOffset, 8),
        Hex("icon_formats", GetLE16(b + 48), 4),
        Hex("animation_speeds", GetLE16(b + 50), 4),
        Hex("permissions", b[53], 2),
        Number("copy_counter", b[52]),
        Number("first_sector", GetLE16(b + 54)),
        Number("sector_count", GetLE16(b + 56)),
        Hex("comment_offset", commentOffset, 8),
    };
}
}  // namespace

int SavInfoCommand(const std::vector<std::string>& raw) {
    Args args;
    if (!ParseArgs(raw, KnownArgs{{"--json"}, {}}, args))
        return EXIT_UNUSABLE;
    if (args.positional.size() != 1)
        return UsageError("sav-info", "give one file");
    std::filesystem::path path = args.positional[0];
    if (const std::string why = platform::WhyNotReadable(path); !why.empty()) {
        PrintError(TerminalPath(path) + ": " + why);
        return EXIT_FAILED;
    }
    SaveNode node(path);
    bool version0001 = false;
    bool valid = node.IsValidSaveFile(&version0001);
    if (!valid) {
        // With --json a file that is readable but not recognised still gives a parsable object; an
        // unreadable one has returned above without any.
        if (args.Has("--json"))
            std::printf("{\"valid\":false}\n");
        PrintError(TerminalPath(path) + ": not a \".sav\" file");
        return EXIT_FAILED;
    }
    SaveFileLayout layout = node.Layout();
    if (std::string damage = SaveDamageText(TerminalPath(path), layout); !damage.empty()) {
        // "damaged" tells this case from a file that was not recognised at all, and the two counts
        // show how far the held blocks are from the declared ones.
        if (args.Has("--json"))
            std::printf("{\"valid\":false,\"damaged\":true,\"held_blocks\":%u,\"declared_blocks\":%u}\n",
                        layout.heldBlocks, layout.declaredBlocks);
        PrintError(damage);
        return EXIT_FAILED;
    }
    std::wstring longName, saveName;
    ReadSaveNames(path, longName, saveName);
    const SaveEntry* entry = node.GetEntry();
    uint32_t dataSize = node.GetDataSize();
    // The 64 bytes of the directory entry are taken off, and a shorter file counts as 0 instead of
    // wrapping round: 8256 gives 8192, 40 gives 0.
    uint32_t dataBytes = dataSize > 64 ? dataSize - 64 : 0;
    // "valid" is constant because the failing paths have returned. "blocks" rounds up: one byte
    // past a full block counts as another block, and no data as 0.
    std::vector<Field> fields = {
        {"valid", "yes", "true"},
        {"version_0001", version0001 ? "yes" : "no", version0001 ? "true" : "false"},
        Text("long_name", WideToUtf8(longName)),
        Text("save_name", WideToUtf8(saveName)),
        Number("data_bytes", dataBytes),
        Number("blocks", (dataBytes + sector_size - 1) / sector_size),
        Text("format", SaveFormatExtension(node.Layout().format) + 1),
    };
    // Without an entry its fields are left out altogether, so a reader of the JSON cannot count on
    // them.
    if (entry) {
        auto more = EntryFields(*entry);
        fields.insert(fields.end(), more.begin(), more.end());
    }
    if (args.Has("--json")) {
        std::printf("{");
        for (size_t i = 0; i < fields.size(); ++i)
            std::printf("%s\"%s\":%s", i ? "," : "", fields[i].name, fields[i].json.c_str());
        std::printf("}\n");
    } else {
        for (const auto& f : fields) std::printf("%-18s %s\n", f.name, TerminalText(f.text).c_str());
    }
    // Told after the fields and without changing the exit status.
    if (dataSize < 64)
        PrintError(TerminalPath(path) + ": the file ends inside its directory entry");
    return EXIT_OK;
}
