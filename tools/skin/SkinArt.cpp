// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/skin/SkinArt.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>

namespace {

// ---- Palette -----------------------------------------------------------------------------

const QColor kInk(33, 33, 53);
// Blue stands for the PC side and purple for the card side: SectionTitle, ProgressTrack and the
// image strip all pick between kAccent and kPurple this way.
const QColor kAccent(14, 74, 165);
const QColor kAccentBright(47, 111, 214);
const QColor kAccentDeep(9, 54, 124);
const QColor kPurple(121, 22, 167);
const QColor kPurpleBright(156, 70, 212);
const QColor kNavyTop(19, 29, 52);
const QColor kNavyBottom(30, 47, 84);
const QColor kBodyTop(240, 243, 248);
const QColor kBodyBottom(228, 233, 241);
const QColor kPanelBorder(208, 215, 226);
const QColor kMuted(104, 112, 131);
// DialogFoot paints the footer with this colour and DialogButton fills its bitmap corners with it,
// so a button blends into the footer only while both use the same constant.
const QColor kFooter(243, 245, 249);
const QColor kFooterLine(223, 228, 236);
const QColor kFieldBorder(190, 199, 213);
// ScrollTrack and ThumbPiece both draw the groove with this colour, so the groove runs on unbroken
// beside the thumb.
const QColor kGroove(231, 235, 241);
const QColor kThumb(170, 180, 197);
const QColor kGlyph(94, 104, 128);
const QColor kGreen(38, 178, 104);

// Bitmap 148 is listed with this size, and every control that repaints the window behind itself
// depends on it too. The header band takes rows 0 to 111 and the body starts at row 112.
constexpr int kMainW = 701, kMainH = 495, kHeaderH = 112;

// The colour is taken by value, so a palette constant passed in keeps its own alpha.
QColor WithAlpha(QColor c, int alpha) {
    c.setAlpha(alpha);
    return c;
}

// Sizes are in pixels rather than points, so the text does not grow with the device's DPI. The
// cast drops the fraction: 12.5 gives 12 and 11.5 gives 11, so Font(12.5) and Font(12) are the
// same size.
QFont Font(qreal px, QFont::Weight weight = QFont::Normal) {
    QFont f(QStringLiteral("Liberation Sans"));
    f.setPixelSize(static_cast<int>(px));
    f.setWeight(weight);
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

QPainterPath Rounded(const QRectF& r, qreal radius) {
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    return path;
}

// Text whose left end of the baseline is at (x, y).
void Text(QPainter& p, qreal x, qreal y, const QString& text, const QFont& font, const QColor& color) {
    // The font and pen stay set on the painter afterwards, so code that strokes or fills a shape
    // after a text call has to set its own pen first.
    p.setFont(font);
    p.setPen(color);
    p.drawText(QPointF(x, y), text);
}

// Measures the advance, meaning how far the pen moves, and not the inked bounds. The centring and
// right-aligning helpers rely on the same font being passed for measuring and for drawing.
qreal TextWidth(const QString& text, const QFont& font) {
    return QFontMetricsF(font).horizontalAdvance(text);
}

// Only the horizontal position is centred; y is still the baseline, as in Text.
void TextCentred(QPainter& p, qreal cx, qreal y, const QString& text, const QFont& font,
                 const QColor& color) {
    Text(p, cx - TextWidth(text, font) / 2, y, text, font, color);
}

void TextRight(QPainter& p, qreal right, qreal y, const QString& text, const QFont& font,
               const QColor& color) {
    Text(p, right - TextWidth(text, font), y, text, font, color);
}

// A soft shadow under a rounded shape, built from a few widening translucent outlines.
void SoftShadow(QPainter& p, const QRectF& r, qreal radius, int strength = 14, qreal dy = 2) {
    // Layers go from the widest to the narrowest, and their alpha is strength / i in whole
    // numbers: 14 gives 3, 4, 7 and 14. They overlap, so the shadow is darkest next to the shape
    // and fades outwards. The inside is filled as well, so the caller must paint an opaque shape
    // on top afterwards.
    p.setPen(Qt::NoPen);
    for (int i = 4; i >= 1; --i) {
        p.setBrush(QColor(16, 24, 44, strength / i));
        p.drawPath(Rounded(r.adjusted(-i, -i + dy, i, i + dy), radius + i));
    }
}

// The outline of every skinned window, following the 8 x 8 rounded window region.
void WindowFrame(QPainter& p, const QSize& size, const QColor& color) {
    // The half-pixel offset puts the 1-pixel pen on pixel centres, which keeps the straight edges
    // sharp. An 8 x 8 corner has a radius of 4, and taking off half the pen leaves 3.5 for the
    // middle of the stroke.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(color, 1));
    p.drawPath(Rounded(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), 3.5));
}

// Both ends are in the painter's current coordinates, not relative to the shape being filled.
// Beyond them the end colours simply continue.
QLinearGradient Vertical(qreal top, qreal bottom, const QColor& a, const QColor& b) {
    QLinearGradient g(0, top, 0, bottom);
    g.setColorAt(0, a);
    g.setColorAt(1, b);
    return g;
}

// ---- Glyphs ------------------------------------------------------------------------------

void Chevron(QPainter& p, const QRectF& r, int direction, const QColor& color, qreal width) {
    // direction: 0 down, 1 right, 2 up
    const QPointF c = r.center();
    // The arrow is 3.2 s long and 1.6 s deep around the centre. In a 16-pixel cell s is 3.52, so a
    // down chevron is about 11.3 wide and 5.6 high before the pen width is added.
    const qreal s = r.width() * 0.22;
    QPainterPath path;
    if (direction == 0) {
        path.moveTo(c.x() - s * 1.6, c.y() - s * 0.8);
        path.lineTo(c.x(), c.y() + s * 0.8);
        path.lineTo(c.x() + s * 1.6, c.y() - s * 0.8);
    } else if (direction == 1) {
        path.moveTo(c.x() - s * 0.8, c.y() - s * 1.6);
        path.lineTo(c.x() + s * 0.8, c.y());
        path.lineTo(c.x() - s * 0.8, c.y() + s * 1.6);
    } else {
        path.moveTo(c.x() - s * 1.6, c.y() + s * 0.8);
        path.lineTo(c.x(), c.y() - s * 0.8);
        path.lineTo(c.x() + s * 1.6, c.y() + s * 0.8);
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path);
}

// A memory card: a tall body with one cut corner and a label.
QPainterPath CardBody(const QRectF& r) {
    // The cut and the corner radius both come from the width, so the cut stays at 45 degrees
    // whatever the height. The outline runs clockwise from the top left; three corners are rounded
    // with curves and the top right one is the straight cut.
    const qreal cut = r.width() * 0.28;
    const qreal rad = r.width() * 0.1;
    QPainterPath body;
    body.moveTo(r.left() + rad, r.top());
    body.lineTo(r.right() - cut, r.top());
    body.lineTo(r.right(), r.top() + cut);
    body.lineTo(r.right(), r.bottom() - rad);
    body.quadTo(r.right(), r.bottom(), r.right() - rad, r.bottom());
    body.lineTo(r.left() + rad, r.bottom());
    body.quadTo(r.left(), r.bottom(), r.left(), r.bottom() - rad);
    body.lineTo(r.left(), r.top() + rad);
    body.quadTo(r.left(), r.top(), r.left() + rad, r.top());
    body.closeSubpath();
    return body;
}

void CardGlyph(QPainter& p, const QRectF& cell, const QColor& color, const QColor& label = Qt::white) {
    // The body takes the middle 60% of the cell's width and 88% of its height, so a 16 x 16 cell
    // holds a card of 9.6 x 14.08. Callers that need a card of an exact size have to enlarge the
    // cell to make up for this.
    const QRectF r(cell.left() + cell.width() * 0.2, cell.top() + cell.height() * 0.06, cell.width() * 0.6,
                   cell.height() * 0.88);
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, color.lighter(125));
    g.setColorAt(1, color);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawPath(CardBody(r));
    // Label area and grip ridges.
    p.setBrush(label);
    // The label ends at 66% of the card's width, short of the cut corner, which starts at 72%.
    const QRectF lab(r.left() + r.width() * 0.16, r.top() + r.height() * 0.16, r.width() * 0.5,
                     r.height() * 0.34);
    p.drawRoundedRect(lab, r.width() * 0.06, r.width() * 0.06);
    p.setBrush(WithAlpha(label, 150));
    for (int i = 0; i < 3; ++i) {
        const qreal y = r.top() + r.height() * (0.66 + i * 0.1);
        // The lower limit of 0.6 keeps the ridges visible on tiny cards. At 16 pixels the height
        // is 14.08 * 0.045, about 0.63, so the limit takes over only in cells smaller than that.
        p.drawRect(
            QRectF(r.left() + r.width() * 0.18, y, r.width() * 0.64, std::max(0.6, r.height() * 0.045)));
    }
}

void MonitorGlyph(QPainter& p, const QRectF& cell, const QColor& color) {
    const qreal w = cell.width(), h = cell.height();
    const QRectF screen(cell.left() + w * 0.04, cell.top() + h * 0.12, w * 0.92, h * 0.62);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRoundedRect(screen, w * 0.1, w * 0.1);
    // The glass is translucent white over the body colour, so it picks up the tint of whatever
    // colour the caller passes.
    QLinearGradient glass(screen.topLeft(), screen.bottomRight());
    glass.setColorAt(0, WithAlpha(Qt::white, 120));
    glass.setColorAt(1, WithAlpha(Qt::white, 40));
    p.setBrush(glass);
    p.drawRoundedRect(screen.adjusted(w * 0.09, w * 0.09, -w * 0.09, -w * 0.09), w * 0.04, w * 0.04);
    p.setBrush(color);
    // The stand reaches from 74% to 86% of the cell's height and the foot starts at 84%, so the
    // two overlap and no gap shows between them.
    p.drawRect(QRectF(cell.left() + w * 0.42, screen.bottom(), w * 0.16, h * 0.12));
    p.drawRoundedRect(QRectF(cell.left() + w * 0.22, screen.bottom() + h * 0.1, w * 0.56, h * 0.1), h * 0.04,
                      h * 0.04);
}

// Painted from back to front: the darker back with its tab, a sheet of paper, then the front
// panel. Each layer covers part of the one before, so the order matters.
void FolderGlyph(QPainter& p, const QRectF& cell, const QColor& color, bool open) {
    const qreal w = cell.width(), h = cell.height();
    const qreal l = cell.left(), t = cell.top();
    p.setPen(Qt::NoPen);
    QPainterPath back;
    back.moveTo(l + w * 0.06, t + h * 0.22);
    back.lineTo(l + w * 0.38, t + h * 0.22);
    back.lineTo(l + w * 0.47, t + h * 0.32);
    back.lineTo(l + w * 0.94, t + h * 0.32);
    back.lineTo(l + w * 0.94, t + h * 0.84);
    back.lineTo(l + w * 0.06, t + h * 0.84);
    back.closeSubpath();
    p.setBrush(color.darker(125));
    p.drawPath(back);
    p.setBrush(WithAlpha(Qt::white, 230));
    p.drawRect(QRectF(l + w * 0.16, t + h * 0.38, w * 0.68, h * 0.3));
    QPainterPath front;
    // The open front is a slanted panel that reaches the cell's right edge, while the closed one
    // is an upright rounded panel as wide as the back.
    if (open) {
        front.moveTo(l + w * 0.16, t + h * 0.46);
        front.lineTo(l + w * 1.0, t + h * 0.46);
        front.lineTo(l + w * 0.86, t + h * 0.84);
        front.lineTo(l + w * 0.02, t + h * 0.84);
    } else {
        front.addRoundedRect(QRectF(l + w * 0.06, t + h * 0.42, w * 0.88, h * 0.42), w * 0.06, w * 0.06);
    }
    front.closeSubpath();
    QLinearGradient g(0, t + h * 0.42, 0, t + h * 0.84);
    g.setColorAt(0, color.lighter(112));
    g.setColorAt(1, color);
    p.setBrush(g);
    p.drawPath(front);
}

QPainterPath PageOutline(const QRectF& cell) {
    const qreal w = cell.width(), h = cell.height();
    const QRectF r(cell.left() + w * 0.19, cell.top() + h * 0.06, w * 0.62, h * 0.88);
    // The fold is measured from the width and used in both directions, which makes the cut corner
    // a 45-degree line even though the page is taller than it is wide.
    const qreal fold = w * 0.22;
    QPainterPath page;
    page.moveTo(r.left(), r.top());
    page.lineTo(r.right() - fold, r.top());
    page.lineTo(r.right(), r.top() + fold);
    page.lineTo(r.right(), r.bottom());
    page.lineTo(r.left(), r.bottom());
    page.closeSubpath();
    return page;
}

// A save: a page with a coloured data block.
void SaveGlyph(QPainter& p, const QRectF& cell) {
    const qreal w = cell.width(), h = cell.height();
    // The pen grows with the cell but never drops below one pixel: a 16-pixel cell gives 1 and a
    // 32-pixel cell gives 2. Shrinking the cell by half the pen below roughly makes up for the
    // half of the stroke that falls outside the path.
    const qreal pen = std::max(1.0, w / 16.0);
    p.setPen(QPen(QColor(128, 139, 160), pen, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(Qt::white);
    p.drawPath(PageOutline(cell.adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2)));
    // The gradient spans the whole cell, not just the block, so the block shows the middle of the
    // blend and neither end colour in full.
    QLinearGradient g(cell.topLeft(), cell.bottomRight());
    g.setColorAt(0, kAccentBright);
    g.setColorAt(1, kPurple);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(QRectF(cell.left() + w * 0.31, cell.top() + h * 0.42, w * 0.38, h * 0.38), w * 0.06,
                      w * 0.06);
    p.setBrush(WithAlpha(Qt::white, 210));
    p.drawRect(QRectF(cell.left() + w * 0.4, cell.top() + h * 0.5, w * 0.2, h * 0.06));
}

void UnknownGlyph(QPainter& p, const QRectF& cell) {
    const qreal w = cell.width();
    const qreal pen = std::max(1.0, w / 16.0);
    QPen dashed(QColor(140, 148, 166), pen, Qt::DashLine, Qt::FlatCap, Qt::MiterJoin);
    // Dash lengths count in pen widths, not pixels, so the dashes keep their proportions as the
    // pen gets thicker.
    dashed.setDashPattern({1.5, 1.5});
    p.setPen(dashed);
    p.setBrush(QColor(250, 251, 253));
    p.drawPath(PageOutline(cell.adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2)));
    // For a 16-pixel cell this asks for 9.92, which Font cuts to 9 pixels.
    QFont f = Font(w * 0.62, QFont::Bold);
    p.setFont(f);
    p.setPen(QColor(120, 128, 148));
    // Moving only the top edge down by w * 0.1 lowers the centre by half of that, about 0.8 pixels
    // in a 16-pixel cell.
    p.drawText(cell.adjusted(0, w * 0.1, 0, 0), Qt::AlignCenter, QStringLiteral("?"));
}

void DriveGlyph(QPainter& p, const QRectF& cell, const QColor& color) {
    const qreal w = cell.width(), h = cell.height();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(176, 184, 198));
    p.drawRect(QRectF(cell.left() + w * 0.34, cell.top() + h * 0.06, w * 0.32, h * 0.22));
    p.setBrush(color);
    // The body starts at 26% of the height while the plug runs down to 28%, so the body covers the
    // plug's lower edge and the two look joined.
    p.drawRoundedRect(QRectF(cell.left() + w * 0.25, cell.top() + h * 0.26, w * 0.5, h * 0.68), w * 0.1,
                      w * 0.1);
    p.setBrush(WithAlpha(Qt::white, 170));
    p.drawEllipse(QPointF(cell.center().x(), cell.top() + h * 0.72), w * 0.07, w * 0.07);
}

void GlobeGlyph(QPainter& p, const QRectF& r, const QColor& color, qreal width) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap));
    p.drawEllipse(r);
    // Cutting 28% off each side leaves an ellipse 44% as wide as the globe and just as high, which
    // reads as a pair of meridians.
    p.drawEllipse(r.adjusted(r.width() * 0.28, 0, -r.width() * 0.28, 0));
    p.drawLine(QPointF(r.left(), r.center().y()), QPointF(r.right(), r.center().y()));
}

void PowerGlyph(QPainter& p, const QRectF& r, const QColor& color, qreal width) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. The arc
    // starts at 128 degrees and sweeps 284, ending at 412, which is 52. That leaves a 76-degree
    // gap centred on the top, where the vertical stroke goes.
    p.drawArc(r.adjusted(0, r.height() * 0.08, 0, r.height() * 0.08), 128 * 16, 284 * 16);
    p.drawLine(QPointF(r.center().x(), r.top() - r.height() * 0.05), QPointF(r.center().x(), r.center().y()));
}

void MoonGlyph(QPainter& p, const QRectF& r, const QColor& color) {
    QPainterPath moon;
    moon.addEllipse(r);
    // The crescent is cut out of the path instead of being painted over with a second disc, so the
    // header button's gradient still shows through the bite.
    QPainterPath bite;
    bite.addEllipse(r.translated(r.width() * 0.38, -r.height() * 0.22));
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPath(moon.subtracted(bite));
}

// ---- The program's mark ------------------------------------------------------------------

void LogoMark(QPainter& p, const QRectF& r, bool withBackCard) {
    // Most measures come from the width alone, so r should be square, as it is in every call here.
    const qreal s = r.width();
    QLinearGradient bg(r.topLeft(), r.bottomRight());
    bg.setColorAt(0, QColor(42, 96, 196));
    bg.setColorAt(1, QColor(88, 30, 150));
    p.setPen(Qt::NoPen);
    p.setBrush(bg);
    p.drawRoundedRect(r, s * 0.24, s * 0.24);
    // The sheen fades out at the vertical centre. Below that the gradient stays fully transparent,
    // so the lower half keeps the plain background.
    QLinearGradient sheen(r.topLeft(), QPointF(r.left(), r.center().y()));
    sheen.setColorAt(0, WithAlpha(Qt::white, 60));
    sheen.setColorAt(1, WithAlpha(Qt::white, 0));
    p.setBrush(sheen);
    p.drawRoundedRect(r, s * 0.24, s * 0.24);
    const QRectF card(r.left() + s * 0.27, r.top() + s * 0.17, s * 0.46, s * 0.66);
    // The back card has to be drawn before the front one. The two move apart in opposite
    // directions: in a 30-pixel mark the back goes 2.7 right and 1.5 up, and the front goes 1.2
    // left and 0.9 down. Without a back card the front one stays centred.
    if (withBackCard) {
        p.setBrush(WithAlpha(Qt::white, 80));
        p.drawPath(CardBody(card.translated(s * 0.09, -s * 0.05)));
    }
    p.setBrush(Qt::white);
    const QRectF front = withBackCard ? card.translated(-s * 0.04, s * 0.03) : card;
    p.drawPath(CardBody(front));
    QLinearGradient label(front.topLeft(), front.bottomRight());
    label.setColorAt(0, kAccentBright);
    label.setColorAt(1, kPurple);
    p.setBrush(label);
    p.drawRoundedRect(QRectF(front.left() + front.width() * 0.16, front.top() + front.height() * 0.16,
                             front.width() * 0.5, front.height() * 0.32),
                      s * 0.02, s * 0.02);
    p.setBrush(QColor(150, 160, 185));
    for (int i = 0; i < 3; ++i) {
        const qreal y = front.top() + front.height() * (0.64 + i * 0.1);
        p.drawRect(
            QRectF(front.left() + front.width() * 0.18, y, front.width() * 0.64, std::max(0.7, s * 0.025)));
    }
}

// ---- Main window -------------------------------------------------------------------------

void Well(QPainter& p, const QRectF& r) {
    // The shadow comes first because it also fills the inside of r, which the white panel then
    // hides.
    SoftShadow(p, r, 8, 16, 1.5);
    p.setPen(QPen(kPanelBorder, 1));
    p.setBrush(Qt::white);
    p.drawPath(Rounded(r.adjusted(0.5, 0.5, -0.5, -0.5), 7.5));
}

void SectionTitle(QPainter& p, qreal x, const QString& text, bool card) {
    // Only x varies, so both titles share one row. The text starts 21 pixels along, which is the
    // 16-pixel glyph plus a gap of 5.
    const QRectF glyph(x, 147, 16, 16);
    if (card) {
        CardGlyph(p, glyph, kPurple);
    } else {
        MonitorGlyph(p, glyph, kAccent);
    }
    Text(p, x + 21, 160, text, Font(12.5, QFont::Bold), kInk);
}

void MainBackground(QPainter& p) {
    // This fill covers the whole window, so it has to come before the header band, which then
    // paints over the top 112 rows.
    p.fillRect(QRectF(0, 0, kMainW, kMainH), Vertical(kHeaderH, kMainH, kBodyTop, kBodyBottom));
    // Header band: the part of the window it is moved by.
    p.fillRect(QRectF(0, 0, kMainW, kHeaderH), Vertical(0, kHeaderH, kNavyTop, kNavyBottom));
    // The centre lies 40 pixels above the window, so only the lower part of the glow is seen. The
    // fill is limited to the header's rectangle and does not spill into the body.
    QRadialGradient glow(QPointF(kMainW * 0.5, -40), 420);
    glow.setColorAt(0, QColor(90, 120, 200, 70));
    glow.setColorAt(1, QColor(90, 120, 200, 0));
    p.fillRect(QRectF(0, 0, kMainW, kHeaderH), glow);
    QLinearGradient brandLine(0, 0, kMainW, 0);
    brandLine.setColorAt(0, WithAlpha(kAccentBright, 0));
    brandLine.setColorAt(0.3, kAccentBright);
    brandLine.setColorAt(0.7, kPurpleBright);
    brandLine.setColorAt(1, WithAlpha(kPurpleBright, 0));
    // The brand line takes rows 110 and 111, the last two of the header, and the pale line after
    // it takes row 112, the first of the body.
    p.fillRect(QRectF(0, kHeaderH - 2, kMainW, 2), brandLine);
    p.fillRect(QRectF(0, kHeaderH, kMainW, 1), QColor(255, 255, 255, 160));

    LogoMark(p, QRectF(44, 62, 30, 30), true);
    Text(p, 84, 82, QStringLiteral("Torvelin"), Font(21, QFont::Bold), Qt::white);
    Text(p, 85, 97, QStringLiteral("Memory card manager"), Font(11.5), QColor(166, 182, 212));

    SectionTitle(p, 30, QStringLiteral("PC"), false);
    SectionTitle(p, 366, QStringLiteral("Card"), true);
    Well(p, QRectF(26, 174, 322, 286));
    Well(p, QRectF(362, 174, 322, 286));

    p.setFont(Font(11.5));
    p.setPen(kMuted);
    p.drawText(QRectF(0, 466, kMainW, 22), Qt::AlignCenter,
               QStringLiteral(
                   "Drag saves from one side to the other to copy them    \u00b7    Right-click for more"));
    // The frame goes last, as the fills above reach the window's edges and would cover it.
    WindowFrame(p, QSize(kMainW, kMainH), QColor(12, 20, 38));
}

// Controls that sit on the main window are drawn over their part of its background.
void OnMainBackground(QPainter& p, const QPointF& at) {
    // Draws the whole window shifted so that its point at lands on the control's top left corner;
    // the bitmap's own bounds cut off the rest. With (526, 17), window pixel (526, 17) becomes (0,
    // 0). If at differs from where the control really sits, its gradient will not line up with the
    // window. Save and restore undo the shift and also the pen, brush and font that MainBackground
    // sets.
    p.save();
    p.translate(-at);
    MainBackground(p);
    p.restore();
}

// These match the U, H and D endings of the header button bitmaps.
enum class Look { Up, Hover, Down };

// The position at is used only for the background. Everything else is drawn in the button's own
// 138 x 34 space.
void HeaderButton(QPainter& p, const QPointF& at, const QString& label, int glyph, Look look) {
    OnMainBackground(p, at);
    const QRectF shape(1.5, 2.5, 135, 29);
    // When pressed, the icon and label move down a pixel while the outline stays put, which gives
    // the feel of a push.
    const qreal dy = look == Look::Down ? 1 : 0;
    if (look == Look::Down) {
        QLinearGradient g(0, shape.top(), 0, shape.bottom());
        g.setColorAt(0, kAccent);
        g.setColorAt(1, kAccentDeep);
        p.setBrush(g);
        p.setPen(QPen(QColor(70, 120, 215), 1));
    } else {
        const bool hover = look == Look::Hover;
        p.setBrush(QColor(255, 255, 255, hover ? 40 : 14));
        p.setPen(QPen(QColor(255, 255, 255, hover ? 120 : 46), 1));
    }
    p.drawPath(Rounded(shape, 8));
    const QColor content = look == Look::Up ? QColor(222, 230, 245) : Qt::white;
    const QFont font = Font(13, QFont::DemiBold);
    const qreal textW = TextWidth(label, font);
    // The icon (15), gap (8) and label are centred as one group. With a label 50 wide the total is
    // 73, and the shape's centre is at 69, so the icon starts at 32.5 and the label 23 further on
    // at 55.5. The font does not depend on the look, so nothing shifts sideways between states.
    const qreal total = 15 + 8 + textW;
    const qreal left = shape.center().x() - total / 2;
    const QRectF icon(left, 10 + dy, 15, 15);
    // Any other glyph number draws no icon, but its space is still kept in the centring.
    if (glyph == 0)
        GlobeGlyph(p, icon.adjusted(0.5, 0.5, -0.5, -0.5), content, 1.4);
    if (glyph == 1)
        PowerGlyph(p, icon.adjusted(1, 1.5, -1, -0.5), content, 1.6);
    if (glyph == 2)
        MoonGlyph(p, icon.adjusted(1, 1, -1, -1), content);
    Text(p, left + 23, 22 + dy, label, font, content);
}

void IndicatorLed(QPainter& p, const QPointF& c, bool on) {
    p.setPen(Qt::NoPen);
    if (on) {
        // The gradient's radius equals that of the ellipse filled with it, so the halo reaches
        // zero at its rim and shows no hard edge.
        QRadialGradient glow(c, 7);
        glow.setColorAt(0, WithAlpha(kGreen, 150));
        glow.setColorAt(1, WithAlpha(kGreen, 0));
        p.setBrush(glow);
        p.drawEllipse(c, 7, 7);
    }
    p.setBrush(on ? kGreen : QColor(150, 158, 174));
    p.drawEllipse(c, 2.6, 2.6);
}

void ReaderIndicator(QPainter& p, bool present) {
    // The bitmap is 196 wide and sits at x = 252, so its middle, 98, falls on window x = 350,
    // practically the window's centre line. The badge, slab and text below are all centred on 98.
    OnMainBackground(p, QPointF(252, 0));
    const QRectF badge(8, -16, 180, 138);
    // The badge starts at y = -16, so its top corners fall outside the bitmap and it seems to hang
    // from the window's top edge. Its widest shadow layer ends at 122 + 4 + 3 = 129, which still
    // fits the height of 131.
    SoftShadow(p, badge, 14, 40, 3);
    p.setPen(QPen(QColor(255, 255, 255, 200), 1));
    p.setBrush(Vertical(0, badge.bottom(), QColor(255, 255, 255), QColor(238, 242, 248)));
    p.drawPath(Rounded(badge.adjusted(0.5, 0.5, -0.5, -0.5), 14));

    // The adapter, with a card in its slot when present.
    const QRectF slab(52, 44, 92, 32);
    const QRectF cardRect(79, 10, 38, 50);
    if (present) {
        p.save();
        // The card is cut off at y = 49, five pixels below the slab's top edge at 44. The slab is
        // painted afterwards and hides that cut, so the card looks pushed into the slot. Drawing
        // the slab first would spoil this.
        p.setClipRect(QRectF(0, 0, 196, slab.top() + 5));
        // CardGlyph uses only 60% of the cell's width and 88% of its height, so the cell is
        // enlarged to make the card fill cardRect: 38 * 1.66 * 0.6 is about 37.8 wide and 50 * 1.1
        // * 0.88 is 48.4 high.
        CardGlyph(p,
                  QRectF(cardRect.left() - cardRect.width() * 0.33, cardRect.top(), cardRect.width() * 1.66,
                         cardRect.height() * 1.1),
                  kPurple);
        p.restore();
    } else {
        QPen dashed(QColor(178, 186, 201), 1.2, Qt::DashLine);
        dashed.setDashPattern({3, 3});
        p.setPen(dashed);
        p.setBrush(Qt::NoBrush);
        // The outline reaches down to y = 50, so the slab drawn next covers its lower end, just as
        // it does with the real card.
        p.drawPath(CardBody(QRectF(85, 14, 26, 36)));
    }
    QLinearGradient body(0, slab.top(), 0, slab.bottom());
    body.setColorAt(0, present ? QColor(66, 82, 120) : QColor(214, 219, 228));
    body.setColorAt(1, present ? QColor(36, 46, 72) : QColor(192, 199, 211));
    p.setPen(Qt::NoPen);
    p.setBrush(body);
    p.drawPath(Rounded(slab, 9));
    p.setBrush(present ? QColor(18, 24, 40) : QColor(168, 176, 190));
    p.drawRoundedRect(QRectF(74, slab.top() + 3, 48, 4), 2, 2);
    p.setBrush(QColor(255, 255, 255, present ? 40 : 90));
    p.drawRect(QRectF(slab.left() + 8, slab.top() + 1, slab.width() - 16, 1));
    IndicatorLed(p, QPointF(slab.right() - 14, slab.center().y() + 4), present);

    const QString status = present ? QStringLiteral("Card reader ready") : QStringLiteral("No card reader");
    const QString hint = present ? QStringLiteral("The card's saves are on the right")
                                 : QStringLiteral("Plug in the card adapter");
    const QFont statusFont = Font(12.5, QFont::Bold);
    // The extra 12 pixels hold the dot, which is 7 wide, and a gap of 5. Counting them in the
    // width centres the dot and the text together instead of the text alone.
    const qreal statusW = TextWidth(status, statusFont) + 12;
    const qreal left = 98 - statusW / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(present ? kGreen : QColor(160, 167, 182));
    p.drawEllipse(QPointF(left + 3.5, 93.5), 3.5, 3.5);
    Text(p, left + 12, 98, status, statusFont, present ? kInk : kMuted);
    TextCentred(p, 98, 112, hint, Font(10.5), kMuted);
}

// The empty and filled versions share one background and one pill shape, so they line up exactly
// when one is shown over the other. The card flag changes only the filled version's colours.
void ProgressTrack(QPainter& p, const QPointF& at, bool fill, bool card) {
    OnMainBackground(p, at);
    const QRectF pill(0.5, 3.5, 212, 10);
    if (!fill) {
        p.setPen(QPen(QColor(198, 206, 219), 1));
        p.setBrush(QColor(221, 226, 234));
        p.drawPath(Rounded(pill, 5));
        p.setPen(QPen(QColor(0, 0, 0, 18), 1));
        p.drawLine(QPointF(5, 5), QPointF(208, 5));
        return;
    }
    QLinearGradient g(0, pill.top(), 0, pill.bottom());
    g.setColorAt(0, card ? kPurpleBright : kAccentBright);
    g.setColorAt(1, card ? kPurple : kAccent);
    p.setPen(QPen(card ? kPurple.darker(115) : kAccentDeep, 1));
    p.setBrush(g);
    p.drawPath(Rounded(pill, 5));
    p.save();
    // The clip keeps the stripes and the highlight inside the rounded ends; restore at the end
    // lifts it again.
    p.setClipPath(Rounded(pill, 5));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 26));
    // Each stripe is 6 wide and they repeat every 12, so bands and gaps are equal. A stripe leans
    // 6 to the right on its way up, and starting at -10 lets the first one already cross the
    // pill's left end.
    for (qreal x = -10; x < 224; x += 12) {
        QPainterPath stripe;
        stripe.moveTo(x, pill.bottom());
        stripe.lineTo(x + 6, pill.bottom());
        stripe.lineTo(x + 12, pill.top());
        stripe.lineTo(x + 6, pill.top());
        stripe.closeSubpath();
        p.drawPath(stripe);
    }
    p.fillRect(QRectF(0, pill.top() + 1, 213, 2), QColor(255, 255, 255, 60));
    p.restore();
}

// ---- Tree backgrounds and the scrollbar --------------------------------------------------

void TreeBackground(QPainter& p, bool card) {
    p.fillRect(QRectF(0, 0, 287, 270), Qt::white);
    // A quiet watermark in the corner that rows rarely reach.
    const QColor mark(244, 246, 250);
    // The mark ends at 276 by 258, which leaves 11 pixels to the right edge and 12 to the bottom
    // of the 287 x 270 bitmap.
    const QRectF cell(196, 178, 80, 80);
    if (card) {
        CardGlyph(p, cell, mark, Qt::white);
    } else {
        MonitorGlyph(p, cell, mark);
    }
}

void ScrollTrack(QPainter& p, const QSize& size) {
    p.fillRect(QRectF(QPointF(0, 0), size), Qt::white);
    p.setPen(Qt::NoPen);
    p.setBrush(kGroove);
    // The groove spans x = 8 to 12, centred on 10, the middle of the 20 visible columns. The arrow
    // box (2 to 18) and the thumb (6 to 14) share that centre, so they have to move together.
    p.drawRoundedRect(QRectF(8, 1, 4, size.height() - 2), 2, 2);
}

void ScrollArrow(QPainter& p, const QSize& size, bool up, bool pressed) {
    p.fillRect(QRectF(QPointF(0, 0), size), Qt::white);
    // The box keeps x = 2 to 18 although the arrow bitmaps are 23 wide, because only the first 20
    // columns are seen.
    const QRectF box(2, up ? 4 : 6, 16, 16);
    if (pressed) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(220, 230, 246));
        p.drawRoundedRect(box, 5, 5);
    }
    Chevron(p, box, up ? 2 : 0, pressed ? kAccent : QColor(132, 142, 162), 1.7);
}

void ThumbPiece(QPainter& p, int piece, bool dragged) {
    p.fillRect(QRectF(0, 0, 24, 10), Qt::white);
    // The groove is repeated here because the thumb piece is opaque; it shows around the rounded
    // ends where the thumb itself does not reach.
    p.fillRect(QRectF(8, 0, 4, 10), kGroove);
    p.setPen(Qt::NoPen);
    p.setBrush(dragged ? kAccent : kThumb);
    // The end pieces draw a shape 20 high on a bitmap 10 high, so one rounded end is visible and
    // the other is cut off. The top piece runs from 1 to 21 and the bottom piece from -11 to 9.
    // The middle piece fills its full height, so it joins both without a seam and can be repeated.
    if (piece == 0)
        p.drawRoundedRect(QRectF(6, 1, 8, 20), 4, 4);
    if (piece == 1)
        p.drawRect(QRectF(6, 0, 8, 10));
    if (piece == 2)
        p.drawRoundedRect(QRectF(6, -11, 8, 20), 4, 4);
}

// ---- Image strips ------------------------------------------------------------------------

void StripImage(QPainter& p, int index) {
    // An image's place in the strip is its identity: index 4 always takes x = 64 to 80. Reordering
    // the cases would change which picture an index stands for, and an index outside 0 to 8 draws
    // nothing.
    const QRectF cell(index * 16, 0, 16, 16);
    switch (index) {
        case 0:
            Chevron(p, cell, 0, kGlyph, 1.6);
            break;
        case 1:
            Chevron(p, cell, 1, kGlyph, 1.6);
            break;
        case 2:
            FolderGlyph(p, cell.adjusted(0, 0, 0, 0), QColor(72, 132, 222), false);
            break;
        case 3:
            FolderGlyph(p, cell, QColor(72, 132, 222), true);
            break;
        case 4:
            SaveGlyph(p, cell);
            break;
        case 5:
            CardGlyph(p, cell, kPurple);
            break;
        case 6:
            MonitorGlyph(p, cell, kAccent);
            break;
        case 7:
            UnknownGlyph(p, cell);
            break;
        case 8:
            DriveGlyph(p, cell, QColor(88, 100, 128));
            break;
    }
}

// The count of 9 and the cell width of 16 give the 144-pixel width listed for both strips, so
// adding an image means changing the loop and those sizes together. No background is painted here,
// and both strips are listed with redKeyed set.
void ImageStrip(QPainter& p) {
    for (int i = 0; i < 9; ++i) StripImage(p, i);
}

// ---- Dialogs -----------------------------------------------------------------------------

// The head every dialog shares: a brand line, the mark and a title.
void DialogHead(QPainter& p, const QSize& size, const QString& title, const QString& aside = QString()) {
    // This clears the whole dialog, so the head has to be drawn before the fields, the footer and
    // the frame.
    p.fillRect(QRectF(QPointF(0, 0), size), Qt::white);
    QLinearGradient line(0, 0, size.width(), 0);
    line.setColorAt(0, kAccentBright);
    line.setColorAt(1, kPurpleBright);
    p.fillRect(QRectF(0, 0, size.width(), 3), line);
    LogoMark(p, QRectF(18, 14, 20, 20), false);
    Text(p, 46, 29, title, Font(14, QFont::Bold), kInk);
    if (!aside.isEmpty())
        TextRight(p, size.width() - 18, 29, aside, Font(11), kMuted);
    p.fillRect(QRectF(18, 44, size.width() - 36, 1), QColor(230, 234, 240));
}

// The footer runs from top to the dialog's lower edge, with the separator on its first row. It
// also covers the side edges, which is why the callers draw WindowFrame after it.
void DialogFoot(QPainter& p, const QSize& size, qreal top) {
    p.fillRect(QRectF(0, top, size.width(), size.height() - top), kFooter);
    p.fillRect(QRectF(0, top, size.width(), 1), kFooterLine);
}

void Field(QPainter& p, qreal x, qreal y, qreal w, const QString& label, const QString& hint) {
    // Here x, y and w describe the edit box, not the frame around it. The label and hint share a
    // baseline 9 pixels above the box, and the frame sticks out 3.5 on each side: for x = 15 and w
    // = 290 it runs from 11.5 to 308.5.
    Text(p, x, y - 9, label, Font(12, QFont::Bold), kInk);
    TextRight(p, x + w, y - 9, hint, Font(10.5), kMuted);
    // The edit box itself is white and frameless; its frame is drawn here.
    p.setPen(QPen(kFieldBorder, 1));
    p.setBrush(Qt::white);
    p.drawPath(Rounded(QRectF(x - 3.5, y - 3.5, w + 7, 24), 4));
}

void MessageBoxBackground(QPainter& p) {
    // This has to equal the size listed for bitmap 185; otherwise the frame would be cut off or
    // leave a strip unpainted.
    const QSize size(316, 158);
    DialogHead(p, size, QStringLiteral("Torvelin"));
    DialogFoot(p, size, 114);
    WindowFrame(p, size, QColor(150, 160, 178));
}

void SaveDescriptionBackground(QPainter& p) {
    // As wide as the other dialog, so that the buttons at 40 and 180 sit centred; the field's
    // frame spans the width though the edit box inside it is 270 wide.
    const QSize size(320, 160);
    DialogHead(p, size, QStringLiteral("Change description"));
    Field(p, 15, 74, 290, QStringLiteral("Save name"),
          QStringLiteral("up to 55 characters, full-width ones count twice"));
    // The field's frame ends at 74 - 3.5 + 24 = 94.5, so it stays clear of the footer at 106.
    DialogFoot(p, size, 106);
    WindowFrame(p, size, QColor(150, 160, 178));
}

void ConvertedDescriptionBackground(QPainter& p) {
    const QSize size(320, 360);
    DialogHead(p, size, QStringLiteral("Change description"), QStringLiteral("converted save"));
    Field(p, 15, 75, 290, QStringLiteral("Name on the card"), QStringLiteral("also its file name, up to 31"));
    Field(p, 15, 137, 290, QStringLiteral("Second comment line"), QStringLiteral("optional, up to 31"));
    Field(p, 15, 198, 290, QStringLiteral("Long name"), QStringLiteral("up to 55 characters"));
    Field(p, 15, 259, 290, QStringLiteral("Save name"), QStringLiteral("optional, up to 55"));
    // The last field's frame ends at 279.5, which leaves about 22 pixels before the footer. A
    // further field would need a taller dialog and a lower footer.
    DialogFoot(p, size, 302);
    WindowFrame(p, size, QColor(150, 160, 178));
}

// Dialog buttons sit on the footer; the message box shows only their top 27 rows.
void DialogButton(QPainter& p, const QString& label, bool primary, bool pressed) {
    p.fillRect(QRectF(0, 0, 100, 30), kFooter);
    // Inset so that two buttons placed side by side keep a gap.
    const QRectF shape(3.5, 0.5, 93, 25.5);
    // Only the label moves when pressed; the outline stays where it is.
    const qreal dy = pressed ? 1 : 0;
    if (primary) {
        QLinearGradient g(0, 0, 0, 26);
        g.setColorAt(0, pressed ? kAccent : kAccentBright);
        g.setColorAt(1, pressed ? kAccentDeep : kAccent);
        p.setBrush(g);
        p.setPen(QPen(kAccentDeep, 1));
    } else {
        p.setBrush(pressed ? QColor(228, 233, 242) : QColor(255, 255, 255));
        p.setPen(QPen(pressed ? QColor(166, 178, 196) : kFieldBorder, 1));
    }
    // The outline ends at y = 26, or 26.5 with half the pen, so its lower edge is still inside the
    // 27 rows the message box shows. Two buttons side by side leave 3.5 + 3.5 = 7 pixels between
    // their outlines.
    p.drawPath(Rounded(shape, 6));
    // The light line just below the top border makes the button look raised, so a pressed button
    // goes without it.
    if (!pressed) {
        p.setPen(QPen(QColor(255, 255, 255, primary ? 60 : 255), 1));
        p.drawLine(QPointF(9, 1.5), QPointF(91, 1.5));
    }
    p.setFont(Font(12.5, QFont::Bold));
    p.setPen(primary ? Qt::white : kInk);
    // The text is centred in the top 26 rows, where the shape is, and not in all 30, which would
    // set it two pixels too low.
    p.drawText(QRectF(0, dy, 100, 26), Qt::AlignCenter, label);
}

// ---- The list ----------------------------------------------------------------------------

void Add(std::vector<SkinBitmap>& out, const QString& name, QSize size, std::function<void(QPainter&)> draw,
         bool redKeyed = false, bool greyed = false) {
    // The values are matched to SkinBitmap's members by position, so the order here has to follow
    // that type. The drawing function is only stored, not run.
    out.push_back({name, size, std::move(draw), redKeyed, greyed});
}

}  // namespace

// Leaves a margin of 6% on each side: at 32 pixels the mark starts at 1.92 and is 28.16 wide.
void DrawAppIcon(QPainter& p, int size) {
    LogoMark(p, QRectF(size * 0.06, size * 0.06, size * 0.88, size * 0.88), true);
}

// Uses the full square with no margin and a single card, so the card stays as large as it can: at
// 16 pixels it is about 7.4 x 10.6.
void DrawTrayIcon(QPainter& p, int size) {
    LogoMark(p, QRectF(0, 0, size, size), false);
}

// Builds a new list on each call, giving each bitmap a name, a size and the function that paints
// it. Nothing is painted here. Several painters have their size written in as well, so a size
// changed here has to be changed there too.
std::vector<SkinBitmap> AllSkinBitmaps() {
    std::vector<SkinBitmap> out;
    Add(out, "148", {kMainW, kMainH}, MainBackground);
    Add(out, "164", {287, 270}, [](QPainter& p) { TreeBackground(p, false); });
    Add(out, "165", {287, 270}, [](QPainter& p) { TreeBackground(p, true); });
    Add(out, "185", {316, 158}, MessageBoxBackground);
    Add(out, "221", {320, 160}, SaveDescriptionBackground);
    Add(out, "223", {320, 360}, ConvertedDescriptionBackground);
    // Both states have the same size and background, so switching between them changes only the
    // badge.
    Add(out, "205", {196, 131}, [](QPainter& p) { ReaderIndicator(p, false); });
    Add(out, "206", {196, 131}, [](QPainter& p) { ReaderIndicator(p, true); });

    struct HeaderButtonArt {
        const char* base;
        const char* label;
        int glyph;
        // The button's place on the main window, handed to OnMainBackground. Exit at y = 17 and
        // Sleep at y = 51 are exactly one bitmap height of 34 apart, so they stack without a gap.
        QPointF at;
    };
    for (const HeaderButtonArt& b :
         {HeaderButtonArt{"WEB", "Website", 0, {42, 17}}, HeaderButtonArt{"EXIT", "Exit", 1, {526, 17}},
          HeaderButtonArt{"SLEEP", "Sleep", 2, {526, 51}}}) {
        const QString base = QString::fromLatin1(b.base);
        const QString label = QString::fromLatin1(b.label);
        // The functions run after this loop has ended, so they must own what they use. Capturing
        // by value copies the whole struct behind the reference b, along with the label.
        Add(out, base + "U", {138, 34},
            [=](QPainter& p) { HeaderButton(p, b.at, label, b.glyph, Look::Up); });
        Add(out, base + "H", {138, 34},
            [=](QPainter& p) { HeaderButton(p, b.at, label, b.glyph, Look::Hover); });
        Add(out, base + "D", {138, 34},
            [=](QPainter& p) { HeaderButton(p, b.at, label, b.glyph, Look::Down); });
    }

    struct DialogButtonArt {
        const char* base;
        const char* label;
        // Picks the filled accent style, used for OK and Yes; Cancel and No get the plain white
        // one.
        bool primary;
    };
    for (const DialogButtonArt& b :
         {DialogButtonArt{"BTNOK", "OK", true}, DialogButtonArt{"BTNCANCEL", "Cancel", false},
          DialogButtonArt{"BTNYES", "Yes", true}, DialogButtonArt{"BTNNO", "No", false}}) {
        const QString base = QString::fromLatin1(b.base);
        const QString label = QString::fromLatin1(b.label);
        // Dialog buttons have only an up and a down picture, with no hover state as the header
        // buttons have.
        Add(out, base + "U", {100, 30}, [=](QPainter& p) { DialogButton(p, label, b.primary, false); });
        Add(out, base + "D", {100, 30}, [=](QPainter& p) { DialogButton(p, label, b.primary, true); });
    }

    // Progress bars: PC side fill 198 / empty 197 at (90,147); card side fill 196 / empty 199 at (426,147).
    Add(out, "198", {213, 16}, [](QPainter& p) { ProgressTrack(p, {90, 147}, true, false); });
    // The position matters for the empty bar too, since it decides which part of the window is
    // painted behind it. Both bars start 60 pixels right of their section title: 30 + 60 = 90 and
    // 366 + 60 = 426.
    Add(out, "197", {213, 16}, [](QPainter& p) { ProgressTrack(p, {90, 147}, false, false); });
    Add(out, "196", {213, 16}, [](QPainter& p) { ProgressTrack(p, {426, 147}, true, true); });
    Add(out, "199", {213, 16}, [](QPainter& p) { ProgressTrack(p, {426, 147}, false, true); });

    // Scrollbar: arrows 129/140 (up), 139/138 (down), track 130, thumb pieces normal 137/136/135 and
    // dragged 134/133/132 (top, middle, bottom). Shown 20 pixels wide.
    Add(out, "129", {23, 24}, [](QPainter& p) { ScrollArrow(p, {23, 24}, true, false); });
    // The size is given twice, once for the bitmap and once for the painter's background fill. If
    // the second were smaller, part of the bitmap would stay unpainted.
    Add(out, "140", {23, 24}, [](QPainter& p) { ScrollArrow(p, {23, 24}, true, true); });
    Add(out, "139", {23, 27}, [](QPainter& p) { ScrollArrow(p, {23, 27}, false, false); });
    Add(out, "138", {23, 27}, [](QPainter& p) { ScrollArrow(p, {23, 27}, false, true); });
    Add(out, "130", {20, 226}, [](QPainter& p) { ScrollTrack(p, {20, 226}); });
    Add(out, "137", {24, 10}, [](QPainter& p) { ThumbPiece(p, 0, false); });
    Add(out, "136", {24, 10}, [](QPainter& p) { ThumbPiece(p, 1, false); });
    Add(out, "135", {24, 10}, [](QPainter& p) { ThumbPiece(p, 2, false); });
    // Dragged pieces use the same shapes as the normal ones and differ only in colour, so the
    // thumb does not jump when it is grabbed.
    Add(out, "134", {24, 10}, [](QPainter& p) { ThumbPiece(p, 0, true); });
    Add(out, "133", {24, 10}, [](QPainter& p) { ThumbPiece(p, 1, true); });
    Add(out, "132", {24, 10}, [](QPainter& p) { ThumbPiece(p, 2, true); });

    // Image strips: 144 normal, 143 disabled (the renderer greys it).
    Add(out, "144", {144, 16}, ImageStrip, true);
    // Uses the same painter as 144, so every image keeps its place; only the greyed flag differs.
    Add(out, "143", {144, 16}, ImageStrip, true, true);
    return out;
}
