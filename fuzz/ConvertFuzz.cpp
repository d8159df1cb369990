// SPDX-License-Identifier: GPL-3.0-or-later
// Conversion of arbitrary bytes under arbitrary names, over an existing destination or not.
// A conversion that reports success leaves a valid ".sav" file that wraps the source unchanged;
// one that does not leaves the destination as it was.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "platform/MessageBox.h"
#include "saves/SaveNode.h"

namespace {
enum : uint8_t { kDestExists = 1, kAnswerYes = 2, kDestNamedLikeSource = 4 };

// A name the file system takes: no '/' and no NUL, never "." or "..".
std::string FileName(const uint8_t* bytes, size_t length) {
    std::string name(reinterpret_cast<const char*>(bytes), length);
    for (char& c : name) {
        if (c == '/' || c == '\0')
            c = '_';
    }
    if (name.empty() || name == "." || name == "..")
        name += "_x";
    return name.substr(0, 200);
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::QuietMessageBoxes();
    return 0;
}

// Input: flags, name length, name, then the source's bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    uint8_t flags = data[0];
    size_t nameLength = std::min<size_t>(data[1], size - 2);
    std::string name = FileName(data + 2, nameLength);
    std::vector<uint8_t> source(data + 2 + nameLength, data + size);

    auto folder = fuzz::ScratchFolder() / "convert";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "in");
    std::filesystem::create_directories(folder / "out");
    auto sourcePath = folder / "in" / name;
    auto dest = folder / "out" / (flags & kDestNamedLikeSource ? name + ".sav" : std::string("out.sav"));
    fuzz::WriteFile(sourcePath, source);
    const std::vector<uint8_t> previous = {'o', 'l', 'd'};
    if (flags & kDestExists)
        fuzz::WriteFile(dest, previous);
    fuzz::AnswerQuestions(flags & kAnswerYes ? IDYES : IDNO);

    bool written = SaveNode::ConvertForeignFile(sourcePath, dest);
    std::vector<uint8_t> out = fuzz::ReadFile(dest);
    if (!written) {
        if ((flags & kDestExists) ? out != previous : std::filesystem::exists(dest))
            __builtin_trap();
        return 0;
    }
    if ((flags & kDestExists) && !(flags & kAnswerYes))
        __builtin_trap();  // overwritten after a No
    std::vector<uint8_t> head = ConvertedHead(ConversionTitle(sourcePath), source.size());
    size_t expected = head.size() + source.size() + ConversionPadding(source.size());
    if (out.size() != expected || (out.size() - 192) % 8192 != 0)
        __builtin_trap();
    if (!std::equal(head.begin(), head.end(), out.begin()))
        __builtin_trap();
    if (!std::equal(source.begin(), source.end(), out.begin() + static_cast<long>(head.size())))
        __builtin_trap();
    if (!std::all_of(out.begin() + static_cast<long>(head.size() + source.size()), out.end(),
                     [](uint8_t b) { return b == 0; }))
        __builtin_trap();
    SaveNode check(dest);
    bool version0001 = false;
    if (!check.IsValidSaveFile(&version0001) || !version0001)
        __builtin_trap();
    return 0;
}
