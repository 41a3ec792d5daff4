/*
 * Draws each glyph from lines, curves and fills on a 24 by 24 grid, which paint() first fits to
 * the target rectangle. One chain of name comparisons picks the glyph, and its branches share the
 * pen, brush and transform set up before it. Painter changes made inside a branch last until the
 * closing restore(), so a branch must not return early. icon() runs the same drawing into a
 * transparent pixmap for callers that need a QIcon.
 */
#include "shared/widgets/GlyphIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QtMath>

using namespace Qt::StringLiterals;

namespace GlyphIcon {

void paint(QPainter& p, const QString& name, const QRectF& rect, const QColor& colour) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Draw on a 24-unit grid, scaled into the rectangle.
    const qreal side = qMin(rect.width(), rect.height());
    // The grid becomes a centred square on the shorter side: a 40 by 20 rectangle at the origin
    // gives side 20, an offset of (10, 0) and a scale of 20/24.
    p.translate(rect.center().x() - side / 2, rect.center().y() - side / 2);
    p.scale(side / 24.0, side / 24.0);
    // The pen width is in grid units and scales with the glyph: 1.8 comes out as 1.5 at size 20.
    QPen pen(colour, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // A four-pointed star with tips at distance r from c. Each curve between two tips uses the
    // centre as its control point, which pulls the sides inwards. It is filled without an outline,
    // so the pen width adds nothing to it.
    const auto fillSpark = [&](QPointF c, qreal r) {
        QPainterPath path;
        path.moveTo(c.x(), c.y() - r);
        path.quadTo(c, QPointF(c.x() + r, c.y()));
        path.quadTo(c, QPointF(c.x(), c.y() + r));
        path.quadTo(c, QPointF(c.x() - r, c.y()));
        path.quadTo(c, QPointF(c.x(), c.y() - r));
        p.fillPath(path, colour);
    };

    if (name == "tiles"_L1) {
        // Four squares of 8 with a gap of 2: they span 3 to 11 and 13 to 21 on both axes.
        for (const QPointF o : {QPointF(3, 3), QPointF(13, 3), QPointF(3, 13), QPointF(13, 13)})
            p.drawRoundedRect(QRectF(o, QSizeF(8, 8)), 2, 2);
    } else if (name == "box"_L1) {
        p.drawRoundedRect(QRectF(3, 8, 18, 13), 2, 2);
        // The lid is one unit wider than the body on each side and ends at y = 8, where the body
        // starts.
        p.drawRoundedRect(QRectF(2, 3, 20, 5), 1.5, 1.5);
        p.drawLine(QPointF(9.5, 12.5), QPointF(14.5, 12.5));
    } else if (name == "mosaic"_L1) {
        p.drawRoundedRect(QRectF(3, 3, 18, 18), 3, 3);
        p.drawLine(QPointF(3, 15), QPointF(9, 10));
        p.drawLine(QPointF(9, 10), QPointF(14, 15));
        p.drawLine(QPointF(13, 14), QPointF(16, 12));
        p.drawLine(QPointF(16, 12), QPointF(21, 16));
        fillSpark(QPointF(16, 7.5), 3);
    } else if (name == "note"_L1) {
        p.drawRoundedRect(QRectF(4, 3, 13, 18), 2, 2);
        p.drawLine(QPointF(7.5, 8), QPointF(13.5, 8));
        p.drawLine(QPointF(7.5, 12), QPointF(11.5, 12));
        p.drawLine(QPointF(13, 19), QPointF(21, 11));
        p.drawLine(QPointF(21, 11), QPointF(19.5, 9.5));
    } else if (name == "layers"_L1) {
        QPolygonF top{QPointF(12, 3), QPointF(21, 8), QPointF(12, 13), QPointF(3, 8)};
        p.drawPolygon(top);
        // The lower sheets are open lines, 4 units apart, because the sheet above hides their back
        // edges.
        p.drawPolyline(QPolygonF{QPointF(3, 12), QPointF(12, 17), QPointF(21, 12)});
        p.drawPolyline(QPolygonF{QPointF(3, 16), QPointF(12, 21), QPointF(21, 16)});
    } else if (name == "palette"_L1) {
        QPainterPath path;
        path.moveTo(12, 3);
        path.cubicTo(5, 3, 2.5, 9, 3.5, 13.5);
        path.cubicTo(4.5, 18.5, 9, 21, 12, 21);
        path.cubicTo(14, 21, 14, 19, 13, 17.5);
        path.cubicTo(12, 16, 13, 14.5, 15, 14.5);
        path.lineTo(18, 14.5);
        path.cubicTo(21, 14.5, 21.5, 11, 21, 9);
        path.cubicTo(20, 5, 16, 3, 12, 3);
        p.drawPath(path);
        // The outline had to be drawn first: with this brush set, drawPath would fill the whole
        // shape and hide the dots.
        p.setBrush(colour);
        for (const QPointF c : {QPointF(8, 10), QPointF(12, 7), QPointF(16.5, 9)})
            p.drawEllipse(c, 1.2, 1.2);
    } else if (name == "media"_L1) {
        p.drawRoundedRect(QRectF(6, 3, 15, 13), 2, 2);
        // Only the left and bottom edges of the rear frame are drawn, as the front one would cover
        // the rest.
        p.drawPolyline(QPolygonF{QPointF(3, 7), QPointF(3, 19), QPointF(17, 19)});
        QPolygonF play{QPointF(11.5, 6.5), QPointF(16.5, 9.5), QPointF(11.5, 12.5)};
        p.drawPolygon(play);
    } else if (name == "clock"_L1) {
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawPolyline(QPolygonF{QPointF(12, 7), QPointF(12, 12), QPointF(15.5, 14)});
    } else if (name == "token"_L1) {
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawEllipse(QPointF(12, 12), 5, 5);
        p.drawLine(QPointF(12, 9.5), QPointF(12, 14.5));
    } else if (name == "gear"_L1) {
        p.drawEllipse(QPointF(12, 12), 3, 3);
        QPainterPath cog;
        // Eight teeth, one every 45 degrees. Each has an outer edge at radius 9 from -12 to +12
        // degrees, then drops to radius 6.6 at +33. The next tooth starts at 45 - 12 = 33 degrees
        // too, so that side is radial while the other slopes.
        for (int i = 0; i < 8; ++i) {
            const qreal a0 = qDegreesToRadians(i * 45.0 - 12);
            const qreal a1 = qDegreesToRadians(i * 45.0 + 12);
            const qreal a2 = qDegreesToRadians(i * 45.0 + 33);
            const QPointF o0(12 + 9 * qCos(a0), 12 + 9 * qSin(a0));
            const QPointF o1(12 + 9 * qCos(a1), 12 + 9 * qSin(a1));
            const QPointF i2(12 + 6.6 * qCos(a2), 12 + 6.6 * qSin(a2));
            // The first point needs moveTo, since lineTo on an empty path would start from (0, 0).
            if (i == 0)
                cog.moveTo(o0);
            else
                cog.lineTo(o0);
            cog.lineTo(o1);
            cog.lineTo(i2);
        }
        cog.closeSubpath();
        p.drawPath(cog);
    } else if (name == "search"_L1) {
        p.drawEllipse(QPointF(10.5, 10.5), 6.5, 6.5);
        // The circle's edge on the diagonal is at about 10.5 + 6.5 × 0.707 = 15.1, so the handle
        // starts just outside it and the stroke widths close the gap.
        p.drawLine(QPointF(15.5, 15.5), QPointF(20.5, 20.5));
    } else if (name == "phone"_L1) {
        p.drawRoundedRect(QRectF(6.5, 2.5, 11, 19), 2.5, 2.5);
        p.drawLine(QPointF(10.5, 18), QPointF(13.5, 18));
    } else if (name == "shield"_L1) {
        QPainterPath path;
        path.moveTo(12, 2.5);
        path.lineTo(20, 5.5);
        path.lineTo(20, 11);
        path.cubicTo(20, 16, 16.5, 19.5, 12, 21.5);
        path.cubicTo(7.5, 19.5, 4, 16, 4, 11);
        path.lineTo(4, 5.5);
        path.closeSubpath();
        p.drawPath(path);
        p.drawPolyline(QPolygonF{QPointF(8.5, 12), QPointF(11, 14.5), QPointF(15.5, 9.5)});
    } else if (name == "mail"_L1) {
        p.drawRoundedRect(QRectF(3, 9, 18, 12), 2, 2);
        p.drawPolyline(QPolygonF{QPointF(3, 10), QPointF(12, 3.5), QPointF(21, 10)});
        p.drawPolyline(QPolygonF{QPointF(3.5, 10.5), QPointF(12, 16), QPointF(20.5, 10.5)});
    } else if (name == "error"_L1) {
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawLine(QPointF(12, 7.5), QPointF(12, 13));
        p.setBrush(colour);
        // The pen still outlines the dot, so its visible radius is 0.6 plus half of 1.8, which is
        // 1.5.
        p.drawEllipse(QPointF(12, 16.3), 0.6, 0.6);
    } else if (name == "cloud-off"_L1) {
        QPainterPath cloud;
        cloud.moveTo(7, 19);
        cloud.cubicTo(3.5, 19, 2, 16.5, 2, 14.5);
        cloud.cubicTo(2, 12, 4, 10, 6.5, 10);
        cloud.cubicTo(7.5, 6.5, 10, 5, 13, 5);
        cloud.cubicTo(17, 5, 19.5, 8, 19.5, 11);
        cloud.cubicTo(21.5, 11.5, 22.5, 13.5, 22, 15.5);
        cloud.cubicTo(21.5, 17.5, 20, 19, 17.5, 19);
        cloud.closeSubpath();
        p.drawPath(cloud);
        p.drawLine(QPointF(3, 3), QPointF(21, 21));
    } else if (name == "image"_L1 || name == "image-off"_L1) {
        p.drawRoundedRect(QRectF(3, 4.5, 18, 15), 2, 2);
        p.drawEllipse(QPointF(8.5, 9.5), 1.6, 1.6);
        p.drawPolyline(QPolygonF{QPointF(3.5, 17.5), QPointF(9, 12.5), QPointF(13, 16), QPointF(16, 13.5),
                                 QPointF(20.5, 17.5)});
        // Both names share the picture; only the "off" one gets the slash, drawn last so that it
        // crosses everything.
        if (name == "image-off"_L1)
            p.drawLine(QPointF(3, 3), QPointF(21, 21));
    } else if (name == "lock"_L1) {
        p.drawRoundedRect(QRectF(5, 10.5, 14, 10.5), 2, 2);
        // drawArc counts in sixteenths of a degree, anticlockwise from three o'clock, so this is
        // the upper half of the ellipse. It ends at y = 10, and the two short lines below carry it
        // down to the body at 10.5.
        p.drawArc(QRectF(8, 4, 8, 12), 0, 180 * 16);
        p.drawLine(QPointF(8, 10), QPointF(8, 10.5));
        p.drawLine(QPointF(16, 10), QPointF(16, 10.5));
    } else if (name == "sparkle"_L1) {
        fillSpark(QPointF(10, 12), 8);
        fillSpark(QPointF(19, 5), 3.5);
    } else if (name == "devices"_L1) {
        p.drawRoundedRect(QRectF(2.5, 4, 14, 10), 1.5, 1.5);
        p.drawLine(QPointF(6, 18), QPointF(12, 18));
        p.drawLine(QPointF(9.5, 14), QPointF(9.5, 18));
        // This outline overlaps the screen's by one unit, from 15.5 to 16.5; nothing is filled, so
        // both edges show.
        p.drawRoundedRect(QRectF(15.5, 9, 6, 11), 1.5, 1.5);
    } else if (name == "wallet"_L1) {
        p.drawRoundedRect(QRectF(3, 6, 18, 14), 2.5, 2.5);
        p.drawLine(QPointF(5, 6), QPointF(16, 3));
        p.drawRoundedRect(QRectF(14, 11, 7, 4.5), 1.5, 1.5);
    } else if (name == "arrow-right"_L1) {
        p.drawLine(QPointF(4, 12), QPointF(20, 12));
        p.drawPolyline(QPolygonF{QPointF(14, 6), QPointF(20, 12), QPointF(14, 18)});
    } else if (name == "chevron-down"_L1) {
        p.drawPolyline(QPolygonF{QPointF(6, 9), QPointF(12, 15), QPointF(18, 9)});
    } else if (name == "home"_L1) {
        p.drawPolyline(QPolygonF{QPointF(3, 11), QPointF(12, 3.5), QPointF(21, 11)});
        // At x = 5.5 the roof line is at about y = 8.9, so walls starting at 9 meet it.
        p.drawPolyline(QPolygonF{QPointF(5.5, 9), QPointF(5.5, 20.5), QPointF(18.5, 20.5), QPointF(18.5, 9)});
    } else if (name == "flame"_L1) {
        QPainterPath outer;
        outer.moveTo(12, 2.5);
        outer.cubicTo(13, 7, 19, 9, 19, 14.5);
        outer.cubicTo(19, 18.5, 15.8, 21.5, 12, 21.5);
        outer.cubicTo(8.2, 21.5, 5, 18.5, 5, 14.5);
        outer.cubicTo(5, 11, 7.5, 9.5, 8.5, 7);
        outer.cubicTo(9.5, 9, 10, 10, 11, 10.5);
        outer.cubicTo(11.5, 8, 11.5, 5, 12, 2.5);
        p.drawPath(outer);
        QPainterPath inner;
        inner.moveTo(12, 13);
        inner.cubicTo(14.5, 15, 15, 16.5, 14.5, 18);
        inner.cubicTo(14, 19.5, 10, 19.5, 9.5, 18);
        inner.cubicTo(9, 16.5, 10.5, 15, 12, 13);
        // The inner flame is filled in the glyph's colour to stand out from the outer one, which
        // is only outlined.
        p.fillPath(inner, colour);
    } else if (name == "megaphone"_L1) {
        QPolygonF horn{QPointF(4, 9.5), QPointF(15, 4.5), QPointF(15, 19.5), QPointF(4, 14.5)};
        p.drawPolygon(horn);
        p.drawLine(QPointF(6.5, 15.5), QPointF(8.5, 20.5));
        p.drawLine(QPointF(18, 9.5), QPointF(20.5, 8));
        p.drawLine(QPointF(18.5, 12), QPointF(21.5, 12));
        p.drawLine(QPointF(18, 14.5), QPointF(20.5, 16));
    } else if (name == "new-badge"_L1) {
        QPolygonF burst;
        // Twenty-four points, 15 degrees apart, alternate between radius 10 and 8, which makes
        // twelve spikes. Subtracting a quarter turn puts the first at the top, (12, 2).
        for (int i = 0; i < 24; ++i) {
            const qreal r = i % 2 == 0 ? 10 : 8;
            const qreal a = M_PI * 2 * i / 24 - M_PI / 2;
            burst << QPointF(12 + r * qCos(a), 12 + r * qSin(a));
        }
        p.drawPolygon(burst);
        QFont font = p.font();
        // The font size is in grid units as well: 7 becomes 14 pixels in a glyph drawn at 48.
        font.setPixelSize(7);
        font.setBold(true);
        p.setFont(font);
        p.drawText(QRectF(4, 7, 16, 10), Qt::AlignCenter, u"NEW"_s);
    } else if (name == "cloud-check"_L1) {
        QPainterPath cloud;
        cloud.moveTo(7, 19);
        cloud.cubicTo(3.5, 19, 2, 16.5, 2.5, 14);
        cloud.cubicTo(3, 11.5, 5, 10.5, 6.5, 10.5);
        cloud.cubicTo(7, 6.5, 10, 4.5, 13, 4.5);
        cloud.cubicTo(16.5, 4.5, 19, 7, 19, 10.5);
        cloud.cubicTo(21.5, 11, 22.5, 13, 22, 15.5);
        cloud.cubicTo(21.5, 17.5, 20, 19, 17.5, 19);
        cloud.closeSubpath();
        p.drawPath(cloud);
        p.drawPolyline(QPolygonF{QPointF(8.5, 12.5), QPointF(11.2, 15.2), QPointF(16, 10.2)});
    } else if (name == "check"_L1) {
        p.drawPolyline(QPolygonF{QPointF(5, 12.5), QPointF(10, 17.5), QPointF(19.5, 7)});
    }
    p.restore();
}

QIcon icon(const QString& name, const QColor& colour, int size) {
    // Size 20 gives 40 by 40 device pixels. With the ratio of 2 set before painting starts, the
    // painter still works in coordinates from 0 to 20.
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2.0);
    // A new pixmap's content is undefined, so it must be cleared before the glyph goes on.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paint(painter, name, QRectF(0, 0, size, size), colour);
    // Painting must end before the pixmap is handed to the icon.
    painter.end();
    return QIcon(pixmap);
}

} // namespace GlyphIcon
