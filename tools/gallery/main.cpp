// SPDX-License-Identifier: GPL-3.0-or-later
// torvelin-gallery: every skinned control with sample content, on one canvas, for looking at the
// art and for screenshots.
//   torvelin-gallery                      show the gallery
//   torvelin-gallery --screenshot FILE    render it into FILE (PNG) and quit; works offscreen
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTimer>
#include <cstdio>
#include <vector>

#include "controls/CHoverButton.h"
#include "controls/CMessageBox.h"
#include "controls/CSkinMenu.h"
#include "controls/CSkinProgress.h"
#include "controls/CSkinScrollBar.h"
#include "controls/CSkinTreeCtrl.h"
#include "controls/MessageBoxHandler.h"
#include "controls/SkinWindow.h"
#include "platform/MessageBox.h"

namespace {

// Builds one fixed-size canvas of sample dialogs, trees, message boxes, progress bars and a menu,
// then shows it or saves it as a picture. The sample functions return dialogs without a parent,
// and Embed turns them into children of the canvas; loose captions and pictures are created on it
// directly. Everything is placed before the canvas is shown, because showing it also shows
// children that were never shown themselves. With a screenshot file given, a timer grabs the
// canvas once the event loop runs and ends the program with the result.
constexpr QSize kCanvas(1280, 800);

// A tree with the browsers' look: their label indent and their item images.
class SampleTree : public CSkinTreeCtrl {
public:
    SampleTree(CSkinScrollBar* bar, unsigned background, int rootImage)
        : CSkinTreeCtrl(bar, background), rootImage(rootImage) {
        // labelX is inherited, so it can only be set here in the body, after the base constructor
        // has run.
        labelX = 45;
    }
    // Items to draw as folders, compared by pointer. The caller fills this after inserting them;
    // an item below the root that is not listed gets the image of a save.
    std::vector<CTreeItem*> folders;

protected:
    // Picks an index into the image strip: the root's own image at depth 0, 2 for a listed folder,
    // 4 for the rest. In the PC tree that gives 6 for the root, 2 for Saves and DATA, and 4 for
    // the games under them.
    int GetItemImage(CTreeItem* item) override {
        if (item->depth == 0)
            return rootImage;
        for (CTreeItem* f : folders) {
            if (f == item)
                return 2;
        }
        return 4;
    }

private:
    int rootImage;
};

// A made-up save icon: a rounded tile in one colour with a letter, as a game's icon would be.
QImage SampleIcon(QColor colour, QChar letter) {
    QImage image(32, 32, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so without this the area outside the rounded tile would
    // show garbage.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(colour);
    p.setPen(colour.darker(140));
    // The half-pixel offsets put the middle of the one-pixel outline on pixel centres, which keeps
    // its straight edges sharp under antialiasing.
    p.drawRoundedRect(QRectF(2.5, 2.5, 27, 27), 6, 6);
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(20);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 0, 32, 32), Qt::AlignCenter, QString(letter));
    return image;
}

CSkinScrollBar* NewScrollBar() {
    return new CSkinScrollBar(129, 140, 139, 138, 130, 137, 134, 136, 133, 135, 132);
}

// Turns a top-level dialog into a plain child of the canvas, which then owns and deletes it.
// Changing the parent and the flags hides a widget, so show has to come after both.
void Embed(QWidget* widget, QWidget* canvas, QPoint at) {
    widget->setParent(canvas);
    widget->setWindowFlags(Qt::Widget);
    widget->move(at);
    widget->show();
    // Changing the window flags drops the window's region; children keep it only when set again.
    widget->setMask(RoundedWindowRegion(widget->size()));
}

// The label is never shown explicitly, so a caption has to be added before the canvas is shown or
// it stays hidden.
void Caption(QWidget* canvas, QPoint at, const QString& text) {
    auto* label = new QLabel(text, canvas);
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(12);
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: #AEB7C8;"));
    label->move(at);
}

QLabel* Picture(QWidget* parent, QPoint at, const QPixmap& pixmap) {
    auto* label = new QLabel(parent);
    label->setPixmap(pixmap);
    // Sized in logical pixels: a 360x40 pixmap with a device pixel ratio of 2 takes up 180x20 on
    // the canvas.
    label->setGeometry(QRect(at, pixmap.deviceIndependentSize().toSize()));
    return label;
}

// The main window's layout, with both trees filled.
CSkinDialog* MainWindowSample(std::vector<CSkinProgress*>& bars) {
    auto* main = new CSkinDialog(148);
    Picture(main, {252, 0}, LoadSkinBitmap(206u));
    struct ButtonPlacement {
        const wchar_t* up;
        const wchar_t* hover;
        const wchar_t* down;
        QPoint at;
    };
    for (const ButtonPlacement& b : {ButtonPlacement{L"WEBU", L"WEBH", L"WEBD", {42, 17}},
                                     ButtonPlacement{L"EXITU", L"EXITH", L"EXITD", {526, 17}},
                                     ButtonPlacement{L"SLEEPU", L"SLEEPH", L"SLEEPD", {526, 51}}}) {
        auto* button = new CHoverButton(b.up, b.hover, b.down, main);
        button->LoadSkin();
        button->setGeometry(QRect(b.at, QSize(138, 34)));
    }
    auto* pcBar = new CSkinProgress(90, 147, 198, 197, main);
    auto* cardBar = new CSkinProgress(426, 147, 196, 199, main);
    pcBar->Place();
    cardBar->Place();
    pcBar->SetPercent(62);
    // Handed back so that main can animate the card's bar; the order, PC first and card second, is
    // what its bars[1] relies on.
    bars = {pcBar, cardBar};

    const ImageStrip normal{144, 16, 16, 8}, disabled{143, 16, 16, 8};
    // Tree and scroll bar refer to each other: the tree's constructor needs the bar, and the bar's
    // Create needs the tree, so the two are built in this order.
    auto* pcBarScroll = NewScrollBar();
    auto* pc = new SampleTree(pcBarScroll, 164, 6);
    pcBarScroll->Create(1008, main, pc, 323, 178);
    // main looks this tree up by the name "Local Tree" to give it the focus, so the two strings
    // have to stay the same.
    pc->Create(QStringLiteral("Local Tree"), QRect(30, 180, 287, 270), main, 1000);
    pc->SetImageLists(&normal, &disabled);
    CTreeItem* pcRoot = pc->InsertItem(QStringLiteral("PC Databases"), nullptr, false);
    pcRoot->expanded = 1;
    CTreeItem* saves =
        pc->InsertItem(QStringLiteral("Saves (/home/ann/.local/share/torvelin/Saves)"), pcRoot, false);
    CTreeItem* stick = pc->InsertItem(QStringLiteral("DATA (/media/ann/DATA)"), pcRoot, false);
    pc->folders = {saves, stick};
    saves->expanded = 1;
    stick->expanded = 1;
    for (const char* name : {"Harbour Tales - Chapter 3", "Kart Circuit Records", "Starfall Odyssey",
                             "Puzzle Garden (all levels)", "Skyline Racer", "Meadow Farm - Year 2"}) {
        pc->InsertItem(QString::fromLatin1(name), saves, false);
    }
    CTreeItem* picked = pc->InsertItem(QStringLiteral("Deep Sea Rescue"), stick, false);
    pc->InsertItem(QStringLiteral("Castle Builders"), stick, false);
    pc->InsertItem(QStringLiteral("Lantern Quest - New Game+"), stick, false);
    // The expanded flags above are set directly on the items, so the layout is worked out once the
    // tree is complete, before the selection is made.
    pc->RecalcLayout();
    pc->AddToSelection(picked);

    auto* cardScroll = NewScrollBar();
    auto* card = new SampleTree(cardScroll, 165, 5);
    cardScroll->Create(1007, main, card, 659, 178);
    card->Create(QStringLiteral("Online Tree"), QRect(366, 180, 287, 270), main, 1001);
    card->SetImageLists(&normal, &disabled);
    CTreeItem* cardRoot = card->InsertItem(QStringLiteral("Image Database"), nullptr, false);
    cardRoot->expanded = 1;
    std::vector<CTreeItem*> cardSaves;
    for (const char* name : {"Harbour Tales", "Kart Circuit", "Starfall Odyssey", "Puzzle Garden",
                             "Skyline Racer", "Meadow Farm", "Ice Peak Trials", "Robot Arena", "Tiny Planet",
                             "Rhythm Parade", "Swamp Patrol", "Comet Ball", "Bay Fishing", "Dune Riders",
                             "Night Market", "Polar Post", "Coral Cup", "Maple Run"}) {
        cardSaves.push_back(card->InsertItem(QString::fromLatin1(name), cardRoot, false));
    }
    card->RecalcLayout();
    // Saves with their own icons; the first blinks between two frames.
    const QColor colours[] = {QColor(214, 64, 69), QColor(46, 134, 222), QColor(39, 174, 96),
                              QColor(155, 89, 182)};
    // Uses the first four entries of cardSaves, so the name list must keep at least that many. The
    // letters come from the labels: H, K, S and P.
    for (int i = 0; i < 4; ++i) {
        const QChar letter = cardSaves[static_cast<std::size_t>(i)]->label.front();
        TreeItemIcon icon{{SampleIcon(colours[i], letter)}, {}};
        if (i == 0) {
            icon.frames.push_back(SampleIcon(colours[i].lighter(130), letter));
            // One duration per frame, so the two lists must stay equally long; icons with a single
            // frame leave ticks empty.
            icon.ticks = {30, 30};
        }
        card->SetItemIcon(cardSaves[static_cast<std::size_t>(i)], std::move(icon));
    }
    // Two neighbouring items are added to show a multiple selection.
    card->AddToSelection(cardSaves[2]);
    card->AddToSelection(cardSaves[3]);
    pc->Refresh();
    card->Refresh();
    return main;
}

// The box is only built here, not run as a question, so nothing waits for an answer; Embed puts it
// on the canvas.
CMessageBox* MessageSample(const wchar_t* text, unsigned kind) {
    return new CMessageBox(nullptr, text, kind);
}

QLineEdit* Edit(QWidget* parent, QRect rect, const QString& text) {
    auto* edit = new QLineEdit(text, parent);
    edit->setFrame(false);
    edit->setGeometry(rect);
    edit->setStyleSheet(QStringLiteral("background: white; color: rgb(33,33,53);"));
    return edit;
}

void DialogButtons(QWidget* dialog, int y) {
    // The null name means there is no hover picture for these buttons, unlike those of the main
    // window.
    auto* ok = new CHoverButton(L"BTNOKU", nullptr, L"BTNOKD", dialog);
    auto* cancel = new CHoverButton(L"BTNCANCELU", nullptr, L"BTNCANCELD", dialog);
    ok->LoadSkin();
    cancel->LoadSkin();
    ok->setGeometry(40, y, 100, 30);
    cancel->setGeometry(180, y, 100, 30);
}

CSkinDialog* SaveDescriptionSample() {
    auto* dialog = new CSkinDialog(221);
    Edit(dialog, QRect(15, 74, 270, 17), QStringLiteral("Chapter 3, harbour gate"));
    DialogButtons(dialog, 115);
    return dialog;
}

CSkinDialog* ConvertedDescriptionSample() {
    auto* dialog = new CSkinDialog(223);
    const char* texts[] = {"Harbour Tales", "Chapter 3", "Harbour Tales - Chapter 3", "harbour gate"};
    // One y for each entry of texts; the loop below walks both arrays together.
    const int ys[] = {75, 137, 198, 259};
    for (int i = 0; i < 4; ++i) Edit(dialog, QRect(15, ys[i], 290, 17), QString::fromLatin1(texts[i]));
    DialogButtons(dialog, 315);
    return dialog;
}

// The button states and the pieces that are hard to see in place.
void StatesColumn(QWidget* canvas, QPoint at) {
    Caption(canvas, at, QStringLiteral("Button: up, hover, pressed"));
    const char* states[] = {"EXITU", "EXITH", "EXITD"};
    for (int i = 0; i < 3; ++i) {
        Picture(canvas, at + QPoint(0, 22 + i * 40), LoadSkinBitmap(QString::fromLatin1(states[i])));
    }
    Caption(canvas, at + QPoint(0, 150), QStringLiteral("Dialog buttons: up, pressed"));
    const char* dialog[] = {"BTNOKU", "BTNOKD", "BTNNOU", "BTNNOD"};
    for (int i = 0; i < 4; ++i) {
        // A grid of two columns: i = 3 lands at x offset 100 and y offset 172 + 34 = 206.
        Picture(canvas, at + QPoint((i % 2) * 100, 172 + (i / 2) * 34),
                LoadSkinBitmap(QString::fromLatin1(dialog[i])));
    }
    Caption(canvas, at + QPoint(0, 250), QStringLiteral("Reader indicator: absent"));
    Picture(canvas, at + QPoint(0, 272), LoadSkinBitmap(205u));
    Caption(canvas, at + QPoint(0, 418), QStringLiteral("Tree images, normal and disabled"));
    for (int i = 0; i < 2; ++i) {
        QPixmap strip = LoadSkinBitmap(i == 0 ? 144u : 143u);
        // A 32-bit format lets setPixel take a colour value; in an indexed image it would expect a
        // palette index.
        QImage image = strip.toImage().convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                // The mask drops alpha, so pure red matches at any opacity and becomes opaque
                // white.
                if ((image.pixel(x, y) & 0xFFFFFF) == 0xFF0000)
                    image.setPixel(x, y, 0xFFFFFFFF);
            }
        }
        // Scaled in device pixels to stay sharp: at a ratio of 2 the bounds are 360x40, shown as
        // 180x20 once the ratio is set below. The aspect ratio is kept, so a strip may fill only
        // one of the two bounds.
        const QPixmap shown = QPixmap::fromImage(image).scaled(QSize(180, 20) * strip.devicePixelRatio(),
                                                               Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QPixmap logical = shown;
        logical.setDevicePixelRatio(strip.devicePixelRatio());
        Picture(canvas, at + QPoint(0, 440 + i * 26), logical);
    }
    Caption(canvas, at + QPoint(0, 500), QStringLiteral("Progress: empty, busy"));
    auto* idle = new CSkinProgress(at.x(), at.y() + 522, 196, 199, canvas);
    idle->Place();
    auto* busy = new CSkinProgress(at.x(), at.y() + 546, 198, 197, canvas);
    busy->Place();
    busy->StartAnimation();
}

class Canvas : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // Runs from corner to corner of the current size, lighter at the top left.
        QLinearGradient g(0, 0, width(), height());
        g.setColorAt(0, QColor(38, 43, 54));
        g.setColorAt(1, QColor(26, 29, 37));
        p.fillRect(rect(), g);
    }
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QString screenshot;
    // Stops one short of the end because the option needs a value: a trailing --screenshot without
    // a file is ignored and the gallery simply opens. If the option is repeated, the last file
    // wins.
    for (int i = 1; i + 1 < argc; ++i) {
        if (QString::fromLocal8Bit(argv[i]) == QStringLiteral("--screenshot"))
            screenshot = QString::fromLocal8Bit(argv[i + 1]);
    }
    // A question asked from the gallery shows the skinned box like the program's do.
    InstallSkinnedMessageBox();

    // Declared after app, so the canvas and the children it owns are destroyed while the
    // application object still exists.
    Canvas canvas;
    canvas.setWindowTitle(QStringLiteral("Torvelin gallery"));
    canvas.setFixedSize(kCanvas);

    std::vector<CSkinProgress*> bars;
    Caption(&canvas, {16, 16}, QStringLiteral("Main window"));
    Embed(MainWindowSample(bars), &canvas, {16, 38});
    // Only valid after MainWindowSample has filled bars. The PC bar keeps its fixed 62 percent.
    bars[1]->StartAnimation();

    Caption(&canvas, {16, 552}, QStringLiteral("Message box: OK / Cancel"));
    Embed(MessageSample(L"An error occured copying the file.", MB_OKCANCEL), &canvas, {16, 574});
    Caption(&canvas, {348, 552}, QStringLiteral("Message box: Yes / No, No highlighted"));
    Embed(MessageSample(
              L"This will format the drive and erase all of its contents! \n Do you want to continue?",
              MB_YESNO | MB_DEFBUTTON2),
          &canvas, {348, 574});

    Caption(&canvas, {730, 16}, QStringLiteral("Description, converted save"));
    Embed(ConvertedDescriptionSample(), &canvas, {730, 38});
    Caption(&canvas, {730, 416}, QStringLiteral("Description"));
    Embed(SaveDescriptionSample(), &canvas, {730, 438});
    Caption(&canvas, {730, 620}, QStringLiteral("Message box: OK"));
    Embed(MessageSample(L"Game Cube Torvelin for PC Version 1.1 Pro", MB_OK), &canvas, {730, 642});

    StatesColumn(&canvas, {1062, 16});
    Caption(&canvas, {1062, 590}, QStringLiteral("Context menu"));
    auto* menu = new CSkinMenu;
    QAction* refresh = menu->addAction(QStringLiteral("&Refresh"));
    menu->addAction(QStringLiteral("Open in file manager"));
    menu->addSeparator();
    menu->addAction(QStringLiteral("&Format Drive"))->setEnabled(false);
    // A menu is normally a popup window; the new parent and the plain widget flag make it part of
    // the canvas, so that grab includes it.
    menu->setParent(&canvas);
    menu->setWindowFlags(Qt::Widget);
    menu->move(1062, 612);
    menu->show();
    menu->setActiveAction(refresh);
    canvas.show();
    canvas.activateWindow();
    // The PC tree has the focus (filled selection), the card tree not (dotted outline).
    if (auto* pc = canvas.findChild<CSkinTreeCtrl*>(QStringLiteral("Local Tree")))
        pc->setFocus();

    if (!screenshot.isEmpty()) {
        // Long enough for the busy bars to show a step of their animation.
        QTimer::singleShot(400, &canvas, [&] {
            const bool ok = canvas.grab().save(screenshot, "PNG");
            if (!ok)
                std::fprintf(stderr, "cannot write %s\n", qPrintable(screenshot));
            // This becomes the return value of app.exec and so the exit code: 0 when the picture
            // was written, 1 when it was not.
            app.exit(ok ? 0 : 1);
        });
    }
    return app.exec();
}
