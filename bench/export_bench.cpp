// SPDX-License-Identifier: GPL-3.0-or-later
// `torvelin-cli export IMAGE --all DIR` of a full card (120 saves), the whole process as a user
// runs it, against `cp` of the same files into an empty folder and one flush of that folder, taken
// in turns. The export makes every file durable before it renames it; the baseline makes none
// durable, so this disk's speed at flushing the files' data counts against the export alone. The
// same copy with every file flushed before the folder is reported beside it: what a durable
// export cannot go under on this disk.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {
constexpr double kExportLimit = 2.0;
constexpr int kSaves = 120;
constexpr size_t kFileBytes = 40000;  // six blocks as a save
constexpr int kRounds = 20;

fs::path BenchFolder() {
    const char* tmp = std::getenv("TMPDIR");
    static fs::path folder =
        fs::path(tmp && *tmp ? tmp : "/tmp") / ("torvelin-export-bench-" + std::to_string(::getpid()));
    return folder;
}

// Runs the program with its output discarded; its exit status, or -1.
int Run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int err = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (err != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

bool Flush(const fs::path& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    const bool ok = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0)
        ::close(fd);
    return ok;
}

// What earlier rounds wrote reaches the disk before a timed command, so none pays for another.
void SettleDisk() {
    const int fd = ::open(BenchFolder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
}

fs::path EmptyFolder(const std::string& name) {
    const fs::path folder = BenchFolder() / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

double Millis(const std::function<bool()>& work, bool& ok) {
    SettleDisk();
    const auto from = std::chrono::steady_clock::now();
    ok = work() && ok;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - from).count();
}

// A card image holding kSaves converted files, and the files its export writes.
bool MakeFullCard(const std::string& cli, const fs::path& image, std::vector<std::string>& exported) {
    const fs::path sources = EmptyFolder("sources");
    std::vector<std::string> import = {cli, "import", image.string()};
    uint32_t seed = 12345;
    for (int i = 0; i < kSaves; ++i) {
        std::vector<char> bytes(kFileBytes);
        for (char& b : bytes) b = char((seed = seed * 1103515245u + 12345u) >> 24);
        const fs::path file = sources / ("file" + std::to_string(i) + ".bin");
        std::ofstream(file, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        import.push_back(file.string());
    }
    import.push_back("--convert");
    import.push_back("--yes");
    if (Run({cli, "format", image.string()}) != 0 || Run(import) != 0)
        return false;
    const fs::path reference = EmptyFolder("reference");
    if (Run({cli, "export", image.string(), "--all", reference.string()}) != 0)
        return false;
    for (const auto& entry : fs::directory_iterator(reference)) exported.push_back(entry.path().string());
    return exported.size() == size_t(kSaves);
}
}  // namespace

int main(int argc, char** argv) {
    // The command line program lies beside the benchmarks in the build tree.
    const std::string cli = argc > 1 ? argv[1] : TORVELIN_CLI_PATH;
    const fs::path image = BenchFolder() / "full.raw";
    std::vector<std::string> exported;
    if (!MakeFullCard(cli, image, exported)) {
        std::fprintf(stderr, "could not make a full card image with %s\n", cli.c_str());
        fs::remove_all(BenchFolder());
        return 1;
    }
    uintmax_t bytes = 0;
    for (const std::string& file : exported) bytes += fs::file_size(file);

    std::vector<double> exports, copies, durableCopies;
    bool ok = true;
    for (int round = 0; round <= kRounds; ++round) {
        const fs::path out = EmptyFolder("export"), copy = EmptyFolder("copy"),
                       durable = EmptyFolder("durable");
        const double e = Millis(
            [&] {
                return Run({cli, "export", image.string(), "--all", out.string()}) == 0;
            },
            ok);
        auto cp = [&](const fs::path& to) {
            std::vector<std::string> args = {"cp"};
            args.insert(args.end(), exported.begin(), exported.end());
            args.push_back(to.string());
            return Run(args) == 0;
        };
        const double c = Millis([&] { return cp(copy) && Flush(copy, O_RDONLY | O_DIRECTORY); }, ok);
        const double d = Millis(
            [&] {
                bool flushed = cp(durable);
                for (const auto& entry : fs::directory_iterator(durable))
                    flushed = Flush(entry.path(), O_RDONLY) && flushed;
                return Flush(durable, O_RDONLY | O_DIRECTORY) && flushed;
            },
            ok);
        // The first round warms the caches and is left out.
        if (round > 0) {
            exports.push_back(e);
            copies.push_back(c);
            durableCopies.push_back(d);
        }
    }
    fs::remove_all(BenchFolder());
    if (!ok) {
        std::fprintf(stderr, "a round failed: an export, a copy or a flush\n");
        return 1;
    }
    const double e = Median(exports), c = Median(copies), d = Median(durableCopies);
    std::printf(
        "%d saves, %ju bytes of files, %d rounds in turn, medians: export --all %.1f ms, "
        "cp and one folder flush %.1f ms, cp flushing every file %.1f ms\n",
        kSaves, bytes, kRounds, e, c, d);
    std::printf("export --all against cp flushing every file: %.2f\n", d > 0 ? e / d : 0);
    const double ratio = c > 0 ? e / c : 0;
    std::printf("target export_all_vs_copy_one_sync: %.2f (limit %.1f) %s\n", ratio, kExportLimit,
                c > 0 && ratio <= kExportLimit ? "ok" : "over");
    return 0;
}
