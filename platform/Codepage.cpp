// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Codepage.h"

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// Converts text between wide strings and three byte encodings. Windows-1252 and Shift_JIS go
// through ICU, with UTF-16 as the step between, while UTF-8 is encoded and decoded by hand without
// a converter. Wide strings hold one whole code point per element, so surrogate pairs are joined
// on the way in and split on the way out. ICU converters live per thread and are reset before each
// conversion. A converter that cannot be opened throws, but a failed conversion gives an empty
// string.
struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

ConverterPtr OpenConverter(const char* name) {
    UErrorCode err = U_ZERO_ERROR;
    ConverterPtr conv(ucnv_open(name, &err));
    if (U_FAILURE(err) || !conv) throw std::runtime_error(std::string("no converter for ") + name);
    err = U_ZERO_ERROR;
    // Sets what a character missing from the code page turns into when written as bytes, so it
    // does not fail the conversion.
    ucnv_setSubstChars(conv.get(), "?", 1, &err);
    return conv;
}

// ICU converters are not thread-safe; one per thread and code page is cheap enough.
UConverter* ConverterFor(Codepage cp) {
    // Both converters are opened on a thread's first call, whichever code page it asks for, so
    // failing to open either one throws for both. The thread keeps ownership; callers get a
    // borrowed pointer.
    thread_local ConverterPtr ansi = OpenConverter("windows-1252");
    thread_local ConverterPtr sjis = OpenConverter("Shift_JIS");
    return cp == Codepage::Ansi ? ansi.get() : sjis.get();
}

std::wstring Utf16ToWide(const std::u16string& u16) {
    std::wstring out;
    out.reserve(u16.size());
    for (size_t i = 0; i < u16.size(); ++i) {
        char32_t c = u16[i];
        // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A
        // surrogate without its partner is passed through as it stands.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < u16.size() && u16[i + 1] >= 0xDC00 && u16[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (u16[i + 1] - 0xDC00);
            ++i;
        }
        out.push_back(static_cast<wchar_t>(c));
    }
    return out;
}

std::u16string WideToUtf16(std::wstring_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (wchar_t wc : text) {
        auto c = static_cast<char32_t>(wc);
        // Values that are no valid code point become U+FFFD, so the surrogates in the result
        // always come in pairs.
        if (c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) c = 0xFFFD;
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

}  // namespace

std::wstring BytesToWide(std::string_view bytes, Codepage cp) {
    if (bytes.empty()) return {};
    UConverter* conv = ConverterFor(cp);
    ucnv_reset(conv);
    std::u16string u16(bytes.size() * 2 + 2, u'\0');
    UErrorCode err = U_ZERO_ERROR;
    int32_t n = ucnv_toUChars(conv, u16.data(), static_cast<int32_t>(u16.size()), bytes.data(),
                              static_cast<int32_t>(bytes.size()), &err);
    // The caller cannot tell this from empty input.
    if (U_FAILURE(err)) return {};
    u16.resize(static_cast<size_t>(n));
    return Utf16ToWide(u16);
}

std::string WideToBytes(std::wstring_view text, Codepage cp) {
    if (text.empty()) return {};
    UConverter* conv = ConverterFor(cp);
    ucnv_reset(conv);
    std::u16string u16 = WideToUtf16(text);
    // Four bytes per UTF-16 unit is more than either code page needs; the extra four leave room
    // for ICU's terminating NUL, which the resize cuts off.
    std::string out(u16.size() * 4 + 4, '\0');
    UErrorCode err = U_ZERO_ERROR;
    int32_t n = ucnv_fromUChars(conv, out.data(), static_cast<int32_t>(out.size()), u16.data(),
                                static_cast<int32_t>(u16.size()), &err);
    if (U_FAILURE(err)) return {};
    out.resize(static_cast<size_t>(n));
    return out;
}

std::wstring AnsiToWide(std::string_view bytes) { return BytesToWide(bytes, Codepage::Ansi); }
std::string WideToAnsi(std::wstring_view text) { return WideToBytes(text, Codepage::Ansi); }
std::wstring ShiftJisToWide(std::string_view bytes) { return BytesToWide(bytes, Codepage::ShiftJis); }
std::string WideToShiftJis(std::wstring_view text) { return WideToBytes(text, Codepage::ShiftJis); }

std::string WideToUtf8(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t wc : text) {
        auto c = static_cast<char32_t>(wc);
        if (c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) c = 0xFFFD;
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            // U+20AC takes this branch: 0x20AC splits into 2, 2 and 0x2C, giving E2 82 AC.
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::wstring Utf8ToWide(std::string_view bytes) {
    std::wstring out;
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        auto b = static_cast<unsigned char>(bytes[i]);
        // The lead byte's high bits tell how many continuation bytes follow; -1 marks a byte that
        // cannot start a character, such as a stray continuation byte.
        int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
        // Also catches a sequence cut off by the end of the input, so the loop below never reads
        // past it. E2 82 alone needs index 2 of 2 bytes, and each byte becomes its own U+FFFD.
        if (extra < 0 || i + static_cast<size_t>(extra) >= bytes.size() + (extra == 0 ? 1 : 0)) {
            if (extra != 0) {
                out.push_back(L'\uFFFD');
                ++i;
                continue;
            }
        }
        char32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            auto cb = static_cast<unsigned char>(bytes[i + static_cast<size_t>(k)]);
            if ((cb & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            c = (c << 6) | (cb & 0x3F);
        }
        if (!ok || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) {
            out.push_back(L'\uFFFD');
            // Skips only the lead byte, so what follows is decoded afresh: C3 41 gives U+FFFD and
            // then "A".
            ++i;
            continue;
        }
        out.push_back(static_cast<wchar_t>(c));
        i += static_cast<size_t>(extra) + 1;
    }
    return out;
}
