// SPDX-License-Identifier: GPL-3.0-or-later
// What torvelin-cli reports and how it ends: exit statuses for files that are no card image,
// undoing a repair, the format export writes, and the wording of its messages.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "saves/SaveFormat.h"
#include "tests/support/Files.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {
bool Contains(const std::string& s, const std::string& part) {
    return s.find(part) != std::string::npos;
}

fs::path RealSave(const char* name) {
    return fs::path(TORVELIN_SHARED_DIR) / "fixtures" / "real-saves" / name;
}

class CliOutcomes : public ::testing::Test {
protected:
    ProgramResult Run(const std::vector<std::string>& args) {
        return RunProgram(TORVELIN_CLI, args, dir.Path());
    }
    std::string P(const std::string& name) const { return (dir / name).string(); }

    // A card image holding two real saves.
    std::string CardWithSaves(const std::string& name) {
        EXPECT_EQ(Run({"format", P(name)}).status, 0);
        EXPECT_EQ(Run({"import", P(name), RealSave("01-GZLE-gczelda_00.gci").string(),
                       RealSave("5D-GUNE-Gauntlet_-_Dark_Legacy_00.gci").string()})
                      .status,
                  0);
        return P(name);
    }

    void Write(const std::string& name, const std::string& bytes) {
        std::ofstream(P(name), std::ios::binary | std::ios::trunc)
            .write(bytes.data(), std::streamsize(bytes.size()));
    }

    TempFolder dir{"cli-outcomes"};
};
}  // namespace

// A card both of whose directory copies are damaged is repaired, and the state kept before it is
// what undoes the repair: history says it does not open (it listed "2 saves", readable), and
// restore writes it back when told to (it refused it).
TEST_F(CliOutcomes, ARepairOfACardThatDoesNotOpenCanBeUndone) {
    const std::string card = CardWithSaves("card.raw");
    std::string bytes = ReadFileText(card);
    for (size_t at : {8192 + 74, 16384 + 74}) bytes[at] ^= 32;
    Write("card.raw", bytes);
    ProgramResult r = Run({"repair", card, "--yes", "--data-dir", P("data")});
    ASSERT_EQ(r.status, 0) << r.err;

    r = Run({"history", "--data-dir", P("data")});
    EXPECT_TRUE(Contains(r.out, "  does not open: both directory copies are damaged\n")) << r.out;
    EXPECT_FALSE(Contains(r.out, "saves")) << r.out;
    r = Run({"history", "--data-dir", P("data"), "--json"});
    EXPECT_TRUE(Contains(r.out,
                         "\"saves\":null,\"damaged\":null,\"free_blocks\":null,\"readable\":false,"
                         "\"problem\":\"does not open: both directory copies are damaged\"}"))
        << r.out;
    const size_t at = r.out.find("\"name\":\"") + 8;
    const std::string state = r.out.substr(at, r.out.find('"', at) - at);

    const std::string repaired = ReadFileText(card);
    r = Run({"restore", state, card, "--data-dir", P("data")});
    EXPECT_EQ(r.status, 3);
    EXPECT_TRUE(Contains(r.err,
                         "(does not open: both directory copies are damaged)? It is written back as it "
                         "was, and the card opens again once it is repaired.\n-> No\n"))
        << r.err;
    EXPECT_TRUE(ReadFileText(card) == repaired);
    r = Run({"restore", state, card, "--yes", "--data-dir", P("data")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, "read back and compared")) << r.out;
    EXPECT_TRUE(ReadFileText(card) == bytes);
}

// "Not a card image" and "no such file" are bad input for every command that takes an image
// (exit 2, as for list); several exited 1. Nothing is created or changed.
TEST_F(CliOutcomes, AFileThatIsNoCardImageOrIsMissingExitsTwoEverywhere) {
    const std::string good = CardWithSaves("good.raw");
    Write("cut.raw", ReadFileText(good).substr(0, 4194000));
    const std::string cut = ReadFileText(P("cut.raw"));
    using Args = std::vector<std::string>;
    const std::pair<const char*, std::function<Args(const std::string&)>> commands[] = {
        {"list",
         [](const std::string& f) {
             return Args{"list", f};
         }},
        {"check",
         [](const std::string& f) {
             return Args{"check", f};
         }},
        {"import",
         [](const std::string& f) {
             return Args{"import", f, RealSave("01-GZLE-gczelda_00.gci")};
         }},
        {"export",
         [&](const std::string& f) {
             return Args{"export", f, "1", P("out.sav")};
         }},
        {"export --rescue",
         [&](const std::string& f) {
             return Args{"export", f, "1", P("out.sav"), "--rescue"};
         }},
        {"delete",
         [](const std::string& f) {
             return Args{"delete", f, "1"};
         }},
        {"art",
         [&](const std::string& f) {
             return Args{"art", f, "1", P("art")};
         }},
        {"rescue",
         [](const std::string& f) {
             return Args{"rescue", f};
         }},
        {"repair",
         [&](const std::string& f) {
             return Args{"repair", f, "--yes", "--data-dir", P("data")};
         }},
        {"restore onto it",
         [&](const std::string& f) { return Args{"restore", good, f, "--yes", "--data-dir", P("data")}; }},
        {"restore from it",
         [&](const std::string& f) { return Args{"restore", f, good, "--yes", "--data-dir", P("data")}; }},
        {"format without --force",
         [](const std::string& f) {
             return Args{"format", f};
         }},
    };
    const std::string goodBytes = ReadFileText(good);
    for (const auto& [what, args] : commands) {
        for (const std::string& file : {P("cut.raw"), P("missing.raw")}) {
            SCOPED_TRACE(std::string(what) + " " + file);
            if (std::string(what) == "format without --force" && file == P("missing.raw"))
                continue;
            ProgramResult r = Run(args(file));
            EXPECT_EQ(r.status, 2) << r.err;
            EXPECT_TRUE(Contains(r.err, file + ": ")) << r.err;
            EXPECT_FALSE(fs::exists(P("missing.raw")));
            EXPECT_TRUE(ReadFileText(P("cut.raw")) == cut);
            EXPECT_TRUE(ReadFileText(good) == goodBytes);
        }
    }
    // format makes the missing file.
    EXPECT_EQ(Run({"format", P("missing.raw")}).status, 0);
    EXPECT_EQ(fs::file_size(P("missing.raw")), 8388608u);
}

// One save exported to OUT takes the format OUT's name ends in (a ".gci" held ".sav" bytes); a
// --format that disagrees with the name is kept, with a warning.
TEST_F(CliOutcomes, ExportTakesTheFormatOfTheNameUnlessToldOtherwise) {
    const std::string card = CardWithSaves("card.raw");
    struct Case {
        const char* out;
        const char* format;  // --format, or null
        SaveFormat written;
        const char* warning;  // the name's format when it disagrees
    };
    const Case cases[] = {
        {"a.gci", nullptr, SaveFormat::Gci, nullptr}, {"b.GCS", nullptr, SaveFormat::Gcs, nullptr},
        {"c.Sav", nullptr, SaveFormat::Sav, nullptr}, {"d.bin", nullptr, SaveFormat::Sav, nullptr},
        {"e.gci", "gci", SaveFormat::Gci, nullptr},   {"f.gci", "sav", SaveFormat::Sav, ".gci"},
        {"g.sav", "gcs", SaveFormat::Gcs, ".sav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        std::vector<std::string> args{"export", card, "1", P(c.out)};
        if (c.format)
            args.insert(args.end(), {"--format", c.format});
        ProgramResult r = Run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(DetectSaveFormat(fs::path(P(c.out))).format, c.written);
        if (c.warning)
            EXPECT_EQ(r.err,
                      "warning: " + P(c.out) + " is written in the \"" + SaveFormatExtension(c.written) +
                          "\" format, as --format says, though its name ends in \"" + c.warning + "\"\n");
        else
            EXPECT_EQ(r.err, "");
    }
}

// The program's own texts keep their words and line breaks: the conversion question's carriage
// return was printed as "\x0d", while names put into questions are escaped whole. A ".sav" cut
// inside its entry said "its header declares 0 blocks".
TEST_F(CliOutcomes, MessagesSayWhatTheProgramMeans) {
    const std::string card = CardWithSaves("card.raw");
    Write("notes.txt", std::string(5000, 'n'));
    ProgramResult r = Run({"import", card, P("notes.txt")});
    EXPECT_EQ(r.status, 3);
    EXPECT_TRUE(Contains(r.err,
                         "This file is not in the GameCube save format. \n Would you you like to convert "
                         "this file?\n-> No\n"))
        << r.err;
    EXPECT_FALSE(Contains(r.err, "\\x0d")) << r.err;

    // A name put into a question stays escaped, line breaks included: only the text's own break.
    Write("a\r\nb.sav", "x");
    r = Run({"export", card, "1", P("a\r\nb.sav")});
    EXPECT_EQ(r.status, 3);
    EXPECT_TRUE(Contains(r.err, "The file " + P("a\\x0d\\x0ab.sav") +
                                    " already exists, do you want to overwrite "
                                    "it?\n-> No\n"))
        << r.err;

    ASSERT_EQ(Run({"export", card, "1", P("whole.sav")}).status, 0);
    Write("cut.sav", ReadFileText(P("whole.sav")).substr(0, 150));
    r = Run({"import", card, P("cut.sav")});
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(
        Contains(r.err, "the file " + P("cut.sav") +
                            " is damaged: it ends after 150 bytes, inside the 192 bytes of its header "
                            "and entry"))
        << r.err;
}

// Restoring two states in turn keeps no copies of them: the state before each restore is the one
// the history holds already, and restore names it; the older states stay, and so do both names.
TEST_F(CliOutcomes, RestoresBackAndForthNameTheStateThatHoldsTheCardAlready) {
    const std::string card = CardWithSaves("card.raw");
    const std::string x = P("x.raw"), y = P("y.raw");
    fs::copy_file(card, x);
    ASSERT_EQ(Run({"delete", card, "1", "--yes"}).status, 0);
    fs::copy_file(card, y);
    const std::vector<std::string> on = {"--reader-image", card, "--data-dir", P("data"), "--yes"};
    auto restore = [&](const std::string& from) {
        std::vector<std::string> args = {"restore", from};
        args.insert(args.end(), on.begin(), on.end());
        ProgramResult r = Run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string said = "the state before is kept as ";
        const size_t at = r.out.find(said);
        return at == std::string::npos ? std::string() : r.out.substr(at + said.size(), 44);
    };
    const std::string stateY = restore(x);  // the card held y
    EXPECT_TRUE(Contains(Run({"history", "--data-dir", P("data")}).out, "\n1 state, "));
    const std::string stateX = restore(y);
    ASSERT_EQ(stateY.size(), 44u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(restore(stateX), stateY);
        EXPECT_EQ(restore(stateY), stateX);
    }
    ProgramResult r = Run({"history", "--data-dir", P("data")});
    EXPECT_TRUE(Contains(r.out, "2 states, ")) << r.out;
}
