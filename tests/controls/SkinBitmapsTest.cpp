// SPDX-License-Identifier: GPL-3.0-or-later
// Every bitmap the program loads exists in the resources at the size its window lays out for,
// with a 2x twin of exactly double the size.
#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <cstdlib>

#include "controls/SkinWindow.h"
#include "res/Resources.h"
#include "res/StringTable.h"

namespace {
// Tests the shipped art itself instead of drawing code. Tables of names and sizes drive the
// checks: BitmapResourcePath opens the raw image for its pixels, while LoadSkinBitmap shows the
// size and density a window would be given. Later tests look at single pixels, for the red key of
// the image strips and for control corners that must match the main background, then at icons and
// strings. The tests share only constant data, so they can run in any order, and resized art needs
// its table entry changed too.
struct Expected {
    const char* name;
    // Pixels of the normal image, which are also the logical size; the twin's size is derived, so
    // 701 x 495 asks for 1402 x 990.
    int w, h;
};

// A bitmap missing from this table gets no size or twin check, so new art needs an entry here.
const Expected kBitmaps[] = {
    {"148", 701, 495},       {"164", 287, 270},       {"165", 287, 270},    {"185", 316, 158},
    {"221", 320, 160},       {"223", 320, 360},       {"205", 196, 131},    {"206", 196, 131},
    {"143", 144, 16},        {"144", 144, 16},        {"196", 213, 16},     {"197", 213, 16},
    {"198", 213, 16},        {"199", 213, 16},        {"129", 23, 24},      {"140", 23, 24},
    {"139", 23, 27},         {"138", 23, 27},         {"130", 20, 226},     {"137", 24, 10},
    {"134", 24, 10},         {"136", 24, 10},         {"133", 24, 10},      {"135", 24, 10},
    {"132", 24, 10},         {"EXITU", 138, 34},      {"EXITH", 138, 34},   {"EXITD", 138, 34},
    {"SLEEPU", 138, 34},     {"SLEEPH", 138, 34},     {"SLEEPD", 138, 34},  {"WEBU", 138, 34},
    {"WEBH", 138, 34},       {"WEBD", 138, 34},       {"BTNOKU", 100, 30},  {"BTNOKD", 100, 30},
    {"BTNCANCELU", 100, 30}, {"BTNCANCELD", 100, 30}, {"BTNYESU", 100, 30}, {"BTNYESD", 100, 30},
    {"BTNNOU", 100, 30},     {"BTNNOD", 100, 30},
};
// Gradients may round a shade apart where a bitmap is drawn at an offset.
bool Near(QRgb a, QRgb b) {
    // The limit holds for each channel by itself: 100 against 102 passes, but 100 against 103 in
    // one channel fails. Alpha is not compared.
    return std::abs(qRed(a) - qRed(b)) <= 2 && std::abs(qGreen(a) - qGreen(b)) <= 2 &&
           std::abs(qBlue(a) - qBlue(b)) <= 2;
}
}  // namespace

TEST(SkinBitmaps, EveryBitmapHasItsSizeAndA2xTwin) {
    for (const Expected& e : kBitmaps) {
        SCOPED_TRACE(e.name);
        const QImage normal(BitmapResourcePath(QString::fromLatin1(e.name)));
        const QImage dense(BitmapResourcePath(QString::fromLatin1(e.name), true));
        // A file that is missing or cannot be decoded gives a null image. ASSERT then ends the
        // whole test, so names further down the table stay unchecked until this one loads; a wrong
        // size only fails its own entry.
        ASSERT_FALSE(normal.isNull());
        ASSERT_FALSE(dense.isNull());
        EXPECT_EQ(normal.size(), QSize(e.w, e.h));
        EXPECT_EQ(dense.size(), QSize(2 * e.w, 2 * e.h));
        // Loaded for the screen, the bitmap always has its logical size.
        EXPECT_EQ(LoadSkinBitmap(QString::fromLatin1(e.name)).deviceIndependentSize().toSize(),
                  QSize(e.w, e.h));
    }
}

TEST(SkinBitmaps, HighDensityScreensGetThe2xArtAtTheSameLogicalSize) {
    for (qreal ratio : {1.0, 1.25, 1.5, 2.0, 3.0}) {
        const QPixmap pixmap = LoadSkinBitmap(QStringLiteral("148"), ratio);
        // The switch lies above 1.25, so 1.25 still gets the normal art and 1.5 the dense one. At
        // 3.0 the pixmap is still 1402 pixels wide and 701 logical, so its own pixel ratio is 2,
        // not the screen's 3.
        const bool dense = ratio > 1.25;
        EXPECT_EQ(pixmap.size(), dense ? QSize(1402, 990) : QSize(701, 495)) << ratio;
        EXPECT_EQ(pixmap.deviceIndependentSize().toSize(), QSize(701, 495)) << ratio;
    }
    EXPECT_TRUE(LoadSkinBitmap(QStringLiteral("NOSUCHU"), 1.0).isNull());
}

TEST(SkinBitmaps, ImageStripsKeepPureRedForTransparency) {
    for (const char* name : {"143", "144"}) {
        const QImage strip(BitmapResourcePath(QString::fromLatin1(name)));
        ASSERT_FALSE(strip.isNull());
        // Each 16 x 16 image is keyed on pure red: its corner is transparent, and no pixel is a
        // near-red that would show as a fringe.
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(strip.pixel(i * 16, 0), qRgb(255, 0, 0)) << name << " image " << i;
        for (int yy = 0; yy < strip.height(); ++yy) {
            for (int xx = 0; xx < strip.width(); ++xx) {
                const QColor c = strip.pixelColor(xx, yy);
                // Pure red passes through this test as well and then compares equal; a shade such
                // as (240, 20, 20) gets in and fails, while (200, 0, 0) is not counted as red.
                const bool nearRed = c.red() > 200 && c.green() < 60 && c.blue() < 60;
                if (nearRed) {
                    EXPECT_EQ(c.rgb(), qRgb(255, 0, 0)) << name << " at " << xx << "," << yy;
                }
            }
        }
    }
}

TEST(SkinBitmaps, ControlsOnTheMainWindowBlendWithItsBackground) {
    // The corners of each control's bitmap show the main window's background at its position,
    // at both scales.
    struct Placed {
        const char* name;
        // Top left corner in the main window, in normal-size pixels.
        int x, y;
    };
    const Placed placed[] = {
        {"WEBU", 42, 17},   {"WEBH", 42, 17},    {"WEBD", 42, 17},    {"EXITU", 526, 17},  {"EXITH", 526, 17},
        {"EXITD", 526, 17}, {"SLEEPU", 526, 51}, {"SLEEPH", 526, 51}, {"SLEEPD", 526, 51}, {"197", 90, 147},
        {"198", 90, 147},   {"196", 426, 147},   {"199", 426, 147},   {"205", 252, 0},     {"206", 252, 0}};
    for (bool dense : {false, true}) {
        const int s = dense ? 2 : 1;
        const QImage main(BitmapResourcePath(QStringLiteral("148"), dense));
        for (const Placed& p : placed) {
            SCOPED_TRACE(p.name);
            const QImage control(BitmapResourcePath(QString::fromLatin1(p.name), dense));
            ASSERT_FALSE(control.isNull());
            // Table positions scale with the art: 42, 17 becomes 84, 34 in the dense background.
            const QPoint at(p.x * s, p.y * s);
            for (QPoint corner : {QPoint(0, 0), QPoint(control.width() - 1, control.height() - 1)}) {
                // For WEBU at normal size the far corner is (137, 33), compared with the
                // background at (179, 50).
                EXPECT_TRUE(Near(control.pixel(corner), main.pixel(at + corner)))
                    << dense << " " << corner.x() << "," << corner.y();
            }
        }
    }
}

TEST(SkinBitmaps, IconsExist) {
    // The icon must offer several sizes; the loop below only proves that each file decodes to an
    // image.
    EXPECT_GE(LoadAppIcon(195).availableSizes().size(), 5);
    for (unsigned id : {159u, 195u}) {
        EXPECT_FALSE(QImage(IconResourcePath(id)).isNull()) << id;
    }
}

TEST(StringTable, KnownIdsAndMissingOnes) {
    EXPECT_EQ(LoadResString(106), L"Could not open file.");
    EXPECT_EQ(LoadResString(108),
              L"This will format the drive and erase all of its contents! \n Do you want to continue?");
    // An id without a string gives an empty text, not an error. 159 is an icon id above, so an id
    // used for one kind of resource need not exist for another.
    EXPECT_TRUE(LoadResString(159).empty());
    EXPECT_TRUE(LoadResString(160).empty());
}
