// SPDX-License-Identifier: GPL-3.0-or-later
// Under a real window manager (openbox on Xvfb, see run_under_wm.sh): a right click on a tree row
// of a skinned window opens the menu at the pointer, on the first click after the window manager
// placed the window and again after the window was moved. The pointer is moved and clicked
// through the X server (xdotool), at positions the X server computes, so that a window position
// Qt got wrong shows as a menu away from the pointer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QWindow>

#include "controls/CSkinMenu.h"
#include "controls/CSkinScrollBar.h"
#include "controls/CSkinTreeCtrl.h"
#include "controls/SkinWindow.h"

namespace {

QString Xdotool(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    p.waitForFinished(10000);
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

// Where the X server has the window, whatever Qt believes.
QPoint ServerPosition(const QWidget& window) {
    const QString out = Xdotool({QStringLiteral("getwindowgeometry"), QString::number(window.winId())});
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("Position: (-?\\d+),(-?\\d+)")).match(out);
    return m.hasMatch() ? QPoint(m.captured(1).toInt(), m.captured(2).toInt()) : QPoint(-1, -1);
}

class MenuTree : public CSkinTreeCtrl {
public:
    explicit MenuTree(CSkinScrollBar* bar) : CSkinTreeCtrl(bar, 165) {}
    void OnContextMenu(QPoint point) override {
        clicked = point;
        menu.clear();
        menu.addAction(QStringLiteral("Delete"));
        menu.popup(ContextMenuPosition(point));
    }
    CSkinMenu menu;
    QPoint clicked{-1, -1};
};

class ContextMenuUnderWm : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<CSkinDialog>(148);
        bar = new CSkinScrollBar(129, 140, 139, 138, 130, 137, 134, 136, 133, 135, 132);
        tree = new MenuTree(bar);
        tree->Create(QStringLiteral("Online Tree"), QRect(366, 180, 287, 270), window.get(), 1001);
        bar->Create(1007, window.get(), tree, 659, 178);
        for (const char* label : {"Harbour Tales", "Kart Circuit", "Starfall Odyssey"})
            tree->InsertItem(QString::fromLatin1(label), nullptr, true);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // The window manager has placed the window once the X server shows it where Qt has it
        // mapped; a wrong belief shows below as a menu away from the pointer.
        ASSERT_TRUE(QTest::qWaitFor([&] { return ServerPosition(*window) != QPoint(-1, -1); }, 5000));
    }
    void TearDown() override {
        tree->menu.close();
        window.reset();
    }

    // Right-clicks the second row through the X server and checks the menu opens at the pointer.
    void RightClickOpensTheMenuAtThePointer() {
        QRect row;
        tree->GetRowRect(tree->GetDisplayedRows().at(1), &row);
        const QPoint local = row.topLeft() + QPoint(60, 8);
        const QPoint pointer = ServerPosition(*window) + tree->mapTo(window.get(), local);
        tree->clicked = QPoint(-1, -1);
        Xdotool({QStringLiteral("mousemove"), QString::number(pointer.x()), QString::number(pointer.y()),
                 QStringLiteral("click"), QStringLiteral("3")});
        ASSERT_TRUE(QTest::qWaitFor([&] { return tree->menu.isVisible(); }, 5000));
        EXPECT_EQ(tree->clicked, local);
        EXPECT_LE((tree->menu.geometry().topLeft() - pointer).manhattanLength(), 2)
            << "menu at " << tree->menu.x() << "," << tree->menu.y() << ", pointer at " << pointer.x() << ","
            << pointer.y();
        tree->menu.close();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !tree->menu.isVisible(); }, 2000));
    }

    std::unique_ptr<CSkinDialog> window;
    CSkinScrollBar* bar = nullptr;
    MenuTree* tree = nullptr;
};

TEST_F(ContextMenuUnderWm, OpensAtThePointerFromTheFirstClickAndAfterAMove) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    RightClickOpensTheMenuAtThePointer();
    // Moved by the window manager, not by Qt.
    Xdotool({QStringLiteral("windowmove"), QString::number(window->winId()), QStringLiteral("150"),
             QStringLiteral("90")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return ServerPosition(*window) == QPoint(150, 90); }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->mapToGlobal(QPoint(0, 0)) == QPoint(150, 90); }, 3000));
    RightClickOpensTheMenuAtThePointer();
}

// A dialog opened over a window the window manager placed is centred on that window as the X
// server has it, not on where Qt would believe an unplaced frameless window sits (0,0).
TEST(DialogUnderWm, OpensCentredOnItsWindowFromTheFirstTime) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    CSkinDialog window(148);
    window.PlaceOnScreen();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ServerPosition(window) != QPoint(-1, -1); }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.mapToGlobal(QPoint(0, 0)) == ServerPosition(window); }, 3000))
        << "Qt has the window at " << window.x() << "," << window.y();

    CSkinDialog box(148, &window);
    box.resize(window.width() / 2, window.height() / 2);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ServerPosition(box) != QPoint(-1, -1); }, 5000));
    const QPoint windowCentre = ServerPosition(window) + QPoint(window.width() / 2, window.height() / 2);
    const QPoint boxCentre = ServerPosition(box) + QPoint(box.width() / 2, box.height() / 2);
    EXPECT_LE((boxCentre - windowCentre).manhattanLength(), 60)
        << "box centred at " << boxCentre.x() << "," << boxCentre.y() << ", window centre at " << windowCentre.x()
        << "," << windowCentre.y();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
