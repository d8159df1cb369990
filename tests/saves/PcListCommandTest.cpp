// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <sstream>

#include "platform/Globals.h"
#include "tests/saves/SaveFileBytes.h"
#include "tests/support/TempFolder.h"

// Runs the save listing command in process on temporary folders of made-up save files and checks
// its exit status and what it writes. The runs go through one helper, which gathers both output
// streams and then clears the global app folder, so that no folder set during one run is still
// there in the next. The JSON check compares the Saves entry character by character, while the
// text check looks for single lines and repeats the listing with a cut file added.
int PcListCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

namespace {

struct CliRun {
    int status;
    std::string out, err;
};

CliRun PcList(std::vector<std::string> args) {
    std::ostringstream out, err;
    int status = PcListCommand(args, out, err);
    g_appFolder.clear();
    return {status, out.str(), err.str()};
}

TEST(PcListCommandTest, JsonListsTheSavesFolderInOrder) {
    TempFolder data;
    std::filesystem::create_directory(data / "Saves");
    // The save name ends in the single byte E9, which the JSON must give as UTF-8 (C3 A9); the
    // quotes in the title must come out escaped.
    data.Write("Saves/b.sav", SaveBytes("Zelda \"1\"", "caf\xE9"));
    data.Write("Saves/a.sav", SaveBytes("Mario"));
    // FF cannot occur in UTF-8, so the JSON shows U+FFFD (EF BF BD) in its place. This file comes
    // between a.sav and b.sav because the order follows the titles: Mario, Odd, Zelda.
    data.Write("Saves/\xFF.sav", SaveBytes("Odd\tname"));
    // Three bytes cannot hold the 192 bytes of header and entry, so this file must be missing from
    // the list.
    data.Write("Saves/junk.sav", {1, 2, 3});
    CliRun r = PcList({"--data-dir", data.Path().string(), "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string saves = (data / "Saves").string();
    // What the entry (bytes 0-63 in order) says of the save, after its header's names.
    auto fields = [](const std::string& title, const std::string& comment) {
        // The date comes from entry bytes 40-43 (28 29 2A 2B in hex) read low byte first:
        // 0x2B2A2928 is 724183336 seconds after the start of 2000.
        return ",\"title\":\"" + title + "\",\"comment\":\"" + comment +
               "\",\"region\":\"unknown\",\"date\":\"2022-12-12T18:02:16Z\",\"permissions\":[\"public\",\"no "
               "move\"],\"banner_format\":\"RGB5A3\",\"icon_frames\":0";
    };
    std::string expected = "{\"label\":\"Saves/ (";
    size_t at = r.out.find(expected);
    ASSERT_NE(at, std::string::npos) << r.out;
    // Skips the rest of the label, which is not checked. The tail runs to the end of the output,
    // so Saves must also be the last folder listed.
    std::string tail = r.out.substr(r.out.find("\"path\":", at));
    EXPECT_EQ(
        tail,
        "\"path\":\"" + saves +
            "/\",\"is_drive\":false,\"saves\":[\n"
            "    {\"name\":\"a.sav\",\"long_name\":\"Mario\",\"save_name\":\"\",\"path\":\"" +
            saves + "/a.sav\"" + fields("Mario", "") +
            "},\n"
            "    {\"name\":\"\xEF\xBF\xBD.sav\",\"long_name\":\"Odd\\tname\",\"save_name\":\"\",\"path\":\"" +
            saves + "/\xEF\xBF\xBD.sav\"" + fields("Odd\\tname", "") +
            "},\n"
            "    {\"name\":\"b.sav\",\"long_name\":\"Zelda "
            "\\\"1\\\"\",\"save_name\":\"caf\xC3\xA9\",\"path\":\"" +
            saves + "/b.sav\"" + fields("Zelda \\\"1\\\"", "caf\xC3\xA9") +
            "}\n"
            "  ]}\n]}\n");
}

TEST(PcListCommandTest, TextAndErrors) {
    TempFolder data;
    std::filesystem::create_directory(data / "Saves");
    data.Write("Saves/a.sav", SaveBytes("Mario", "World 1"));
    CliRun r = PcList({"--data-dir", data.Path().string()});
    ASSERT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("1 save\n  Mario / World 1  (a.sav)\n"), std::string::npos) << r.out;

    // A file cut short is listed as the program lists it, and marked as its tooltip marks it. A
    // ".gci", told by its exact size, was left out of both without a word.
    std::vector<uint8_t> cutSav = SaveBytes("Luigi", "", 3);
    // Leaves 16374 data bytes of the declared 24576: one whole block of 8192 and 8182 bytes of a
    // second, which does not count.
    cutSav.resize(cutSav.size() - 8192 - 10);
    std::vector<uint8_t> cutGci(64 + 8192 + 100, 0);
    std::copy_n("GXXE01", 6, cutGci.begin());
    cutGci[0x39] = 3;  // blocks, big-endian
    struct Case {
        const char* name;
        const std::vector<uint8_t>& bytes;
        const char* listed;
    };
    for (const Case& c :
         {Case{"cut.sav", cutSav, "  Luigi  (cut.sav)"}, Case{"cut.gci", cutGci, "  (cut.gci)"}}) {
        SCOPED_TRACE(c.name);
        data.Write(std::string("Saves/") + c.name, c.bytes);
        r = PcList({"--data-dir", data.Path().string()});
        ASSERT_EQ(r.status, 0);
        EXPECT_NE(r.out.find(std::string(c.listed) +
                             "  [damaged: it holds 1 of the 3 blocks its header declares]\n"),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("  Mario / World 1  (a.sav)\n"), std::string::npos) << r.out;
        r = PcList({"--data-dir", data.Path().string(), "--json"});
        EXPECT_NE(r.out.find(",\"damaged\":\"the file " + (data / "Saves" / c.name).string() +
                             " is damaged: it holds 1 of the 3 blocks its header declares\"}"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(r.out.find("\"damaged\"", r.out.find("\"damaged\"") + 1), std::string::npos)
            << "a.sav is whole";
        // The next case must find a.sav and its own file only, or "damaged" would appear twice.
        std::filesystem::remove(data / "Saves" / c.name);
    }

    EXPECT_EQ(PcList({"--data-dir", (data / "none").string()}).status, 1);
    // Wrong arguments give 2, unlike the missing folder above, which gives 1.
    EXPECT_EQ(PcList({"--bogus"}).status, 2);
    EXPECT_EQ(PcList({"--data-dir"}).status, 2);
}

}  // namespace
