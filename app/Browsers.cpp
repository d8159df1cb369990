// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Browsers.h"

#include <QLabel>

#include "app/CCardTree.h"
#include "app/CPcTree.h"
#include "controls/CSkinScrollBar.h"

namespace {
// Builds both trees with their scrollbars, places them in the main window and returns them through
// the two browser interfaces. Each bar is made before its tree, whose constructor takes it, and is
// created with that tree before the tree's own Create runs. The trees then get the same image
// strips and become drop targets, and the card tree alone receives a label for its free space and
// its tip colours.
CSkinScrollBar* NewTreeScrollBar() {
    return new CSkinScrollBar(129, 140, 139, 138, 130, 137, 134, 136, 133, 135, 132);
}
}  // namespace

Browsers CreateBrowsers(QWidget* mainWindow) {
    return CreateBrowsersWithVolumes(mainWindow, VolumeSettings{});
}

Browsers CreateBrowsersWithVolumes(QWidget* mainWindow, const VolumeSettings& volumes) {
    const ImageStrip normal{144, 16, 16, 8};
    const ImageStrip disabled{143, 16, 16, 8};

    CSkinScrollBar* pcBar = NewTreeScrollBar();
    CSkinScrollBar* cardBar = NewTreeScrollBar();
    auto* card = new CCardTree(cardBar);
    auto* pc = new CPcTree(pcBar, volumes);
    pcBar->Create(1008, mainWindow, pc, 323, 178);
    cardBar->Create(1007, mainWindow, card, 659, 178);
    card->Create(QStringLiteral("Online Tree"), QRect(366, 180, 369, 160), mainWindow, 1001);
    pc->Create(QStringLiteral("Local Tree"), QRect(30, 180, 405, 160), mainWindow, 1000);
    // The casts give the list one element type, which two different tree classes would not.
    for (CSkinTreeCtrl* tree : {static_cast<CSkinTreeCtrl*>(card), static_cast<CSkinTreeCtrl*>(pc)})
        tree->SetImageLists(&normal, &disabled);
    pc->RegisterDropTarget();
    card->RegisterDropTarget();
    // The card's free space, under the card tree's title.
    auto* space = new QLabel(mainWindow);
    space->setObjectName(QStringLiteral("cardSpace"));
    // Ends at x 653 and y 174, short of the card scrollbar at 659 and the tree's top at 180.
    space->setGeometry(366, 161, 287, 13);
    space->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    space->setStyleSheet(
        QStringLiteral("color: rgb(70, 70, 110); background: transparent; font-size: 7pt;"));
    card->SetSpaceLabel(space);
    card->SetTipTextColor(121, 22, 167);
    card->SetTipBkColor(255, 255, 255);
    return {card, pc};
}
