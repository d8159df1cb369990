// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls/CHoverButton.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "controls/SkinWindow.h"

namespace {
QString NameOrNull(const wchar_t* name) {
    return name ? QString::fromWCharArray(name) : QString();
}

// What assistive technology calls a skin button unless its window names it otherwise.
QString SpokenName(const QString& upName) {
    struct Name {
        const char* base;
        const char* spoken;
    };
    constexpr Name kNames[] = {{"EXIT", "Exit"}, {"SLEEP", "Sleep"},      {"WEB", "Website"},
                               {"BTNOK", "OK"},  {"BTNCANCEL", "Cancel"}, {"BTNYES", "Yes"},
                               {"BTNNO", "No"}};
    const QString base = upName.endsWith(QLatin1Char('U')) ? upName.chopped(1) : upName;
    for (const Name& n : kNames)
        if (base == QLatin1String(n.base))
            return QString::fromLatin1(n.spoken);
    return base;
}

const QColor kFocusRing(124, 58, 237);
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
    setAccessibleName(SpokenName(this->upName));
}

void CHoverButton::SetShowsFocus(bool on) {
    showsFocus = on;
    update();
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

void CHoverButton::keyPressEvent(QKeyEvent* event) {
    // A button the keyboard is shown to be on answers Return too, as one expects of it.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (showsFocus && enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        if (!event->isAutoRepeat())
            click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void CHoverButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // No focus or disabled image: those states draw the up image.
    const QPixmap& image = isDown() && !downImage.isNull() ? downImage : upImage;
    painter.drawPixmap(0, 0, image);
    if (showsFocus && hasFocus()) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(kFocusRing, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 4, 4);
    }
}
