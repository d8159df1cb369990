// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The tooltip that shows a picture (a save's banner, for example) above its text, drawn like the
// application's tooltips in the colours of the window that asks for it. One for the process; it
// goes when the pointer leaves its window, at a click, a key or the wheel, or after its time.
#include <QImage>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

class QLabel;

class CSkinToolTip : public QWidget {
    Q_OBJECT
public:
    // Shows (or updates) the tip for owner near globalPos; an empty text and a null image hide it.
    static void ShowTip(const QPoint& globalPos, const QImage& image, const QString& text,
                        const QColor& textColor, const QColor& backgroundColor, QWidget* owner,
                        int displayMs);
    static void HideTip();
    // The tip while it is shown, else none.
    static CSkinToolTip* Current();

    QImage Image() const { return image; }
    QString Text() const;
    QWidget* Owner() const { return owner; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CSkinToolTip();
    void SetContent(const QImage& image, const QString& text, const QColor& textColor,
                    const QColor& backgroundColor);
    void PlaceNear(const QPoint& globalPos);

    QImage image;
    QLabel* picture;
    QLabel* label;
    QPointer<QWidget> owner;
    QTimer hideTimer;
};
