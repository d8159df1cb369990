#include "controls/CHoverButton.h"

#include <QMouseEvent>
#include <QPainter>

#include "controls/SkinWindow.h"

namespace {
QString NameOrNull(const wchar_t* name) {
    return name ? QString::fromWCharArray(name) : QString();
}
}  // namespace

CHoverButton::CHoverButton(const wchar_t* upName, const wchar_t* hoverName, const wchar_t* downName,
                           QWidget* parent)
    : QAbstractButton(parent),
      upName(NameOrNull(upName)),
      hoverName(NameOrNull(hoverName)),
      downName(NameOrNull(downName)) {
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CHoverButton::LoadSkin() {
    LoadImages(upName, downName);
    if (!upImage.isNull())
        resize(upImage.deviceIndependentSize().toSize());
}

QSize CHoverButton::sizeHint() const {
    return upImage.isNull() ? QSize(100, 30) : upImage.deviceIndependentSize().toSize();
}

void CHoverButton::LoadImages(const QString& up, const QString& down) {
    upImage = LoadSkinBitmap(up);
    downImage = LoadSkinBitmap(down);
}

// The pointer is over the button: the hover notification comes at once, the leave notification
// when it goes (Qt's enter and leave events stand in for requested hover tracking).
void CHoverButton::OnMouseMove() {
    if (tracking)
        return;
    tracking = true;
    OnMouseHover();
}

void CHoverButton::OnMouseHover() {
    if (hovering)
        return;
    // Images come from the resources at every hover and leave.
    LoadImages(hoverName.isNull() ? upName : hoverName, downName);
    repaint();
    hovering = true;
}

void CHoverButton::OnMouseLeave() {
    tracking = false;
    LoadImages(upName, downName);
    repaint();
    hovering = false;
}

void CHoverButton::enterEvent(QEnterEvent* event) {
    OnMouseMove();
    QAbstractButton::enterEvent(event);
}

void CHoverButton::leaveEvent(QEvent* event) {
    OnMouseLeave();
    QAbstractButton::leaveEvent(event);
}

void CHoverButton::mouseMoveEvent(QMouseEvent* event) {
    OnMouseMove();
    QAbstractButton::mouseMoveEvent(event);
}

void CHoverButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // No focus or disabled image: those states draw the up image.
    const QPixmap& image = isDown() && !downImage.isNull() ? downImage : upImage;
    painter.drawPixmap(0, 0, image);
}
