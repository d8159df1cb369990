#include "transfer/TransferCore.h"

int PercentOf(unsigned i, unsigned n) {
    if (n == 0)
        return 0;
    return static_cast<int>(static_cast<float>(i) / static_cast<float>(n) * 100.0f);
}

std::filesystem::path WithSavExtension(const std::filesystem::path& name) {
    // Only the file name counts: a folder called "x.sav" says nothing about the file.
    const std::string text = name.filename().string();
    const size_t first = text.find(".sav");
    if (first != std::string::npos && first + 4 == text.size())
        return name;
    std::filesystem::path withSav = name;
    withSav += ".sav";
    return withSav;
}
