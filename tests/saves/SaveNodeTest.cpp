// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "Unprivileged.h"
#include "platform/Codepage.h"
#include "saves/SaveNode.h"
#include "tests/saves/SaveFileBytes.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// Exercises SaveNode on ".sav" files: a 128-byte header with the magic at 0, a version at 12 and
// two 56-byte names at 16 and 72, then a 64-byte entry and blocks of 8192 bytes. The reading tests
// build an image with SaveBytes, alter it at a known offset or length, write it to a TempFolder
// and ask a node on that path. The create tests go the other way, from data to file, and check the
// bytes, the messages shown and what is left in the folder.
std::vector<uint8_t> Resized(std::vector<uint8_t> bytes, size_t size) {
    bytes.resize(size, 0x11);
    return bytes;
}

// bytes is the whole file, valid the expected answer, and version0001 the expected flag, which is
// compared just for files longer than 128 bytes.
struct ValidityCase {
    const char* what;
    std::vector<uint8_t> bytes;
    bool valid;
    bool version0001;
};

TEST(SaveNodeValidity, FollowsSizeAndMagicOnly) {
    auto save = SaveBytes("Long");
    auto wrongMagic = save;
    // One letter in the wrong case is enough, since the magic is compared byte for byte.
    wrongMagic[0] = 'k';
    // The limit lies between 128 and 129 bytes: a bare header is no save, one byte more is. At 150
    // bytes the file has 22 of its entry's 64 bytes and still counts, so validity is no promise of
    // a whole entry.
    const ValidityCase cases[] = {
        {"whole save", save, true, false},
        {"converted version", SaveBytes("x", "", 1, 0, "0001"), true, true},
        {"other version bytes", SaveBytes("x", "", 1, 0, "9999"), true, false},
        {"exactly 128 bytes", Resized(save, 128), false, false},
        {"129 bytes", Resized(save, 129), true, false},
        {"short of an entry", Resized(save, 150), true, false},
        {"wrong magic", wrongMagic, false, false},
        {"empty", {}, false, false},
    };
    TempFolder dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SaveNode node(dir.Write("f.sav", c.bytes));
        // Start from the opposite of the expected value, so the check fails if the call leaves the
        // flag alone.
        bool flag = !c.version0001;
        EXPECT_EQ(node.IsValidSaveFile(&flag), c.valid);
        // The wrong-magic file is long enough to get here too: its flag must be cleared although
        // the file is refused.
        if (c.bytes.size() > 128) {
            EXPECT_EQ(flag, c.version0001);
        }
    }
}

TEST(SaveNodeValidity, MissingUnreadableAndFoldersAreNotSaves) {
    TempFolder dir;
    EXPECT_FALSE(SaveNode(dir / "missing.sav").IsValidSaveFile());
    EXPECT_FALSE(SaveNode().IsValidSaveFile());
    fs::create_directory(dir / "folder.sav");
    EXPECT_FALSE(SaveNode(dir / "folder.sav").IsValidSaveFile());
    auto p = dir.Write("locked.sav", SaveBytes("x"));
    ::chmod(p.c_str(), 0);
    // Root reads a file whatever its mode, so the check has to run without privileges to see the
    // refusal.
    EXPECT_TRUE(AsUnprivilegedUser([&] { return !SaveNode(p).IsValidSaveFile(); }));
}

TEST(SaveNodeNames, ReadsTextUpToNulOrFieldEndInAnsi) {
    TempFolder dir;
    std::string full56(56, 'N');
    auto bytes = SaveBytes("", "\x80 caf\xE9");
    // 56 letters fill bytes 16 to 71 and leave no NUL before the second name at 72. The reader
    // must stop by itself, at 55 characters, and not run on into that name.
    std::memcpy(bytes.data() + 16, full56.data(), 56);
    SaveNode node(dir.Write("n.sav", bytes));
    node.LoadNames();
    EXPECT_EQ(node.longName, std::wstring(55, L'N'));
    EXPECT_EQ(node.saveName, L"\u20AC caf\u00E9");

    // Bytes after the terminator carry no meaning.
    bytes = SaveBytes("ab");
    // "ab" takes bytes 16 and 17 and its NUL is byte 18, so this letter lies just past the end.
    bytes[19] = 'z';
    // The old text in s shows that an empty name in the file replaces what the caller had.
    std::wstring l, s = L"old";
    ASSERT_TRUE(ReadSaveNames(dir.Write("t.sav", bytes), l, s));
    EXPECT_EQ(l, L"ab");
    EXPECT_EQ(s, L"");
}

// A Japanese save's names are read in its own code page, and cut as an ANSI save's are.
TEST(SaveNodeNames, AJapaneseSavesFullFieldsAreCutTo55Characters) {
    TempFolder dir;
    auto bytes = SaveBytes(std::string(56, 'N'), std::string(56, 'S'));
    // The game code opens the entry at byte 128, and its fourth letter, J, marks the save as
    // Japanese.
    std::copy_n("GAAJ", 4, bytes.begin() + 128);
    SaveNode node(dir.Write("j.sav", bytes));
    node.LoadNames();
    EXPECT_EQ(node.longName, std::wstring(55, L'N'));
    EXPECT_EQ(node.saveName, std::wstring(55, L'S'));
}

// A caller may preset fallback names: a failed read returns false and leaves both strings as they
// were.
TEST(SaveNodeNames, MissingFileLeavesOutputsUnchanged) {
    TempFolder dir;
    std::wstring l = L"keep", s = L"this";
    EXPECT_FALSE(ReadSaveNames(dir / "none.sav", l, s));
    EXPECT_EQ(l, L"keep");
    EXPECT_EQ(s, L"this");
}

TEST(SaveNodeEntry, LoadsBytes128To191) {
    TempFolder dir;
    SaveNode node(dir.Write("e.sav", SaveBytes("e")));
    const SaveEntry* entry = node.GetEntry();
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(node.entryLoaded);
    const std::vector<uint8_t> bytes = SaveBytes("e");
    EXPECT_TRUE(std::equal(bytes.begin() + 128, bytes.begin() + 192, entry->begin()));

    // Once loaded, GetEntry does not go back to the file.
    fs::remove(node.path);
    // The pointer leads to the node's own entry, so it is good only while the node lives.
    EXPECT_EQ(node.GetEntry(), &node.entry);
    // LoadEntry does go to the file and fails now that it is gone, yet the entry loaded before
    // must survive, as its last byte shows.
    EXPECT_EQ(node.LoadEntry(), nullptr);
    EXPECT_EQ(node.entry[63], 63);
}

TEST(SaveNodeEntry, ShortFileGivesZerosForMissingBytes) {
    TempFolder dir;
    // 140 bytes are the header and 12 bytes of entry, so entry bytes 0 to 11 come from the file
    // and 12 to 63 must be zero.
    SaveNode node(dir.Write("s.sav", Resized(SaveBytes("s"), 140)));
    // A non-zero fill beforehand proves that the zeros are written by the load and not left over.
    node.entry.fill(0xEE);
    ASSERT_NE(node.LoadEntry(), nullptr);
    EXPECT_EQ(node.entry[11], 11);
    EXPECT_EQ(node.entry[12], 0);
    EXPECT_EQ(node.entry[63], 0);
}

TEST(SaveNodeData, SizeAndBytesFromOffset128) {
    TempFolder dir;
    auto bytes = SaveBytes("d", "", 2);
    SaveNode node(dir.Write("d.sav", bytes));
    // The data size is the file size less the 128-byte header, so it counts the entry too: 64 +
    // 16384 = 16448.
    ASSERT_EQ(node.GetDataSize(), 64u + 2 * 8192);
    std::vector<uint8_t> buffer(node.GetDataSize());
    ASSERT_TRUE(node.ReadData(buffer));
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), bytes.begin() + 128));

    // A file that grew since its size was asked never overruns the buffer.
    std::vector<uint8_t> small(100);
    EXPECT_FALSE(node.ReadData(small));
    EXPECT_EQ(SaveNode().GetDataSize(), 0u);
    EXPECT_FALSE(SaveNode().ReadData(buffer));
    EXPECT_EQ(SaveNode(dir / "gone.sav").GetDataSize(), 0u);
    EXPECT_FALSE(SaveNode(dir / "gone.sav").ReadData(buffer));
}

TEST(SaveNodeCreate, HeaderHoldsOnlyMagicAndNames) {
    TempFolder dir;
    MessageRecorder messages;
    std::vector<uint8_t> data(64 + 8192, 0xA5);
    SaveNode node;
    ASSERT_TRUE(node.CreateSaveFile(data.data(), data.size(), dir / "a.sav", "A"));
    EXPECT_EQ(node.path, dir / "a.sav");
    auto file = ReadFileBytes(dir / "a.sav");
    ASSERT_EQ(file.size(), 192u + 8192);
    EXPECT_EQ(std::memcmp(file.data(), "KORALGC_SAVE", 12), 0);
    // Byte 16 holds the one-letter name. The zeros elsewhere cover the version at 12 to 15, the
    // unused part of the first name and the second name, which was not given.
    for (size_t i = 12; i < 128; ++i) EXPECT_EQ(file[i], i == 16 ? 'A' : 0) << "byte " << i;
    EXPECT_TRUE(std::equal(data.begin(), data.end(), file.begin() + 128));
    EXPECT_TRUE(messages.Texts().empty());

    bool flag = true;
    EXPECT_TRUE(SaveNode(dir / "a.sav").IsValidSaveFile(&flag));
    // The zero version must not read as "0001"; flag starts true so that a call that skips it is
    // caught.
    EXPECT_FALSE(flag);
}

TEST(SaveNodeCreate, NamesAreCutTo55BytesAndReadBack) {
    TempFolder dir;
    std::vector<uint8_t> data(64);
    SaveNode node;
    ASSERT_TRUE(
        node.CreateSaveFile(data.data(), data.size(), dir / "n.sav", std::string(70, 'L'), "second \xE9"));
    auto file = ReadFileBytes(dir / "n.sav");
    // Of the 70 letters, 55 land in bytes 16 to 70, and byte 71 stays zero to end the name before
    // the second field at 72.
    EXPECT_EQ(file[16 + 54], 'L');
    EXPECT_EQ(file[16 + 55], 0);
    // No path is set here: CreateSaveFile left the node on the file it wrote.
    node.LoadNames();
    EXPECT_EQ(node.longName, std::wstring(55, L'L'));
    EXPECT_EQ(node.saveName, L"second \u00E9");
}

TEST(SaveNodeCreate, ReplacesAnExistingFileWholeAndLeavesNoTemporary) {
    TempFolder dir;
    // The old file is far longer than the new one's 8384 bytes, so a tail left by writing over it
    // would show in the size.
    dir.Write("r.sav", std::vector<uint8_t>(50000, 0x77));
    std::vector<uint8_t> data(64 + 8192, 1);
    SaveNode node;
    ASSERT_TRUE(node.CreateSaveFile(data.data(), data.size(), dir / "r.sav", "new"));
    EXPECT_EQ(ReadFileBytes(dir / "r.sav").size(), 192u + 8192);
    EXPECT_EQ(dir.Listing(), std::vector<std::string>{"r.sav"});
}

TEST(SaveNodeCreate, FailureShowsMessageAndKeepsTheOldFile) {
    TempFolder dir;
    MessageRecorder messages;
    std::vector<uint8_t> data(64);
    SaveNode node;
    EXPECT_FALSE(node.CreateSaveFile(data.data(), data.size(), dir / "no" / "x.sav", "x"));
    // The path is set even when the write fails, so a node's path does not prove that its file
    // exists.
    EXPECT_EQ(node.path, dir / "no" / "x.sav");
    ASSERT_EQ(messages.Messages().size(), 1u);
    EXPECT_EQ(messages.Messages()[0].text, L"Failed to create the file\n" +
                                               Utf8ToWide((dir / "no" / "x.sav").string()) +
                                               L": No such file or directory");
    EXPECT_EQ(messages.Messages()[0].type, MB_OK);

    // A folder the user may not write to keeps the old file whole.
    auto old = dir.Write("old.sav", SaveBytes("old"));
    ::chmod(dir.Path().c_str(), 0555);
    // Drop the first failure's message, since the next check compares the whole list.
    messages.Clear();
    // Root would write here despite the folder's mode. The result and its message are both checked
    // inside the call, while the unprivileged user is in effect.
    EXPECT_TRUE(AsUnprivilegedUser([&] {
        return !node.CreateSaveFile(data.data(), data.size(), old, "new") &&
               messages.Texts() ==
                   std::vector<std::wstring>{L"Failed to create the file\n" + Utf8ToWide(old.string()) +
                                             L": Permission denied"};
    }));
    ::chmod(dir.Path().c_str(), 0755);
    EXPECT_EQ(ReadFileBytes(old), SaveBytes("old"));
    EXPECT_EQ(dir.Listing(), std::vector<std::string>{"old.sav"});
}

// Real saves carried through a ".sav" file come back byte for byte.
TEST(SaveNodeCreate, RealSavesRoundTrip) {
    TempFolder dir;
    fs::path fixtures = fs::path(TORVELIN_SHARED_DIR) / "fixtures" / "real-saves";
    if (!fs::exists(fixtures))
        GTEST_SKIP() << "no shared fixtures";
    // Counts the saves tried, so that a folder without any ".gci" fails instead of passing with
    // nothing checked.
    int seen = 0;
    for (const auto& e : fs::directory_iterator(fixtures)) {
        if (e.path().extension() != ".gci")
            continue;
        auto gci = ReadFileBytes(e.path());
        SaveNode out;
        // The ".gci" goes in whole, entry and blocks, as the data after the header, and its bytes
        // must not be reordered on the way.
        ASSERT_TRUE(out.CreateSaveFile(gci.data(), gci.size(), dir / "x.sav", "t", "u"));
        // A fresh node has nothing loaded, so what it returns comes from the file.
        SaveNode in(dir / "x.sav");
        ASSERT_TRUE(in.IsValidSaveFile());
        std::vector<uint8_t> back(in.GetDataSize());
        ASSERT_TRUE(in.ReadData(back));
        EXPECT_EQ(back, gci) << e.path();
        ++seen;
    }
    EXPECT_GT(seen, 0);
}

}  // namespace
