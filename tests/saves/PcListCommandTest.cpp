// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <sstream>

#include "platform/Globals.h"
#include "tests/saves/SaveFileBytes.h"
#include "tests/support/TempFolder.h"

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
    data.Write("Saves/b.sav", SaveBytes("Zelda \"1\"", "caf\xE9"));
    data.Write("Saves/a.sav", SaveBytes("Mario"));
    data.Write("Saves/\xFF.sav", SaveBytes("Odd\tname"));
    data.Write("Saves/junk.sav", {1, 2, 3});
    CliRun r = PcList({"--data-dir", data.Path().string(), "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string saves = (data / "Saves").string();
    // What the entry (bytes 0-63 in order) says of the save, after its header's names.
    auto fields = [](const std::string& title, const std::string& comment) {
        return ",\"title\":\"" + title + "\",\"comment\":\"" + comment +
               "\",\"region\":\"unknown\",\"date\":\"2022-12-12T18:02:16Z\",\"permissions\":[\"public\",\"no "
               "move\"],\"banner_format\":\"RGB5A3\",\"icon_frames\":0";
    };
    std::string expected = "{\"label\":\"Saves/ (";
    size_t at = r.out.find(expected);
    ASSERT_NE(at, std::string::npos) << r.out;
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

    // A file cut short is listed as the program lists it, and marked as its tooltip marks it.
    std::vector<uint8_t> cut = SaveBytes("Luigi", "", 3);
    cut.resize(cut.size() - 8192 - 10);
    data.Write("Saves/cut.sav", cut);
    r = PcList({"--data-dir", data.Path().string()});
    ASSERT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("  Luigi  (cut.sav)  [damaged: it holds 1 of the 3 blocks its header declares]\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("  Mario / World 1  (a.sav)\n"), std::string::npos) << r.out;
    r = PcList({"--data-dir", data.Path().string(), "--json"});
    EXPECT_NE(r.out.find(",\"damaged\":\"the file " + (data / "Saves" / "cut.sav").string() +
                         " is damaged: it holds 1 of the 3 blocks its header declares\"}"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("\"damaged\"", r.out.find("\"damaged\"") + 1), std::string::npos)
        << "a.sav is whole";

    EXPECT_EQ(PcList({"--data-dir", (data / "none").string()}).status, 1);
    EXPECT_EQ(PcList({"--bogus"}).status, 2);
    EXPECT_EQ(PcList({"--data-dir"}).status, 2);
}

}  // namespace
