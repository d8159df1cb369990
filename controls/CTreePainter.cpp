// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls/CTreePainter.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <algorithm>

#include "controls/CSkinScrollBar.h"
#include "controls/CSkinTreeCtrl.h"
#include "controls/CTreeIconAnimator.h"
#include "controls/SkinWindow.h"

namespace {
const QColor kStripTransparent(255, 0, 0);
// The box of an item's picture when the tree has no image strip to take it from.
constexpr QSize kDefaultPictureBox(16, 16);
}  // namespace

CTreePainter::CTreePainter(CSkinTreeCtrl& tree, unsigned backgroundBitmapId)
    : tree(tree),
      background(LoadBitmapResource(static_cast<int>(backgroundBitmapId), QSize(287, 270))),
      itemFont(QStringLiteral("Arial")),
      dottedPen(QColor(150, 150, 150), 0, Qt::DotLine) {
    itemFont.setPointSizeF(8);
}

QSize CTreePainter::BackgroundSize() const {
    return background.deviceIndependentSize().toSize();
}

void CTreePainter::SetFont(const QString& face, qreal points) {
    itemFont = QFont(face);
    itemFont.setPointSizeF(points);
}

std::vector<QPixmap> CTreePainter::LoadImageStrip(const ImageStrip& strip) const {
    std::vector<QPixmap> images;
    if (strip.width <= 0 || strip.height <= 0)
        return images;
    const QPixmap pixmap = LoadSkinBitmap(strip.bitmapId & 0xFFFF);
    if (pixmap.isNull())
        return images;
    const qreal dpr = pixmap.devicePixelRatio();
    QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    const QRgb transparent = kStripTransparent.rgb();
    for (int y = 0; y < image.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if ((line[x] | 0xFF000000u) == transparent)
                line[x] = 0;
    }
    const int w = qRound(strip.width * dpr);
    const int h = qRound(strip.height * dpr);
    for (int x = 0; x + w <= image.width(); x += w) {
        QPixmap one = QPixmap::fromImage(image.copy(x, 0, w, h));
        one.setDevicePixelRatio(dpr);
        images.push_back(one);
    }
    return images;
}

void CTreePainter::SetImageLists(const ImageStrip* normal, const ImageStrip* disabled) {
    if (normal) {
        imagesPresent = true;
        normalImages = LoadImageStrip(*normal);
        currentImages = &normalImages;
    }
    if (disabled || normal)
        disabledImages = LoadImageStrip(disabled ? *disabled : *normal);
}

void CTreePainter::UseDisabledImages(bool disabled) {
    currentImages = !disabled || disabledImages.empty() ? &normalImages : &disabledImages;
}

void CTreePainter::PaintRows(QPainter& p) {
    const double scrollPos = tree.GetScrollPosition();
    p.fillRect(tree.clientRect, QColor(0, 255, 0));
    p.drawPixmap(0, 0, background);
    int y = static_cast<int>((static_cast<int>(scrollPos) - scrollPos) * tree.rowHeight);
    for (CTreeItem* item : tree.GetDisplayedRows()) {
        if (!item)
            continue;
        item->y = y;
        tree.DrawItem(&p, item, item->y + tree.topMargin);
        y += tree.rowHeight;
    }
}

void CTreePainter::Paint() {
    const qreal dpr = tree.devicePixelRatioF();
    if (backBuffer.isNull() || backBuffer.devicePixelRatio() != dpr) {
        backBuffer = QPixmap(tree.clientRect.size() * dpr);
        backBuffer.setDevicePixelRatio(dpr);
    }
    {
        QPainter p(&backBuffer);
        PaintRows(p);
    }
    QPainter target(&tree);
    target.drawPixmap(0, 0, backBuffer);
}

namespace {
// Whether a cut between label[at - 1] and label[at] goes through a number.
bool SplitsNumber(const QString& label, qsizetype at) {
    return at > 0 && at < label.size() && label[at - 1].isDigit() && label[at].isDigit();
}

// Whether the middle cut of label shown as cut splits a number on either side of its ellipsis.
bool CutSplitsNumber(const QString& label, const QString& cut) {
    qsizetype left = 0;
    while (left < cut.size() && left < label.size() && cut[left] == label[left]) ++left;
    qsizetype right = 0;
    while (right < cut.size() - left && right < label.size() - left &&
           cut[cut.size() - 1 - right] == label[label.size() - 1 - right])
        ++right;
    return SplitsNumber(label, left) || SplitsNumber(label, label.size() - right);
}
}  // namespace

QString CTreePainter::FittedLabel(const QString& label, int width) const {
    const QFontMetrics metrics(itemFont);
    if (metrics.horizontalAdvance(label) <= width)
        return label;
    // Cut in the middle: rows that read alike differ at their end (" (second line)", " #2").
    const QString cut = metrics.elidedText(label, Qt::ElideMiddle, width);
    if (!CutSplitsNumber(label, cut))
        return cut;
    // A number cut in two would read as another ("07:06:1…1 saves" for 11 saves): whole words
    // from the start, then the ellipsis.
    const QString ellipsis(QChar(0x2026));
    for (qsizetype space = label.lastIndexOf(u' '); space > 0; space = label.lastIndexOf(u' ', space - 1)) {
        const QString words = label.left(space + 1) + ellipsis;
        if (metrics.horizontalAdvance(words) <= width)
            return words;
    }
    return metrics.elidedText(label, Qt::ElideRight, width);
}

void CTreePainter::DrawHighlight(QPainter* dc, const QRect& labelRect, const QColor& selectionFill) {
    QRect highlight = labelRect;
    highlight.setRight(std::min(highlight.right(), tree.clientRect.right() - tree.highlightRightMargin));
    if (tree.hasFocus()) {
        dc->fillRect(highlight, selectionFill);
    } else if (highlight.width() > 1 && highlight.height() > 2) {
        dc->setPen(dottedPen);
        dc->setBrush(Qt::NoBrush);
        dc->drawRect(highlight.left(), highlight.top() + 1, highlight.width() - 1, highlight.height() - 2);
    }
}

// The row a drag would drop onto: a light wash of the selection colour under its picture and
// label, outlined in the full colour, so that it reads as "here" and never as selected. On a
// selected row with the focus the fill already is that colour: the outline takes the selected
// text's colour instead.
void CTreePainter::DrawDropHighlight(QPainter* dc, CTreeItem* item, const QRect& labelRect,
                                     const QColor& selectionFill, const QColor& selectedText) {
    const int left = std::max(0, tree.iconX + tree.indent * item->depth - 2);
    const int right = std::min(std::max(labelRect.right(), left + tree.glyphSize) + 3,
                               tree.clientRect.right() - tree.highlightRightMargin);
    const QRect box(QPoint(left, labelRect.top()), QPoint(right, labelRect.bottom()));
    if (box.width() < 3 || box.height() < 3)
        return;
    QColor wash = selectionFill;
    wash.setAlpha(70);
    dc->fillRect(box, wash);
    const bool onFill = item->selected && tree.hasFocus();
    dc->setPen(QPen(onFill ? selectedText : selectionFill, 1));
    dc->setBrush(Qt::NoBrush);
    dc->drawRect(box.adjusted(0, 0, -1, -1));
}

void CTreePainter::DrawItem(QPainter* dc, CTreeItem* item, int y) {
    QColor text, disabledText, selectedText, selectionFill;
    tree.GetItemColors(item, &text, &disabledText, &selectedText, &selectionFill);
    const bool enabled = tree.isEnabled();
    if (!enabled)
        text = disabledText;
    QRect labelRect;
    tree.GetLabelRect(item, &labelRect);
    if (item->selected && enabled && !labelRect.isEmpty()) {
        DrawHighlight(dc, labelRect, selectionFill);
        if (tree.hasFocus())
            text = selectedText;
    }
    if (item == tree.DropHighlight() && enabled && !labelRect.isEmpty())
        DrawDropHighlight(dc, item, labelRect, selectionFill, selectedText);
    if (!labelRect.isEmpty()) {
        dc->setFont(itemFont);
        dc->setPen(text);
        dc->drawText(labelRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                     FittedLabel(item->label, labelRect.width()));
    }
    if (imagesPresent && tree.HasChildren(item)) {
        const std::vector<QPixmap>& images = *currentImages;
        const std::size_t glyph = item->expanded ? 0 : 1;
        if (glyph < images.size())
            dc->drawPixmap(tree.glyphX + tree.indent * item->depth, y, images[glyph]);
    }
    DrawPicture(dc, item, y);
}

// The item's own icon when it has one, else the skin's picture for it.
void CTreePainter::DrawPicture(QPainter* dc, CTreeItem* item, int y) {
    const int x = tree.iconX + tree.indent * item->depth;
    const std::vector<QPixmap>& images = *currentImages;
    if (tree.icons->Has(item)) {
        const QSize box =
            images.empty() ? kDefaultPictureBox : images.front().deviceIndependentSize().toSize();
        const QPixmap icon = tree.icons->Pixmap(item, box, dc->device()->devicePixelRatioF());
        if (icon.isNull())
            return;
        const QSize size = icon.deviceIndependentSize().toSize();
        // A disabled tree shows its own icons faded, as the skin's disabled pictures are.
        const qreal opacity = dc->opacity();
        if (!tree.isEnabled())
            dc->setOpacity(opacity * 0.45);
        dc->drawPixmap(x + (box.width() - size.width()) / 2, y + (box.height() - size.height()) / 2, icon);
        dc->setOpacity(opacity);
        return;
    }
    if (!imagesPresent)
        return;
    const int image = tree.GetItemImage(item);
    if (image >= 0 && static_cast<std::size_t>(image) < images.size())
        dc->drawPixmap(x, y, images[static_cast<std::size_t>(image)]);
}
