// SPDX-License-Identifier: GPL-3.0-or-later
// What torvelin-cli reports and how it ends: exit statuses for files that are no card image,
// undoing a repair, the format export writes, and the wording of its messages.
#include <gtest/gtest.h>
#include <sys/stat.h>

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

// A delete, a format and an import that replaces a save keep the card's state first, as repair and
// restore do, and restore brings it back byte for byte; an import that only adds keeps none.
TEST_F(CliOutcomes, AChangeThatTakesASaveOffKeepsTheStateBeforeForRestore) {
    std::string changed = ReadFileText(RealSave("01-GZLE-gczelda_00.gci"));
    changed.back() ^= 0x5A;
    Write("zelda-changed.gci", changed);
    struct Case {
        const char* what;
        std::vector<std::string> args;  // after the card
        bool keeps;
    };
    const Case cases[] = {
        {"delete", {"delete", "1"}, true},
        {"format", {"format", "--yes"}, true},
        {"replace", {"import", P("zelda-changed.gci"), "--yes"}, true},
        {"add", {"import", RealSave("01-GM4E-MarioKart_Double_Dash_00.gci").string()}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string card = CardWithSaves(std::string(c.what) + ".raw");
        const std::string before = ReadFileText(card);
        const std::string data = P(std::string("data-") + c.what);
        std::vector<std::string> args = {c.args[0], card};
        args.insert(args.end(), c.args.begin() + 1, c.args.end());
        args.insert(args.end(), {"--data-dir", data});
        ProgramResult r = Run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_TRUE(ReadFileText(card) != before);
        const size_t at = r.out.find("; the state before is kept as ");
        if (!c.keeps) {
            EXPECT_EQ(at, std::string::npos) << r.out;
            EXPECT_FALSE(fs::exists(fs::path(data) / "history")) << "a state kept for an add";
            continue;
        }
        ASSERT_NE(at, std::string::npos) << r.out;
        std::string state = r.out.substr(at + 30);
        state = state.substr(0, state.find('\n'));
        r = Run({"restore", state, card, "--yes", "--data-dir", data});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(ReadFileText(card) == before) << "not the card as it was";
    }
}

// A kept state's file given as the card to change is refused, whatever the command and however it
// is given: the change would replace the state while the history still names it.
TEST_F(CliOutcomes, AKeptStatesFileIsNeverChangedAsACard) {
    const std::string card = CardWithSaves("card.raw");
    ProgramResult r = Run({"delete", card, "1", "--data-dir", P("data")});
    ASSERT_EQ(r.status, 0) << r.err;
    const size_t at = r.out.find("kept as ") + 8;
    const std::string state = r.out.substr(at, r.out.find('\n', at) - at);
    const std::string file = P("data/history/" + state + ".raw");
    const std::string kept = ReadFileText(file);
    const std::vector<std::vector<std::string>> changes = {
        {"delete", file, "1", "--yes", "--data-dir", P("data")},
        {"import", file, RealSave("01-GM4E-MarioKart_Double_Dash_00.gci").string()},
        {"format", file, "--yes"},
        {"restore", card, file, "--yes", "--data-dir", P("other")},
        {"delete", "--reader-image", file, "1", "--yes"},
    };
    for (const auto& args : changes) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        r = Run(args);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_TRUE(Contains(r.err, file +
                                        " is a card state kept in the card history: restore it onto a card "
                                        "(torvelin-cli restore " +
                                        state + " IMAGE) rather than change it"))
            << r.err;
        EXPECT_TRUE(ReadFileText(file) == kept);
    }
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
            // A rescue takes what an image cut short still holds (CliRescueTest tells more).
            if ((std::string(what) == "rescue" || std::string(what) == "export --rescue") &&
                file == P("cut.raw"))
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

// Exit statuses as README gives them, each with what is said. A folder, a pipe or a device
// given as IMAGE exited 1; convert and dump onto an existing file exited 1 (convert without a
// hint); help frob printed the usage with 0; pc-list named no bad option; COMMAND --help was an
// unknown option.
TEST_F(CliOutcomes, ExitStatusesFollowTheReadme) {
    const std::string card = CardWithSaves("card.raw");
    Write("notes.txt", "notes");
    Write("old.sav", "old");
    Write("old.raw", "a backup");
    fs::create_directory(P("folder"));
    ASSERT_EQ(::mkfifo(P("pipe").c_str(), 0600), 0);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string said;  // on stderr, or on stdout for status 0
    };
    const Case cases[] = {
        {{"list", P("folder")}, 2, P("folder") + ": not a regular file"},
        {{"check", P("pipe")}, 2, P("pipe") + ": not a regular file"},
        {{"list", "/dev/zero"}, 2, "/dev/zero: not a regular file"},
        {{"convert", P("notes.txt"), P("old.sav")}, 3, P("old.sav") + ": not written (--yes replaces it)"},
        {{"dump", P("old.raw"), "--reader-image", card},
         3,
         P("old.raw") + ": not written, it exists (--force replaces it)"},
        {{"help", "frob"}, 2, "unknown command frob"},
        {{"pc-list", "--bogus"}, 2, "unknown option --bogus"},
        {{"pc-list", "--data-dir"}, 2, "--data-dir needs a value"},
        {{"pc-list", "extra"}, 2, "unexpected argument extra"},
        {{"export", "--help"}, 0, "usage: torvelin-cli export IMAGE SLOT OUT"},
        {{"list", card, "--help"}, 0, "usage: torvelin-cli list IMAGE [--json]"},
        {{"help", "check"}, 0, "usage: torvelin-cli check IMAGE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        ProgramResult r = Run(c.args);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_TRUE(Contains(c.status == 0 ? r.out : r.err, c.said)) << r.out << r.err;
    }
    EXPECT_EQ(ReadFileText(P("old.sav")), "old");
    EXPECT_EQ(ReadFileText(P("old.raw")), "a backup");
}

// A slot the card has not is refused with those it has; a --data-dir that is a file says so.
TEST_F(CliOutcomes, RefusalsGiveTheNumbersAndTheCause) {
    const std::string card = CardWithSaves("card.raw");  // the system file and two saves
    Write("note.txt", "a note");
    struct Case {
        std::vector<std::string> args;
        std::string said;
    };
    const Case cases[] = {
        {{"delete", card, "9"}, card + ": no slot 9 (its slots are 0 to 2)"},
        {{"export", card, "3", P("x.sav")}, card + ": no slot 3 (its slots are 0 to 2)"},
        {{"art", card, "3", P("art")}, card + ": no slot 3 (its slots are 0 to 2)"},
        {{"history", "--data-dir", P("note.txt")}, P("note.txt") + ": not a data folder: it is a file"},
        {{"repair", card, "--data-dir", P("note.txt")}, P("note.txt") + ": not a data folder: it is a file"},
        {{"restore", card, card, "--data-dir", P("note.txt")},
         P("note.txt") + ": not a data folder: it is a file"},
        {{"delete", card, "1", "--data-dir", P("note.txt")},
         P("note.txt") + ": not a data folder: it is a file"},
        {{"format", card, "--yes", "--data-dir", P("note.txt")},
         P("note.txt") + ": not a data folder: it is a file"},
        {{"pc-list", "--data-dir", P("note.txt")}, P("note.txt") + " is not a folder (it is a file)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        ProgramResult r = Run(c.args);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_TRUE(Contains(r.err, c.said)) << r.err;
    }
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
