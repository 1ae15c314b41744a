/*
 * Paints the icon with QPainter in fixed 256-unit coordinates scaled to the wanted size. Later
 * shapes cover earlier ones, so the order of drawing matters, and appIcon() collects separate
 * renderings for a range of sizes.
 */
#include "app_icon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace vidmorph {

QPixmap appIconPixmap(int size) {
    QPixmap pixmap(size, size);
    // A new pixmap's content is undefined; clearing it keeps the corners outside the rounded
    // square see-through.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 256.0, size / 256.0);  // drawn on a 256 x 256 canvas

    // Background: a rounded square, blue to violet.
    QLinearGradient background(0, 0, 256, 256);
    background.setColorAt(0, QColor(0x3b, 0x82, 0xf6));
    background.setColorAt(1, QColor(0x7c, 0x3a, 0xed));
    p.setPen(Qt::NoPen);
    p.setBrush(background);
    p.drawRoundedRect(QRectF(8, 8, 240, 240), 48, 48);

    // A film frame with perforations and a play triangle.
    const QColor dark(0x1e, 0x3a, 0x8a);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(32, 56, 156, 124), 14, 14);
    p.setBrush(dark);
    // The left edges run from 44 to 156 in steps of 28; the last hole ends at 174, inside the
    // frame's right edge at 188.
    for (int i = 0; i < 5; ++i) {
        p.drawRoundedRect(QRectF(44 + i * 28, 66, 18, 16), 4, 4);
        p.drawRoundedRect(QRectF(44 + i * 28, 154, 18, 16), 4, 4);
    }
    p.setBrush(QColor(0x3b, 0x82, 0xf6));
    p.drawPolygon(QPolygonF({QPointF(90, 96), QPointF(90, 140), QPointF(130, 118)}));

    // An orange disc with a white arrow: the conversion.
    p.setPen(QPen(Qt::white, 8));
    p.setBrush(QColor(0xf5, 0x9e, 0x0b));
    p.drawEllipse(QPointF(184, 184), 50, 50);
    p.setPen(QPen(Qt::white, 14, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // Without this the orange brush would fill the open arrow head and cover the end of the shaft.
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(158, 184), QPointF(206, 184));
    QPainterPath head;
    head.moveTo(188, 164);
    head.lineTo(208, 184);
    head.lineTo(188, 204);
    p.drawPath(head);
    return pixmap;
}

QIcon appIcon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256}) icon.addPixmap(appIconPixmap(size));
    return icon;
}

}  // namespace vidmorph
