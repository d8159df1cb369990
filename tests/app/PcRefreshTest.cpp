// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QWidget>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/Browsers.h"
#include "app/CPcTree.h"
#include "platform/Globals.h"
#include "saves/PcDatabase.h"
#include "tests/saves/SaveFileBytes.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {
// A Saves folder of count saves in the data folder.
void WriteSavesFolder(int count) {
    fs::create_directories(SavesFolderPath());
    for (int i = 0; i < count; ++i) {
        const std::vector<uint8_t> bytes = SaveBytes("Save " + std::to_string(i));
        std::ofstream(SavesFolderPath() / ("s" + std::to_string(i) + ".sav"), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
}

// A data folder of its own for each test.
class PcRefresh : public ::testing::Test {
protected:
    void SetUp() override { g_appFolder = app.Path(); }
    void TearDown() override { g_appFolder.clear(); }
    TempFolder app;
};

// The PC browser of a window, filled from the data folder.
struct FilledPcTree {
    QWidget window;
    Browsers browsers =
        CreateBrowsersWithVolumes(&window, VolumeSettings{"/nonexistent", "/nonexistent", "/nonexistent"});
    CPcTree* tree = dynamic_cast<CPcTree*>(browsers.pc);
    FilledPcTree() {
        tree->AddRoot();
        tree->FillDatabases(false);
    }
};
}  // namespace

// The end of every job that changes a folder: the folder is scanned again, then its rows are
// rebuilt. The new scan's nodes may lie where the old rows' nodes lay (the allocator hands freed
// places out again; a sanitiser's does not, so this pins them there); no old row may take one of
// them for its own, and no file may go with the old rows.
TEST_F(PcRefresh, RowsRebuiltAfterAScanDeleteNoFile) {
    WriteSavesFolder(5);
    {
        FilledPcTree pc;
        CPcTree* tree = pc.tree;
        PcDatabase& db = tree->Database();
        FolderNode* folder = db.FolderAt(0);
        ASSERT_EQ(folder->saves.size(), 5u);
        std::vector<CTreeItem*> oldRows;
        for (const auto& s : folder->saves) oldRows.push_back(tree->ItemOf(s.get()));
        db.RescanFolder(folder);
        // Each old row now points at a node of the new scan, as if it had been placed there.
        for (size_t i = 0; i < oldRows.size(); ++i) oldRows[i]->data = folder->saves[i].get();
        for (CTreeItem* row : oldRows) EXPECT_EQ(tree->FindNode(row), nullptr);
        tree->RefreshDatabase(folder, false);
        EXPECT_EQ(db.FolderAt(0)->saves.size(), 5u);
        for (const auto& s : db.FolderAt(0)->saves) EXPECT_NE(tree->ItemOf(s.get()), nullptr);
    }
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(SavesFolderPath()))
        files += entry.path().extension() == ".sav" ? 1 : 0;
    EXPECT_EQ(files, 5u);
}

// A folder scanned again (a file changed on disk, Refresh, the end of a job) keeps the view where
// the user had scrolled it, instead of jumping back to the top of the tree.
TEST_F(PcRefresh, ARescannedFolderKeepsTheViewWhereItWas) {
    WriteSavesFolder(80);
    {
        FilledPcTree pc;
        CPcTree* tree = pc.tree;
        FolderNode* folder = tree->Database().FolderAt(0);
        tree->Expand(tree->ItemOf(folder), TVE_EXPAND);
        tree->RecalcLayout();
        ASSERT_LT(tree->RowsPerPage(), 60) << "the rows must not fit on one page";
        for (const bool wholeRefresh : {true, false}) {
            SCOPED_TRACE(wholeRefresh ? "RefreshFolder" : "RefreshDatabase after a job's scan");
            tree->SetScrollPosition(40);
            ASSERT_EQ(tree->GetScrollPosition(), 40);
            if (wholeRefresh) {
                tree->RefreshFolder(folder);
            } else {
                tree->Database().RescanFolder(folder);
                tree->RefreshDatabase(folder, false);
            }
            EXPECT_EQ(tree->GetScrollPosition(), 40);
            folder = tree->Database().FolderAt(0);
            EXPECT_EQ(folder->saves.size(), 80u);
        }
    }
}

// A folder scanned again keeps the rows the user had selected and the focus row (where Enter and
// the arrow keys go) on the same saves: after Change Description, a file changed on disk, Refresh
// or a job's end the user's selection was gone, and Enter did nothing until a row was clicked.
// A save whose file went is no longer selected.
TEST_F(PcRefresh, ARescannedFolderKeepsTheSelectionAndTheFocusRow) {
    WriteSavesFolder(6);
    {
        FilledPcTree pc;
        CPcTree* tree = pc.tree;
        FolderNode* folder = tree->Database().FolderAt(0);
        CTreeItem* folderItem = tree->ItemOf(folder);
        tree->Expand(folderItem, TVE_EXPAND);
        tree->RecalcLayout();
        auto row = [&](const QString& label) {
            for (CTreeItem* r = tree->ItemOf(tree->Database().FolderAt(0))->firstChild; r; r = r->nextSibling)
                if (r->label == label)
                    return r;
            return static_cast<CTreeItem*>(nullptr);
        };
        auto selectedLabels = [&] {
            QStringList labels;
            for (CTreeItem* r : tree->GetSelection())
                if (r && r->selected)
                    labels << r->label;
            labels.sort();
            return labels;
        };
        tree->SelectItem(row("Save 4"), 0, true, false);
        tree->SelectItem(row("Save 2"), MK_CONTROL, true, false);
        ASSERT_EQ(selectedLabels(), QStringList({"Save 2", "Save 4"}));
        ASSERT_EQ(tree->GetFocusItem(), row("Save 4"));
        for (const bool wholeRefresh : {true, false}) {
            SCOPED_TRACE(wholeRefresh ? "RefreshFolder" : "RefreshDatabase after a job's scan");
            if (wholeRefresh) {
                tree->RefreshFolder(tree->Database().FolderAt(0));
            } else {
                tree->Database().RescanFolder(tree->Database().FolderAt(0));
                tree->RefreshDatabase(tree->Database().FolderAt(0), false);
            }
            EXPECT_EQ(selectedLabels(), QStringList({"Save 2", "Save 4"}));
            ASSERT_NE(tree->GetFocusItem(), nullptr);
            EXPECT_EQ(tree->GetFocusItem()->label, "Save 4");
        }
        fs::remove(SavesFolderPath() / "s2.sav");
        tree->RefreshFolder(tree->Database().FolderAt(0));
        EXPECT_EQ(selectedLabels(), QStringList({"Save 4"}));
        ASSERT_NE(tree->GetFocusItem(), nullptr);
        EXPECT_EQ(tree->GetFocusItem()->label, "Save 4");
    }
}
