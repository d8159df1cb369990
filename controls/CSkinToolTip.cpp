// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls/CSkinToolTip.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QScreen>
#include <QStyleOptionFrame>
#include <QStylePainter>
#include <QToolTip>
#include <QVBoxLayout>

namespace {
// Keeps one tip widget and reuses it: ShowTip fills, places and shows it, then watches the
// application's events and starts the timer, and HideTip undoes this without deleting the widget.
// Should the widget be closed, and so deleted, this pointer turns null and the next ShowTip makes
// another.
QPointer<CSkinToolTip> g_tip;
// Where QToolTip puts its tips relative to the pointer.
constexpr QPoint kOffset(2, 16);
}  // namespace

CSkinToolTip::CSkinToolTip()
    : QWidget(nullptr, Qt::ToolTip | Qt::BypassGraphicsProxyWidget),
      picture(new QLabel(this)),
      label(new QLabel(this)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setObjectName(QStringLiteral("torvelin_tooltip"));
    setAccessibleName(QStringLiteral("Tooltip"));
    auto* layout = new QVBoxLayout(this);
    const int margin = 1 + style()->pixelMetric(QStyle::PM_ToolTipLabelFrameWidth, nullptr, this);
    layout->setContentsMargins(margin + 2, margin + 2, margin + 2, margin + 1);
    layout->setSpacing(3);
    layout->addWidget(picture, 0, Qt::AlignHCenter);
    layout->addWidget(label);
    // Plain text, so that a label with angle brackets is not read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setFont(QToolTip::font());
    hideTimer.setSingleShot(true);
    connect(&hideTimer, &QTimer::timeout, this, [] { HideTip(); });
}

CSkinToolTip* CSkinToolTip::Current() {
    return g_tip && g_tip->isVisible() ? g_tip.data() : nullptr;
}

QString CSkinToolTip::Text() const {
    return label->text();
}

void CSkinToolTip::HideTip() {
    if (!g_tip)
        return;
    qApp->removeEventFilter(g_tip);
    g_tip->hideTimer.stop();
    g_tip->hide();
}

void CSkinToolTip::SetContent(const QImage& newImage, const QString& text, const QColor& textColor,
                              const QColor& backgroundColor) {
    QPalette palette = QToolTip::palette();
    // Both pairs of roles are set: the labels write with WindowText, while a style may draw the
    // panel from the tooltip roles.
    palette.setColor(QPalette::ToolTipBase, backgroundColor);
    palette.setColor(QPalette::ToolTipText, textColor);
    palette.setColor(QPalette::Window, backgroundColor);
    palette.setColor(QPalette::WindowText, textColor);
    setPalette(palette);
    image = newImage;
    picture->setVisible(!image.isNull());
    if (!image.isNull()) {
        // The picture keeps its own pixels: whole multiples on a dense screen, never smoothed.
        const qreal dpr = devicePixelRatioF();
        // The ratio is cut to a whole number of at least 1. At 2.5 a picture 100 wide is scaled to
        // 200 pixels and marked with ratio 2, so its logical width stays 100.
        const int k = std::max(1, static_cast<int>(dpr));
        QPixmap pixmap =
            QPixmap::fromImage(image.scaled(image.size() * k, Qt::IgnoreAspectRatio, Qt::FastTransformation));
        pixmap.setDevicePixelRatio(k);
        picture->setPixmap(pixmap);
    }
    label->setText(text);
    label->setVisible(!text.isEmpty());
    // PlaceNear measures the widget, so the size must be settled here first.
    adjustSize();
}

// Too far right, the tip slides left; too low, it goes above the pointer. With the pointer at
// 1000, a height of 100 and a screen bottom at 1039, 1116 is too low and the tip goes to 1000 -
// 100 - 4 = 896.
void CSkinToolTip::PlaceNear(const QPoint& globalPos) {
    QPoint at = globalPos + kOffset;
    if (const QScreen* screen = QGuiApplication::screenAt(globalPos)) {
        const QRect area = screen->availableGeometry();
        if (at.x() + width() > area.right())
            at.setX(std::max(area.left(), area.right() - width()));
        if (at.y() + height() > area.bottom())
            at.setY(std::max(area.top(), globalPos.y() - height() - 4));
    }
    move(at);
}

void CSkinToolTip::ShowTip(const QPoint& globalPos, const QImage& image, const QString& text,
                           const QColor& textColor, const QColor& backgroundColor, QWidget* owner,
                           int displayMs) {
    if (text.isEmpty() && image.isNull()) {
        HideTip();
        return;
    }
    QToolTip::hideText();
    if (!g_tip)
        g_tip = new CSkinToolTip;
    g_tip->owner = owner;
    g_tip->SetContent(image, text, textColor, backgroundColor);
    g_tip->PlaceNear(globalPos);
    g_tip->show();
    g_tip->raise();
    // Installing the same filter again does not double it, so repeated calls for a shown tip are
    // fine.
    qApp->installEventFilter(g_tip);
    g_tip->hideTimer.start(displayMs);
}

void CSkinToolTip::paintEvent(QPaintEvent*) {
    QStylePainter p(this);
    QStyleOptionFrame option;
    option.initFrom(this);
    p.drawPrimitive(QStyle::PE_PanelTipLabel, option);
}

// Returns false in all cases: the click or key that hides the tip still reaches its target. Leave
// and Hide count for the owner alone, as the filter sees those of other widgets too.
bool CSkinToolTip::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::Wheel:
            HideTip();
            break;
        case QEvent::Leave:
        case QEvent::Hide:
            if (watched == owner)
                HideTip();
            break;
        default:
            break;
    }
    return false;
}
