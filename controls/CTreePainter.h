// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The painting of one tree: the background, the rows of the view through one back buffer kept
// for the life of the tree, the skin's image strips and the item font.
#include <QFont>
#include <QPen>
#include <QPixmap>
#include <vector>

class CSkinTreeCtrl;
class CTreeItem;
class QPainter;
class QWidget;
struct ImageStrip;

class CTreePainter {
public:
    CTreePainter(CSkinTreeCtrl& tree, unsigned backgroundBitmapId);

    QSize BackgroundSize() const;
    void SetFont(const QString& face, qreal points);
    const QFont& Font() const { return itemFont; }
    // The label as it fits in width pixels: whole, or cut in the middle with an ellipsis; where
    // that would cut a number in two, whole words from the start and the ellipsis.
    QString FittedLabel(const QString& label, int width) const;
    void SetImageLists(const ImageStrip* normal, const ImageStrip* disabled);
    // The disabled strip while the tree is disabled (the normal one when there is none).
    void UseDisabledImages(bool disabled);
    bool ImagesPresent() const { return imagesPresent; }

    // Paints the view into the back buffer and copies it onto the tree.
    void Paint();
    // The default row drawing: drop highlight, selection, label, glyph and the item's picture.
    void DrawItem(QPainter* dc, CTreeItem* item, int y);

private:
    std::vector<QPixmap> LoadImageStrip(const ImageStrip& strip) const;
    void PaintRows(QPainter& p);
    void DrawHighlight(QPainter* dc, const QRect& labelRect, const QColor& selectionFill);
    void DrawDropHighlight(QPainter* dc, CTreeItem* item, const QRect& labelRect, const QColor& selectionFill,
                           const QColor& selectedText);
    void DrawPicture(QPainter* dc, CTreeItem* item, int y);

    CSkinTreeCtrl& tree;
    QPixmap background;
    QPixmap backBuffer;
    std::vector<QPixmap> normalImages;
    std::vector<QPixmap> disabledImages;
    const std::vector<QPixmap>* currentImages = &normalImages;
    bool imagesPresent = false;
    QFont itemFont;
    QPen dottedPen;
};
