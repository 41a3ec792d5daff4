/*
 * Paints a poster from a layout template, a set of texts and an optional product picture.
 * renderPoster reads both JSON objects through helpers that replace unusable values with defaults,
 * then paints from back to front: gradient, decoration, product, texts, price, button and corner
 * badge. Positions are worked out from the bottom edge upwards for the button, badge and product,
 * while the title block is fitted above the product. Most measures are multiples of unit, the
 * shorter side divided by 1080. The decoration takes its randomness from one Dice, so the order of
 * its draws is part of the picture.
 */
#include "render/PosterRenderer.h"

#include "render/PaintKit.h"

#include <QJsonArray>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace render {
namespace {

using paint::Dice;

// from and to are the ends of the background gradient, and from also colours the lettering of the
// button and corner badge. accent fills the badges and dots; ink is for text lying on the
// background.
struct Palette {
    QColor from;
    QColor to;
    QColor accent;
    QColor ink;
};

// Types other than promotion and campaign, unknown ones included, share the last palette.
Palette defaultPalette(const QString& type) {
    if (type == "promotion"_L1)
        return {QColor(0xD7, 0x1D, 0x22), QColor(0xFF, 0xA1, 0x3A), QColor(0xFF, 0xE1, 0x5A), Qt::white};
    if (type == "campaign"_L1)
        return {QColor(0x17, 0x3F, 0x70), QColor(0x1E, 0x8C, 0x89), QColor(0x7C, 0xF2, 0xD6), Qt::white};
    return {QColor(0x11, 0x18, 0x27), QColor(0x23, 0x73, 0xA9), QColor(0x8F, 0xD3, 0xFF), Qt::white};
}

// A missing key, a value that is not a string and a colour name QColor cannot parse all give the
// fallback.
QColor colorOr(const QJsonValue& value, const QColor& fallback) {
    const QColor c(value.toString());
    return value.isString() && c.isValid() ? c : fallback;
}

// Values outside 200 to 4096 are replaced, not clamped: 5000 gives the fallback, not 4096. So does
// 1080.5, because toInt() yields 0 for a number that is not whole.
int sizeOr(const QJsonValue& value, int fallback) {
    const int v = value.isDouble() ? value.toInt() : 0;
    return v >= 200 && v <= 4096 ? v : fallback;
}

// Accepts 0 and 1 themselves; a value such as 1.2 gives the fallback and is not cut to 1.
qreal fraction(const QJsonObject& box, const QString& key, qreal fallback) {
    const QJsonValue v = box.value(key);
    return v.isDouble() && v.toDouble() >= 0 && v.toDouble() <= 1 ? v.toDouble() : fallback;
}

// Paints one backdrop and then the dots common to them all. Shapes use fractions of the canvas,
// measured from the origin. The hills and waves take numbers from dice first, so adding or
// removing a draw there also moves the dots that follow.
void drawDirection(QPainter& p, const QRectF& r, const QString& direction, const QString& type,
                   const Palette& c, Dice& dice) {
    const qreal w = r.width();
    const qreal h = r.height();
    p.setPen(Qt::NoPen);
    if (direction == "brand_stage"_L1) {
        // spotlight cones onto a round stage
        for (int i = 0; i < 3; ++i) {
            QPolygonF cone;
            // The lamps sit at 20%, 50% and 80% of the width, but the cones share one foot from
            // 20% to 80%, so their faint white adds up where they cross above the stage.
            const qreal x = w * (0.2 + 0.3 * i);
            cone << QPointF(x - w * 0.03, 0) << QPointF(x + w * 0.03, 0)
                 << QPointF(w * 0.5 + w * 0.3, h * 0.78) << QPointF(w * 0.5 - w * 0.3, h * 0.78);
            p.setBrush(QColor(255, 255, 255, 18));
            p.drawPolygon(cone);
        }
        p.setBrush(QColor(255, 255, 255, 40));
        p.drawEllipse(QPointF(w / 2, h * 0.78), w * 0.36, h * 0.04);
    } else if (direction == "lifestyle"_L1) {
        p.setBrush(QColor(255, 244, 220, 40));
        p.drawRoundedRect(QRectF(w * 0.62, h * 0.06, w * 0.3, h * 0.3), 20, 20);
        p.setBrush(QColor(255, 255, 255, 25));
        p.drawRect(QRectF(0, h * 0.78, w, h * 0.22));
    } else if (direction == "natural"_L1) {
        for (int layer = 0; layer < 2; ++layer) {
            QPainterPath hill(QPointF(0, h));
            // The second ridge lies 6% of the height above the first and is more opaque. Each
            // ridge point strays by up to 3%, which keeps the first between 75% and 81% of the
            // height.
            hill.lineTo(0, h * (0.8 - layer * 0.06));
            for (int i = 1; i <= 5; ++i)
                hill.lineTo(w * i / 5.0, h * (0.78 - layer * 0.06) + dice.range(-h * 0.03, h * 0.03));
            hill.lineTo(w, h);
            hill.closeSubpath();
            p.setBrush(QColor(40, 140, 90, 70 + layer * 40));
            p.drawPath(hill);
        }
    } else if (direction == "future"_L1) {
        p.setBrush(Qt::NoBrush);
        for (int i = 0; i < 4; ++i) {
            QColor ring = c.accent;
            // Rings fade outwards, from alpha 140 down to 65, while their horizontal radius grows
            // from 28% to 49% of the width.
            ring.setAlpha(140 - i * 25);
            p.setPen(QPen(ring, 4));
            p.drawEllipse(QPointF(w / 2, h * 0.56), w * (0.28 + i * 0.07), w * (0.28 + i * 0.07) * 0.35);
        }
        // Switches the outline off again, or the dots below would be drawn with the last ring's
        // pen.
        p.setPen(Qt::NoPen);
    } else if (direction == "minimal"_L1) {
        p.setBrush(QColor(255, 255, 255, 16));
        p.drawRect(QRectF(w * 0.08, h * 0.08, w * 0.84, h * 0.84));
    } else {
        // "random": the poster type's own decoration, varied by the title.
        if (type == "promotion"_L1) {
            for (int i = 0; i < 18; ++i) {
                QPolygonF ray;
                // Eighteen rays 20° apart close the full circle; each is 9° wide and leaves an 11°
                // gap.
                const qreal a0 = i * 20.0, a1 = a0 + 9;
                const QPointF centre(w / 2, h * 0.55);
                ray << centre
                    << centre + QPointF(qCos(qDegreesToRadians(a0)), qSin(qDegreesToRadians(a0))) * h
                    << centre + QPointF(qCos(qDegreesToRadians(a1)), qSin(qDegreesToRadians(a1))) * h;
                p.setBrush(QColor(255, 255, 255, 22));
                p.drawPolygon(ray);
            }
        } else if (type == "campaign"_L1) {
            for (int i = 0; i < 4; ++i) {
                QPainterPath wave(QPointF(0, h * (0.2 + 0.18 * i)));
                wave.cubicTo(QPointF(w * 0.3, h * (0.12 + 0.18 * i) + dice.range(-40, 40)),
                             QPointF(w * 0.7, h * (0.3 + 0.18 * i)), QPointF(w, h * (0.22 + 0.18 * i)));
                // strokePath uses the pen passed to it, so the painter's own pen stays off for the
                // dots.
                p.strokePath(wave, QPen(QColor(255, 255, 255, 30), 26, Qt::SolidLine, Qt::RoundCap));
            }
        } else {
            QRadialGradient spot(QPointF(w / 2, h * 0.5), w * 0.55);
            spot.setColorAt(0, QColor(255, 255, 255, 70));
            // Full transparency is reached exactly at the ellipse's radius, so the spot has no
            // visible rim.
            spot.setColorAt(1, QColor(255, 255, 255, 0));
            p.setBrush(spot);
            p.drawEllipse(QPointF(w / 2, h * 0.5), w * 0.55, w * 0.55);
        }
    }
    for (int i = 0; i < 24; ++i) {
        QColor dot = c.accent;
        dot.setAlpha(int(dice.range(30, 90)));
        p.setBrush(dot);
        const qreal radius = dice.range(3, 9);
        p.drawEllipse(QPointF(dice.unit() * w, dice.unit() * h), radius, radius);
    }
}

} // namespace

// layout gives size, colours, alignment and product area; canvas gives the texts and the visual
// direction. A null reference yields a poster without a product. An empty subtitle, selling point
// or price is left out, while title and call to action have default wording.
QImage renderPoster(const QJsonObject& layout, const QJsonObject& canvas, const QImage& reference) {
    const QString type = layout.value(u"poster_type"_s).toString(u"new_product"_s);
    const Palette fallback = defaultPalette(type);
    const QJsonObject background = layout.value(u"background"_s).toObject();
    // Each colour falls back separately, so a template may override just one of them.
    const Palette c{colorOr(background.value(u"from"_s), fallback.from),
                    colorOr(background.value(u"to"_s), fallback.to),
                    colorOr(layout.value(u"accent_color"_s), fallback.accent),
                    colorOr(layout.value(u"text_color"_s), fallback.ink)};
    const int width = sizeOr(layout.value(u"width"_s), 1080);
    const int height = sizeOr(layout.value(u"height"_s), 1440);
    const bool left = layout.value(u"text_align"_s).toString() == "left"_L1;
    const int align = left ? Qt::AlignLeft : Qt::AlignHCenter;

    // Trimming makes a text of blanks count as empty, and so does a missing or non-string value.
    auto text = [&](const char* key) { return canvas.value(QLatin1StringView(key)).toString().trimmed(); };
    const QString title = text("title");
    const QString subtitle = text("subtitle");
    const QString point = text("selling_point");
    const QString price = text("price");
    QString cta = text("cta");
    if (cta.isEmpty())
        cta = u"立即了解"_s;
    const QString direction = text("visual_direction");

    // A new QImage holds uninitialised pixels, so the gradient has to cover the whole canvas
    // before other drawing.
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF r(0, 0, width, height);
    // A 1080×1440 poster has a unit of 1; at 540×720 it is 0.5, which turns the 80 unit margin
    // into 40 pixels.
    const qreal unit = std::min(width, height) / 1080.0;
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, c.from);
    g.setColorAt(1, c.to);
    p.fillRect(r, g);
    // Only these three texts feed the seed, so editing the price or subtitle leaves the
    // decorations where they were.
    Dice dice(paint::seedOf(title + direction + type));
    drawDirection(p, r, direction, type, c, dice);

    // Lay the poster out from the bottom up: the call to action, the price badge, then the product in
    // whatever of its template area is left, so nothing overlaps whatever the template asks for.
    const QRectF button(width / 2.0 - 220 * unit, height - 170 * unit, 440 * unit, 100 * unit);
    const QRectF badge(80 * unit, button.top() - 30 * unit - 110 * unit, width - 160 * unit, 110 * unit);
    // At 1080×1440 the button starts at 1270 and the badge at 1130. The product must then end by
    // 1094 with a price, or by 1234 without one.
    const qreal productLimit = (price.isEmpty() ? button.top() : badge.top()) - 36 * unit;
    const QJsonObject area = layout.value(u"product_area"_s).toObject();
    QRectF productBox(fraction(area, u"x"_s, 0.12) * width, fraction(area, u"y"_s, 0.34) * height,
                      fraction(area, u"width"_s, 0.76) * width, fraction(area, u"height"_s, 0.42) * height);
    // setBottom moves only the lower edge, so the box shrinks and may even get a negative height
    // if its top lies below the limit. The height check that follows skips the product then.
    productBox.setBottom(std::min(productBox.bottom(), productLimit));
    if (!reference.isNull() && productBox.height() > 40)
        paint::drawProduct(p, reference, productBox);

    const qreal margin = 80 * unit;
    const QRectF textColumn(margin, 0, width - 2 * margin, height);
    // Title block above the product, clear of the corner badge of new-product posters.
    const bool cornerBadge = type == "new_product"_L1;
    // The 180 units kept free above the product hold the subtitle and the pill. With the default
    // area at 1080×1440 the title ends at 309.6, the subtitle starts at 321.6 and the pill runs
    // from 393.6 to 453.6, leaving 36 before the product at 489.6.
    const QRectF titleRect(textColumn.left(), height * 0.07,
                           textColumn.width() - (cornerBadge && left ? 150 * unit : 0),
                           std::max(80 * unit, productBox.top() - height * 0.07 - 180 * unit));
    // Bottom alignment keeps a short title next to its subtitle, with the spare room above it.
    const QRectF titleTaken =
        paint::drawFittedText(p, titleRect, title.isEmpty() ? u"让好产品被看见"_s : title, 120 * unit,
                              56 * unit, QFont::Black, c.ink, align | Qt::AlignBottom);
    const qreal subTop = titleTaken.isNull() ? titleRect.bottom() : titleTaken.bottom() + 12 * unit;
    paint::drawFittedText(p, QRectF(textColumn.left(), subTop, textColumn.width(), 60 * unit), subtitle,
                          44 * unit, 26 * unit, QFont::Medium, c.ink, align | Qt::AlignTop);
    if (!point.isEmpty()) {
        // Counted from the subtitle's top, so the pill keeps its place when the subtitle is empty.
        const qreal pillTop = subTop + 72 * unit;
        QFontMetricsF metrics(paint::cjkFont(32 * unit, QFont::Medium));
        // Measured at the largest size the text may take. Of the 80 units added, 60 go to the
        // insets below and 20 stay spare, so the text need not wrap: 300 pixels of text at unit 1
        // get a 380 pixel pill. Longer text is held to the column and shrinks.
        const qreal pillWidth = qMin(textColumn.width(), metrics.horizontalAdvance(point) + 80 * unit);
        const qreal pillLeft = left ? textColumn.left() : (width - pillWidth) / 2;
        const QRectF pill(pillLeft, pillTop, pillWidth, 60 * unit);
        paint::drawPill(p, pill, QColor(255, 255, 255, 36), QColor(255, 255, 255, 110));
        paint::drawFittedText(p, pill.adjusted(30 * unit, 4 * unit, -30 * unit, -4 * unit), point, 32 * unit,
                              20 * unit, QFont::Medium, c.ink, Qt::AlignCenter);
    }

    if (!price.isEmpty()) {
        p.save();
        p.setPen(Qt::NoPen);
        p.setBrush(c.accent);
        QPainterPath tag;
        tag.addRoundedRect(badge, 28 * unit, 28 * unit);
        p.drawPath(tag);
        p.restore();
        // Chooses lettering that contrasts with the badge. The default promotion accent has a
        // lightness of about 0.68 and gets dark red; a template accent of #D71D22, at about 0.48,
        // gets white.
        const QColor onAccent = c.accent.lightnessF() > 0.6 ? QColor(0x7A, 0x0E, 0x12) : QColor(Qt::white);
        paint::drawFittedText(p, badge.adjusted(30 * unit, 8 * unit, -30 * unit, -8 * unit), price, 60 * unit,
                              28 * unit, QFont::Black, onAccent, Qt::AlignCenter);
    }
    paint::drawPill(p, button, Qt::white);
    paint::drawFittedText(p, button.adjusted(24 * unit, 6 * unit, -24 * unit, -6 * unit), cta + u"  →"_s,
                          46 * unit, 26 * unit, QFont::Bold, c.from.darker(110), Qt::AlignCenter);
    if (type == "new_product"_L1) {
        // At 1080 wide the badge starts at x = 910, while a left-aligned title has been narrowed
        // to end at 850.
        const QRectF corner(width - 170 * unit, 36 * unit, 130 * unit, 130 * unit);
        p.setPen(Qt::NoPen);
        p.setBrush(c.accent);
        p.drawEllipse(corner);
        paint::drawFittedText(p, corner.adjusted(10, 10, -10, -10), u"NEW"_s, 44 * unit, 24 * unit,
                              QFont::Black, c.from, Qt::AlignCenter);
    }
    // Ends painting explicitly, so the painter has let go of the image before it is returned.
    p.end();
    return image;
}

} // namespace render
