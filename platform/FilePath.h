// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A file's path kept as its text alone. std::filesystem::path keeps each of its components too,
// a few hundred bytes for a path a few folders deep; the PC database keeps one path per save, for
// a hundred thousand saves, and takes them apart seldom. It becomes a std::filesystem::path
// wherever one is wanted, and compares as one.
#include <filesystem>
#include <string>
#include <utility>

class FilePath {
public:
    FilePath() = default;
    FilePath(const std::filesystem::path& path) : text_(path.native()) {}
    explicit FilePath(std::string text) : text_(std::move(text)) {}

    operator std::filesystem::path() const { return text_; }
    std::filesystem::path Path() const { return text_; }

    bool empty() const noexcept { return text_.empty(); }
    const std::string& native() const noexcept { return text_; }
    const char* c_str() const noexcept { return text_.c_str(); }
    std::string string() const { return text_; }
    // As std::filesystem::path's: the part after the last '/', empty after a trailing one.
    std::filesystem::path filename() const { return text_.substr(text_.find_last_of('/') + 1); }

    friend bool operator==(const FilePath& a, const FilePath& b) { return a.Path() == b.Path(); }
    friend bool operator==(const FilePath& a, const std::filesystem::path& b) { return a.Path() == b; }

private:
    std::string text_;
};
