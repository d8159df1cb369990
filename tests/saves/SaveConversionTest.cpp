// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/Codepage.h"
#include "saves/ConversionIcon.h"
#include "saves/SaveConversion.h"
#include "saves/SaveNode.h"
#include "tests/support/Files.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// Checks the conversion of an arbitrary file into a ".sav" file. Most tests make a source with a
// known byte pattern, convert it in a temporary folder and compare the result with an image put
// together here by hand, so a change to the layout must be made in both places. The same bytes are
// also built in memory from small pieces. The remaining tests cover titles, the overwrite
// question, the size limit, failures that must leave nothing behind, and the picture used as icon.
std::vector<uint8_t> Pattern(size_t size) {
    std::vector<uint8_t> bytes(size);
    // As 7 is odd, any 256 bytes in a row are all different (3, 10, 17 and so on), so a byte lost,
    // doubled or moved shows up in a comparison.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    return bytes;
}

// The converted file written out from the tables, field by field.
std::vector<uint8_t> Expected(const std::string& title, const std::vector<uint8_t>& source, size_t sectors) {
    // 128 bytes of header and 64 of entry come before the data. Starting from zeros also fills in
    // the padding after the source and the ends of the text fields.
    std::vector<uint8_t> out(192 + 8192 * sectors, 0);
    // Copies without a terminator or a bounds check: a title must be at most 31 bytes to leave a
    // zero in its 32-byte field of the entry.
    auto put = [&](size_t at, std::string_view s) { std::copy(s.begin(), s.end(), out.begin() + at); };
    // Twelve bytes of magic, then the four-byte version "0001".
    put(0, "KORALGC_SAVE0001");
    put(16, title);
    put(128, "D3GC69");
    out[128 + 6] = 0x00;
    out[128 + 7] = 0xFF;
    put(128 + 8, title);
    const uint8_t tail[] = {0,
                            0,
                            0,
                            0,
                            0x00,
                            0x00,
                            0x40,
                            0x00,
                            0x02,
                            0x00,
                            0x02,
                            0x00,
                            0x0B,
                            0x04,
                            0,
                            0,
                            static_cast<uint8_t>(sectors),
                            static_cast<uint8_t>(sectors >> 8)};
    // Fills entry bytes 40 to 57. The last two are the block count, low byte first: 385 blocks
    // give 81 01 in hex.
    std::memcpy(out.data() + 128 + 40, tail, sizeof tail);
    // The title stands a third time at the start of the data, in the 64 bytes before the icon.
    put(192, title);
    std::memcpy(out.data() + 192 + 64, ConversionIcon().data(), 2048);
    // The source begins 2112 bytes into the data, after 64 bytes of text and 2048 of icon.
    std::copy(source.begin(), source.end(), out.begin() + 192 + 2112);
    return out;
}

// In each case 2112 + sourceSize + padding is sectors * 8192, with padding from 1 to 8192 and
// never 0. So 6079 bytes fit one block with a single byte to spare, while 6080 would fill it
// exactly and get a whole block of padding more.
struct SizeCase {
    size_t sourceSize;
    size_t padding;
    size_t sectors;
};

TEST(SaveConversion, FileIsByteExactForEveryPaddingCase) {
    const SizeCase cases[] = {
        {0, 6080, 1},    {1, 6079, 1},     {6079, 1, 1},         {6080, 8192, 2},
        {6081, 8191, 2}, {14272, 8192, 3}, {3145733, 6075, 385},  // read in several pieces
    };
    TempFolder dir;
    MessageRecorder messages;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sourceSize);
        auto source = Pattern(c.sourceSize);
        fs::path src = dir.Write("game.dat", source);
        // A new name for each size, since an existing destination would bring up the overwrite
        // question and the test expects no messages.
        fs::path dest = dir / ("out" + std::to_string(c.sourceSize) + ".sav");
        ASSERT_TRUE(SaveNode::ConvertForeignFile(src, dest));
        auto file = ReadFileBytes(dest);
        ASSERT_EQ(file.size(), 192 + 8192 * c.sectors);
        EXPECT_EQ(ConversionPadding(c.sourceSize), c.padding);
        EXPECT_EQ(file, Expected("game.dat", source, c.sectors));

        // Reads the file back as the program does, to show that it is accepted, recognised as
        // converted and named after its source.
        SaveNode node(dest);
        bool converted = false;
        EXPECT_TRUE(node.IsValidSaveFile(&converted));
        EXPECT_TRUE(converted);
        node.LoadNames();
        EXPECT_EQ(node.longName, L"game.dat");
        EXPECT_EQ(node.saveName, L"");
    }
    EXPECT_TRUE(messages.Texts().empty());
}

// The bytes built in memory, from a source handed over in small uneven pieces, are the file's.
TEST(SaveConversion, InMemoryBytesAreTheFilesBytes) {
    TempFolder dir;
    // An empty source, one that ends exactly on a block boundary, and one just over a mebibyte.
    for (size_t size : {size_t{0}, size_t{6080}, size_t{(1 << 20) + 5}}) {
        SCOPED_TRACE(size);
        auto source = Pattern(size);
        fs::path src = dir.Write("piece.bin", source);
        fs::path dest = dir / ("piece" + std::to_string(size) + ".sav");
        ASSERT_TRUE(SaveNode::ConvertForeignFile(src, dest));

        std::vector<uint8_t> memory;
        size_t taken = 0;
        auto pieces = [&](uint64_t left) {
            // The lengths vary (1000, then 1006, then 1004) so that piece ends do not fall on
            // round offsets. A piece is never longer than what is left of the source or than the
            // amount asked for.
            size_t n = std::min<size_t>({1000 + taken % 7, source.size() - taken, static_cast<size_t>(left)});
            std::span<const uint8_t> piece(source.data() + taken, n);
            taken += n;
            return piece;
        };
        auto append = [&](std::span<const uint8_t> bytes) {
            memory.insert(memory.end(), bytes.begin(), bytes.end());
            return true;
        };
        ASSERT_TRUE(WriteConverted(ConversionTitle(src), size, pieces, append));
        EXPECT_EQ(memory.size(), ConvertedSize(size));
        EXPECT_EQ(memory, ReadFileBytes(dest));
        // A source that ends early fails instead of giving a file of the wrong length.
        EXPECT_FALSE(WriteConverted(
            "piece.bin", size + 1, [](uint64_t) { return std::span<const uint8_t>(); }, append));
    }
}

TEST(SaveConversion, LongNamesKeep31BytesEverywhere) {
    TempFolder dir;
    std::string name = "abcdefghijklmnopqrstuvwxyz0123456789ABCD";  // 40 characters
    auto source = Pattern(10);
    fs::path src = dir.Write(name, source);
    ASSERT_TRUE(SaveNode::ConvertForeignFile(src, dir / "long.sav"));
    // 31 bytes and a zero fill the entry's 32-byte name field; one more byte would leave the name
    // without an end. The name is cut to "abcdefghijklmnopqrstuvwxyz01234" in all three places.
    EXPECT_EQ(ReadFileBytes(dir / "long.sav"), Expected(name.substr(0, 31), source, 1));
}

TEST(SaveConversion, TitleIsTheFileNameInAnsi) {
    EXPECT_EQ(ConversionTitle("/a/b/caf\xC3\xA9.bin"), "caf\xE9.bin");
    EXPECT_EQ(ConversionTitle("plain"), "plain");
    // The three UTF-8 bytes are one character that the ANSI code page lacks, so they give one
    // question mark, not three.
    EXPECT_EQ(ConversionTitle("/x/\xE6\x97\xA5.dat"), "?.dat");
    // A name that is not UTF-8 on disk still gives a title.
    EXPECT_EQ(ConversionTitle("/x/\xFF"
                              "a"),
              "?a");
}

TEST(SaveConversion, ExistingDestinationIsReplacedOnlyOnYes) {
    TempFolder dir;
    MessageRecorder messages;
    fs::path src = dir.Write("s.bin", Pattern(100));
    fs::path dest = dir.Write("s.bin.sav", {1, 2, 3});

    messages.Answer({IDNO});
    EXPECT_FALSE(SaveNode::ConvertForeignFile(src, dest));
    EXPECT_EQ(ReadFileBytes(dest), (std::vector<uint8_t>{1, 2, 3}));
    ASSERT_EQ(messages.Messages().size(), 1u);
    EXPECT_EQ(messages.Messages()[0].text,
              L"The file " + Utf8ToWide(dest.string()) + L" already exists, do you want to overwrite it?");
    // The second button is the default, so pressing Enter at once answers No and keeps the file.
    EXPECT_EQ(messages.Messages()[0].type, MB_YESNO | MB_DEFBUTTON2);

    messages.Answer({IDYES});
    EXPECT_TRUE(SaveNode::ConvertForeignFile(src, dest));
    EXPECT_EQ(ReadFileBytes(dest), Expected("s.bin", Pattern(100), 1));
    // The exact listing also shows that no temporary file stays behind.
    EXPECT_EQ(dir.Listing(), (std::vector<std::string>{"s.bin", "s.bin.sav"}));
}

// A file whose save no card could hold (more than 2043 blocks) is refused with its size and
// the limit before the question about the destination; it was written, and every add then
// called it damaged. The window's conversions come here too.
TEST(SaveConversion, AFileTooBigForAnyCardIsRefusedBeforeAnyQuestion) {
    TempFolder dir;
    MessageRecorder messages;
    // The last 1 is the padding byte that is always there. One byte more makes 2112 + 16734144 =
    // 2043 * 8192 exactly, which calls for block 2044.
    const uint64_t largest = 2043ull * 8192 - 2112 - 1;
    EXPECT_EQ(LargestConvertibleSize(), largest);
    EXPECT_EQ(ConvertedBlocks(largest), 2043u);
    EXPECT_EQ(ConvertedBlocks(largest + 1), 2044u);
    fs::path src = dir.Write("big.bin", {});
    // Only the size matters here, so the file is grown without writing any content.
    fs::resize_file(src, largest + 1);
    fs::path dest = dir.Write("big.sav", {1, 2, 3});
    std::string why;
    EXPECT_FALSE(SaveNode::ConvertForeignFile(src, dest, &why));
    EXPECT_EQ(why, src.string() +
                       ": 16734144 bytes, too big to convert: a save holds at most 16734143 bytes of a file "
                       "(2043 blocks)");
    EXPECT_TRUE(messages.Texts().empty());
    // The old destination must survive the refusal, with no question asked.
    EXPECT_EQ(ReadFileBytes(dest), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(dir.Listing(), (std::vector<std::string>{"big.bin", "big.sav"}));
}

TEST(SaveConversion, FailuresAreSilentAndWriteNothing) {
    TempFolder dir;
    MessageRecorder messages;
    EXPECT_FALSE(SaveNode::ConvertForeignFile(dir / "missing", dir / "m.sav"));
    fs::create_directory(dir / "folder");
    EXPECT_FALSE(SaveNode::ConvertForeignFile(dir / "folder", dir / "f.sav"));
    fs::path src = dir.Write("ok.bin", Pattern(5));
    // The source is good here; the folder of the destination does not exist, and the listing below
    // shows that it is not created.
    EXPECT_FALSE(SaveNode::ConvertForeignFile(src, dir / "nowhere" / "ok.sav"));
    EXPECT_TRUE(messages.Texts().empty());
    EXPECT_EQ(dir.Listing(), (std::vector<std::string>{"folder", "ok.bin"}));
}

TEST(ConversionIconPicture, KeysShowTheDigitsWithAPurpleEdge) {
    const uint8_t* icon = ConversionIcon().data();
    auto rgb = [&](int x, int y) {
        uint16_t p = IconPixel(icon, x, y);
        // The top bit marks an opaque pixel with five bits each of red, green and blue; without it
        // the shifts below would read the wrong bits.
        EXPECT_TRUE(p & 0x8000) << x << "," << y;
        return std::array<int, 3>{(p >> 10) & 31, (p >> 5) & 31, p & 31};
    };
    for (int i = 0; i < 32; ++i) {
        // Walks the rightmost column and the bottom row together. Purple means that both red and
        // blue are stronger than green.
        for (auto [x, y] : {std::pair{31, i}, std::pair{i, 31}}) {
            auto c = rgb(x, y);
            EXPECT_GT(c[0], c[1]);
            EXPECT_GT(c[2], c[1]);
        }
    }
    // A white digit "0" has 12 pixels, a "1" has 8.
    const int digits[3][3] = {{0, 0, 1}, {0, 1, 1}, {1, 0, 0}};
    for (int ky = 0; ky < 3; ++ky) {
        for (int kx = 0; kx < 3; ++kx) {
            int white = 0, grey = 0;
            // Keys repeat every 10 pixels and are 9 wide and high inside their borders: the third
            // covers 21 to 29, so the edge at 31 is never counted.
            for (int y = 1 + ky * 10; y < 10 + ky * 10; ++y) {
                for (int x = 1 + kx * 10; x < 10 + kx * 10; ++x) {
                    auto c = rgb(x, y);
                    if (c == std::array<int, 3>{31, 31, 31}) {
                        ++white;
                    } else if (c[0] == c[1] && std::abs(c[2] - c[1]) <= 1) {
                        // Blue may be one step off, as a grey need not come out equal in five
                        // bits.
                        ++grey;
                    }
                }
            }
            EXPECT_EQ(white, digits[ky][kx] ? 8 : 12) << kx << "," << ky;
            // All 9 * 9 pixels must be white or grey, so a tinted pixel inside a key fails the
            // test.
            EXPECT_EQ(white + grey, 81);
        }
    }
}

}  // namespace
