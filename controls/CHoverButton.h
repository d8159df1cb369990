// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A bitmap push button with an up, a pressed and an optional hover image, all skin bitmaps
// named by resource name ("EXITU", "EXITH", "EXITD").
#include <QAbstractButton>
#include <QPixmap>
#include <QString>

class CHoverButton : public QAbstractButton {
    Q_OBJECT
public:
    // hoverName may be null: the button then keeps its up image while hovered.
    CHoverButton(const wchar_t* upName, const wchar_t* hoverName, const wchar_t* downName,
                 QWidget* parent = nullptr);

    // Loads the up and pressed images and sizes the button to the up image.
    void LoadSkin();
    // Draws a ring while the button has the keyboard focus (the highlighted button of a box),
    // and lets Return press it as Space does.
    void SetShowsFocus(bool on);

    bool IsHovering() const { return hovering; }
    bool IsTracking() const { return tracking; }
    // The images drawn now: the up (or hover) image and the pressed image.
    const QPixmap& CurrentUpImage() const { return upImage; }
    const QPixmap& CurrentDownImage() const { return downImage; }
    QSize sizeHint() const override;

protected:
    virtual void OnMouseMove();
    virtual void OnMouseHover();
    virtual void OnMouseLeave();

    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

    QString upName, hoverName, downName;
    bool hovering = false;
    bool tracking = false;
    bool showsFocus = false;

private:
    void LoadImages(const QString& up, const QString& down);
    QPixmap upImage, downImage;
};
