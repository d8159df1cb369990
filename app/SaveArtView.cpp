// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/SaveArtView.h"

#include <cstring>

#include "card/SaveDetails.h"

namespace {
// Turns decoded save art and directory entry fields into Qt images and text for display. ImageOf
// is the shared step for icon frames and banners: it reads rows of width times 4 bytes, so a
// 96-pixel row takes 384, and gives a null image for empty pixels. TreeIconOf and SaveDetailsText
// then build the tree icon and the tooltip text from their inputs alone.
QImage ImageOf(const ArtPixels& pixels) {
    if (pixels.Empty())
        return {};
    // A deep copy: the QImage outlives the decoded pixels.
    return QImage(pixels.rgba.data(), pixels.width, pixels.height, pixels.width * 4, QImage::Format_RGBA8888)
        .copy();
}
}  // namespace

bool ShowsOwnArt(const CardDirEntry& entry) {
    return std::memcmp(entry.bytes.data(), "D3GC", 4) != 0;
}

TreeItemIcon TreeIconOf(const SaveArt& art) {
    TreeItemIcon icon;
    if (!art.HasIcon())
        return icon;
    std::vector<QImage> frames;
    for (const IconFrame& f : art.frames) frames.push_back(ImageOf(f.pixels));
    // A step with a negative frame becomes a null image but keeps its ticks, so frames and ticks
    // stay equally long and the blank lasts its time.
    for (const AnimationStep& step : art.Animation()) {
        // Frames share their pixels: a ping-pong's second pass costs no memory.
        icon.frames.push_back(step.frame < 0 ? QImage() : frames[static_cast<size_t>(step.frame)]);
        icon.ticks.push_back(step.ticks);
    }
    return icon;
}

QImage BannerImageOf(const SaveArt& art) {
    return ImageOf(art.banner);
}

QString SaveDetailsText(const CardDirEntry& entry, int blocks) {
    // The code is read up to a zero byte or six characters, whichever comes first, so a full field
    // needs no terminator.
    QString code =
        QString::fromLatin1(reinterpret_cast<const char*>(entry.bytes.data()),
                            static_cast<int>(strnlen(reinterpret_cast<const char*>(entry.bytes.data()), 6)));
    QString text = QStringLiteral("Game: %1 (%2)\r\nDate: %3")
                       .arg(code, QString::fromLatin1(RegionName(RegionLetter(entry))),
                            QString::fromStdString(ReadableDate(ModificationTime(entry))));
    if (blocks >= 0)
        text += QStringLiteral("\r\nBlocks: %1").arg(blocks);
    return text + QStringLiteral("\r\nPermissions: %1")
                      .arg(QString::fromStdString(PermissionsText(Permissions(entry))));
}
