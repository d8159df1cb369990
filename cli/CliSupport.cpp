// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/CliSupport.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "card/CardImage.h"
#include "card/CardTexts.h"
#include "history/CardHistory.h"
#include "platform/Codepage.h"
#include "platform/FileIdentity.h"

// Turns what the commands have to say into text fit for a terminal or for JSON, and holds the
// refusals and slot parsing they share. Usage errors and both refusals print through PrintError,
// which sends each line of its text through TerminalText. A path becomes UTF-8 in NativePathText
// and is escaped by TerminalPath. Callers may escape a name before PrintError does so again,
// because TerminalText leaves backslashes alone and a second pass changes nothing. JSON strings
// have their own escaping and do not go through TerminalText.
void PrintError(const std::string& text) {
    // A name may reach here inside a lower layer's text, where no caller could escape it.
    for (size_t from = 0;;) {
        const size_t to = text.find('\n', from);
        // On the last line to is npos, so the length is huge and substr cuts it to what remains.
        // Splitting first keeps TerminalText from showing the line breaks as \x0a.
        std::fprintf(stderr, "%s\n", TerminalText(text.substr(from, to - from)).c_str());
        if (to == std::string::npos)
            break;
        from = to + 1;
    }
}

bool RefusedAsItsOwnSource(const std::filesystem::path& out, const std::filesystem::path& read,
                           const std::string& role) {
    // Has to be asked before out is opened for writing, as ConvertCommand does; true means the
    // caller must stop.
    if (!platform::SameFile(out, read))
        return false;
    PrintError(TerminalPath(out) + " is " + role + "; nothing was written");
    return true;
}

bool RefusedAsKeptState(const std::filesystem::path& image) {
    if (!CardHistory::IsKeptStateFile(image))
        return false;
    // The file name without its extension is the name restore takes for a kept state.
    PrintError(TerminalPath(image) +
               " is a card state kept in the card history: restore it onto a card (torvelin-cli restore " +
               TerminalText(image.stem().string()) + " IMAGE) rather than change it; nothing was changed");
    return true;
}

int UsageError(const char* command, const std::string& text) {
    PrintError(text);
    PrintError(std::string("see: torvelin-cli help ") + command);
    // Returned so that a command can end with "return UsageError(...)".
    return EXIT_UNUSABLE;
}

std::string CardText(const uint8_t* bytes, size_t max) {
    return WideToUtf8(CardTextToWide(bytes, max));
}

void AppendJsonString(std::string& out, std::string_view utf8) {
    out += '"';
    size_t plain = 0;
    for (size_t i = 0; i < utf8.size(); ++i) {
        // Unsigned, or bytes from 0x80 up could compare as negative and be escaped; as it is,
        // UTF-8 sequences pass through whole.
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        // The run of bytes that need no escape goes in at once.
        out.append(utf8, plain, i - plain);
        // plain is the start of the bytes not yet copied. For a"b the quote at 1 appends a and
        // sets plain to 2; the append after the loop adds b.
        plain = i + 1;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default: {
                // The escape takes six characters and the NUL, so eight bytes are enough.
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            }
        }
    }
    out.append(utf8, plain, utf8.size() - plain);
    out += '"';
}

std::string JsonString(const std::string& utf8) {
    std::string out;
    out.reserve(utf8.size() + 2);
    AppendJsonString(out, utf8);
    return out;
}

std::string TerminalText(const std::string& utf8) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(utf8.size());
    auto escape = [&](unsigned char code) {
        out += "\\x";
        out += kHex[code >> 4];
        out += kHex[code & 15];
    };
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        // 0 when 0xC2 is the last byte, which then fails the range test and is copied as it
        // stands.
        const auto next = i + 1 < utf8.size() ? static_cast<unsigned char>(utf8[i + 1]) : 0;
        if (c < 0x20 || c == 0x7F) {
            escape(c);
        } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
            // U+0085 is the bytes C2 85 and is shown as \x85; the extra step skips its second
            // byte.
            escape(next);  // U+0080-U+009F
            ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string PathText(const std::filesystem::path& path) {
    return NativePathText(path.native());
}

std::string TerminalPath(const std::filesystem::path& path) {
    return TerminalText(PathText(path));
}

std::string NativePathText(std::string_view native) {
    // Plain ASCII is valid UTF-8 as it stands; most paths are.
    if (std::all_of(native.begin(), native.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return std::string(native);
    return WideToUtf8(Utf8ToWide(native));
}

bool ParseSlot(const std::string& text, int32_t& slot) {
    // At most four digits, so stoi can neither throw nor overflow. A sign or a space is refused
    // and slot is left as it was; whether the card has that slot is for the caller to check.
    if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    slot = std::stoi(text);
    return true;
}

std::string NoSlotText(const std::string& card, int32_t slot, int32_t slots) {
    // None and one are told apart, since the range would read "0 to -1" or "0 to 0".
    const std::string has = slots == 0   ? "it holds no files"
                            : slots == 1 ? "its only slot is 0"
                                         : "its slots are 0 to " + std::to_string(slots - 1);
    return card + ": no slot " + std::to_string(slot) + " (" + has + ")";
}

std::string OpenFailureText(const OpenOutcome& outcome) {
    // In words: the codes the card layer returns mean nothing to the user.
    return "does not open: " + OpenOutcomeText(outcome);
}

std::string UsableBlocksText() {
    // The blocks saves can use, as format's --blocks names the card: the five system blocks are
    // no save's.
    return std::to_string(GetFreeSectors()) + " of " + std::to_string(GetSectorCount() - first_data_sector) +
           " blocks free";
}
