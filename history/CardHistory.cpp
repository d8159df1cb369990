// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/CardHistory.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>

#include "card/CardLayout.h"
#include "card/CardRescue.h"
#include "card/CardRestore.h"
#include "platform/AtomicFile.h"

namespace fs = std::filesystem;

namespace {
// Keeps whole card images as files in one folder, with no index beside them: a state's serial and
// time are read back from its file name whenever the folder is listed. Keep looks for the same
// bytes under the same serial, writes a new file when no state holds them, then drops states over
// the limits. Both the search and the dropping count on List giving the newest first. Load reads a
// listed state whole, while Summarise needs just its system sectors.
constexpr const char* kExtension = ".raw";
constexpr size_t kSerialBytes = 12;

int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// gmtime_r gives UTC, so a name does not depend on the time zone or on daylight saving. 1250 ms is
// second 1 with 250 left over: "19700101-000001-250".
std::string TimeText(int64_t ms) {
    std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[96];
    std::snprintf(text, sizeof text, "%04d%02d%02d-%02d%02d%02d-%03d", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(ms % 1000));
    return text;
}

// SERIAL-YYYYMMDD-HHMMSS-mmm back into its parts; false for any other name.
bool ParseName(const std::string& name, std::string& serial, int64_t& ms) {
    // The serial takes 24 characters, the dash and the time 1 + 8 + 1 + 6 + 1 + 3 = 20 more, 44 in
    // all. The length is tested first, so the index after it stays within the name.
    if (name.size() != 2 * kSerialBytes + 20 || name[2 * kSerialBytes] != '-')
        return false;
    serial = name.substr(0, 2 * kSerialBytes);
    if (serial.find_first_not_of("0123456789abcdef") != std::string::npos)
        return false;
    std::tm utc{};
    int milli = 0;
    if (std::sscanf(name.c_str() + 2 * kSerialBytes + 1, "%4d%2d%2d-%2d%2d%2d-%3d", &utc.tm_year, &utc.tm_mon,
                    &utc.tm_mday, &utc.tm_hour, &utc.tm_min, &utc.tm_sec, &milli) != 7)
        return false;
    // tm counts years from 1900 and months from 0, so 2026-12 becomes 126 and 11. timegm takes the
    // fields as UTC, which undoes TimeText; mktime would shift the result by the local zone.
    utc.tm_year -= 1900;
    utc.tm_mon -= 1;
    ms = static_cast<int64_t>(timegm(&utc)) * 1000 + milli;
    return true;
}

// "1 save", "2 saves".
std::string CountText(int64_t n, const char* noun) {
    return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

// The system file is left out of both counts. A damaged save still counts as a save: three saves
// with one damaged give 3 and 1, not 2 and 1.
StateSummary SummaryOf(const RescueReport& r) {
    StateSummary out;
    for (const RescuedSave& s : r.saves) {
        if (s.system)
            continue;
        ++out.saves;
        out.damaged += s.intact ? 0 : 1;
    }
    out.freeBlocks = r.freeCountStored;
    out.unopenable = UnopenableReason(r);
    return out;
}

// Reads on from where the stream stands and does not seek to from, so ranges must be compared in
// order and without a gap. A file that ends early counts as different; an empty range counts as
// equal.
bool SameRange(std::ifstream& in, std::span<const uint8_t> image, size_t from, size_t to) {
    // Small reads: two states of one card mostly part early, and the rest is never read.
    std::vector<char> chunk(std::min<size_t>(size_t{64} << 10, to - from));
    for (size_t at = from; at < to; at += chunk.size()) {
        size_t n = std::min(chunk.size(), to - at);
        if (!in.read(chunk.data(), static_cast<std::streamsize>(n)) ||
            std::memcmp(chunk.data(), image.data() + at, n))
            return false;
    }
    return true;
}

// The system sectors first: any change to the card's saves changes them (the directory's update
// counter at least), so most states differ within their first 40 KiB and the rest is never read.
bool SameBytes(const KeptState& state, std::span<const uint8_t> image) {
    if (state.size != image.size())
        return false;
    std::ifstream in(state.path, std::ios::binary);
    // The min keeps head inside an image shorter than the system sectors; the second range is then
    // empty.
    const size_t head = std::min(image.size(), static_cast<size_t>(first_data_sector) * sector_size);
    return in && SameRange(in, image, 0, head) && SameRange(in, image, head, image.size());
}
}  // namespace

CardHistory::CardHistory(fs::path folder, HistoryLimits limits)
    : folder_(std::move(folder)), limits_(limits), clock_(NowMs) {}

fs::path CardHistory::FolderIn(const fs::path& dataFolder) {
    return dataFolder / "history";
}

bool CardHistory::IsKeptStateFile(const fs::path& file) {
    std::error_code ec;
    const fs::path real = fs::weakly_canonical(file, ec);
    // The path alone decides, not the content. FolderIn({}) yields just the history folder's name,
    // so that name is spelled in one place.
    if (ec || real.extension() != ".raw" || real.parent_path().filename() != FolderIn({}).filename())
        return false;
    std::string serial;
    int64_t ms = 0;
    return ParseName(real.stem().string(), serial, ms);
}

// The digits are lower-case because ParseName accepts no others. Byte 0x4A becomes "4a"; an image
// shorter than 12 bytes is padded with zeros, so the serial still has its 24 digits.
std::string CardHistory::SerialOf(std::span<const uint8_t> image) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < kSerialBytes; ++i) {
        uint8_t b = i < image.size() ? image[i] : 0;
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::vector<KeptState> CardHistory::List(std::string* error) const {
    std::vector<KeptState> out;
    std::error_code ec;
    fs::directory_iterator it(folder_, ec);
    // An unreadable folder would look like an empty history.
    if (ec && ec != std::errc::no_such_file_or_directory && error)
        *error = platform::SystemErrorText(folder_, ec.value());
    for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        // Files with another extension, or with a name ParseName refuses, are passed over, so the
        // limits neither count nor drop them.
        if (p.extension() != kExtension || !it->is_regular_file(ec))
            continue;
        KeptState s;
        s.name = p.stem().string();
        if (!ParseName(s.name, s.serial, s.timeMs))
            continue;
        s.path = p;
        s.size = it->file_size(ec);
        out.push_back(std::move(s));
    }
    // Equal times fall back to the name, so the order does not depend on how the folder happens to
    // be read.
    std::sort(out.begin(), out.end(), [](const KeptState& a, const KeptState& b) {
        return a.timeMs != b.timeMs ? a.timeMs > b.timeMs : a.name > b.name;
    });
    return out;
}

std::optional<KeptState> CardHistory::Find(const std::string& name) const {
    for (KeptState& s : List())
        if (s.name == name)
            return std::move(s);
    return std::nullopt;
}

// The name is looked up in the list and not joined to the folder, so only the file of a listed
// state can be removed.
bool CardHistory::Remove(const std::string& name, std::string* error) {
    std::optional<KeptState> s = Find(name);
    std::error_code ec;
    if (!s || !fs::remove(s->path, ec)) {
        if (error)
            *error = name + ": " + (s ? ec.message() : std::string("no such kept state"));
        return false;
    }
    return true;
}

// LoadAsKept takes any size IsCardSectorCount admits; this narrows it to image_size.
bool CardHistory::Load(const KeptState& state, std::vector<uint8_t>& bytes, std::string* error) {
    if (!LoadAsKept(state, bytes, error))
        return false;
    if (bytes.size() != static_cast<size_t>(image_size)) {
        if (error)
            *error = state.path.string() + ": not a whole card image";
        return false;
    }
    return true;
}

// The size is checked before the buffer is allocated, so a file of an unfit length is given no
// memory and is not read. After a failure bytes is empty.
bool CardHistory::LoadAsKept(const KeptState& state, std::vector<uint8_t>& bytes, std::string* error) {
    std::error_code ec;
    uintmax_t size = fs::file_size(state.path, ec);
    const bool card =
        !ec && size % sector_size == 0 && IsCardSectorCount(static_cast<int64_t>(size / sector_size));
    std::ifstream in(state.path, std::ios::binary);
    if (card)
        bytes.assign(static_cast<size_t>(size), 0);
    if (!card || !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) {
        if (error)
            *error = state.path.string() + ": " +
                     (ec      ? ec.message()
                      : !card ? "not a whole card image"
                              : std::strerror(errno));
        bytes.clear();
        return false;
    }
    return true;
}

std::optional<KeptState> CardHistory::Holding(const std::string& serial,
                                              std::span<const uint8_t> image) const {
    // The serial is compared first, so the files of other cards are not opened. The first match is
    // the newest one.
    for (KeptState& s : List())
        if (s.serial == serial && SameBytes(s, image))
            return std::move(s);
    return std::nullopt;
}

CardHistory::KeepResult CardHistory::Keep(std::span<const uint8_t> image, std::string* error,
                                          std::string* keptName) {
    std::string serial = SerialOf(image);
    // A card changed and changed back (a restore and its undo, again and again) would fill the
    // history with copies and push out its older states, and with them saves found nowhere else.
    if (std::optional<KeptState> held = Holding(serial, image)) {
        if (keptName)
            *keptName = held->name;
        return KeepResult::Unchanged;
    }
    std::error_code ec;
    // Said here: the write into a folder that is not there would only say "No such file".
    if (!fs::create_directories(folder_, ec) && ec) {
        if (error)
            *error = folder_.string() + ": " + ec.message();
        return KeepResult::Failed;
    }
    // A state whose write was killed part-way would hold its room for good.
    platform::RemoveAbandonedTemporaries(folder_);
    int64_t ms = clock_();
    std::string name;
    // Two states in the same millisecond get names a millisecond apart.
    do {
        // The name takes the current ms and the increment serves the next try: when the name
        // ending in 250 is taken, the next ends in 251.
        name = serial + "-" + TimeText(ms++);
    } while (fs::exists(folder_ / (name + kExtension), ec));
    std::string why;
    if (!platform::WriteFileAtomically(folder_ / (name + kExtension), {image}, &why)) {
        if (error)
            *error = why.empty() ? (folder_ / (name + kExtension)).string() + ": could not be written" : why;
        return KeepResult::Failed;
    }
    if (keptName)
        *keptName = name;
    // Dropping comes after the write, so a failed write costs no older state.
    DropOverLimits(serial, name);
    return KeepResult::Kept;
}

// The first pass goes from the newest down and applies the count to this card: with perCard at 30,
// its 31st state and those after it go. The second goes from the oldest up, across all cards,
// until the total fits: under 1 GiB, 129 states of 8 MiB make 1032 MiB, so one goes and the
// remaining 1024 MiB are within the limit. The new state is spared by name, as a clock set back
// can place it anywhere in the order.
void CardHistory::DropOverLimits(const std::string& serial, const std::string& keep) {
    std::vector<KeptState> all = List();
    std::error_code ec;
    size_t ofCard = 0;
    std::vector<KeptState> left;
    for (const KeptState& s : all) {
        // Another card's serial stops the test before the increment, so ofCard counts this card
        // alone. The spared state counts too.
        if (s.serial == serial && ++ofCard > limits_.perCard && s.name != keep) {
            fs::remove(s.path, ec);
            continue;
        }
        left.push_back(s);
    }
    uintmax_t total = 0;
    for (const KeptState& s : left) total += s.size;
    for (auto it = left.rbegin(); it != left.rend() && total > limits_.totalBytes; ++it) {
        if (it->name == keep)
            continue;
        // A file that cannot be removed still takes its room, so total stays and the next newer
        // state is tried.
        if (fs::remove(it->path, ec))
            total -= it->size;
    }
}

StateSummary CardHistory::Summarise(std::span<const uint8_t> image) {
    return SummaryOf(AnalyseCard(image));
}

bool CardHistory::Summarise(const KeptState& state, StateSummary& summary, std::string* error) {
    // A state cut short cannot be restored: no summary makes it look sound.
    if (state.size % sector_size != 0 || !IsCardSectorCount(static_cast<int64_t>(state.size / sector_size))) {
        if (error)
            *error = state.path.string() + ": not a whole card image";
        return false;
    }
    // The header, directories and tables are all a summary needs.
    std::vector<uint8_t> head(static_cast<size_t>(first_data_sector) * sector_size);
    std::ifstream in(state.path, std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()))) {
        // A read that merely ends short need not set errno; EIO then gives the message a reason.
        if (error)
            *error = state.path.string() + ": " + std::strerror(errno ? errno : EIO);
        return false;
    }
    // The state's size is its card's.
    RescueReport r = AnalyseSystemSectors(head, static_cast<int32_t>(state.size / sector_size));
    summary = SummaryOf(r);
    return true;
}

// The milliseconds are dropped, so two states of one second show the same text; their names still
// differ.
std::string CardHistory::LocalTimeText(int64_t ms) {
    std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

// Damaged saves are part of the first number, and the bracket is left out when there are none: no
// saves and one free block read "0 saves, 1 block free".
std::string SummaryText(const StateSummary& s) {
    if (!s.unopenable.empty())
        return "does not open: " + s.unopenable;
    const std::string damaged = s.damaged ? " (" + std::to_string(s.damaged) + " damaged)" : "";
    return CountText(s.saves, "save") + damaged + ", " + CountText(s.freeBlocks, "block") + " free";
}
