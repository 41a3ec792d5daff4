/*
 * Works out which pictures a run should contain and paints each one in layers on a single canvas.
 * planCreativeSlots expands requested counts into an ordered list and numbers the repeats of a
 * type; composeProductImage draws one type and variant at a time. It paints from back to front:
 * backdrop, props, product, text panels, then the logo. The first three share floorY, the height
 * at which things stand, so a layout change has to move it together with the product box.
 * Scattered decoration draws its numbers from one seeded Dice, and white-background pictures leave
 * early with the product alone.
 */
#include "render/ProductImageCompositor.h"

#include "render/Catalogue.h"
#include "render/PaintKit.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace render {
namespace {

using paint::Dice;

// One row per image type. The group and role are UTF-8 literals, decoded with fromUtf8 when a slot
// is built.
struct TypeInfo {
    QLatin1StringView type;
    const char* group;
    const char* role;
    // Marks the types that are numbered together as one detail set, across their different type
    // names.
    bool detail;
};

// Row order is the order in which planCreativeSlots emits images, and imageTypes derives the list
// of valid names from these rows. A new row also needs its own branches in composeProductImage;
// without them it gets the default product box and the brand story panel.
const QList<TypeInfo>& typeTable() {
    static const QList<TypeInfo> table = {
        {"MAIN_VISUAL"_L1, "主图组", "首屏主图", false},
        {"LIFESTYLE_SCENE"_L1, "场景氛围组", "生活场景图", false},
        {"SELLING_POINT"_L1, "卖点图组", "核心卖点图", false},
        {"WHITE_BACKGROUND"_L1, "主图组", "白底商品图", false},
        {"DETAIL_TEXTURE"_L1, "详情页视觉组", "细节质感图", true},
        {"DETAIL_USAGE"_L1, "详情页视觉组", "使用方式图", true},
        {"DETAIL_STORY"_L1, "详情页视觉组", "品牌故事图", true},
        {"SMART_MATCH"_L1, "场景氛围组", "智能搭配图", false},
    };
    return table;
}

// ---- backdrops ---------------------------------------------------------------------------------------

void fillVertical(QPainter& p, const QRectF& r, const QColor& top, const QColor& bottom) {
    // The gradient runs between the rectangle's own edges, so a band that covers part of the
    // canvas still shows the full change from top to bottom.
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.fillRect(r, g);
}

// The colour is taken by value because its alpha is set to zero for the outer stop, which makes
// the disc fade out at its rim. The painter is left with no pen and the gradient as brush, so code
// that draws next must set what it needs.
void glow(QPainter& p, const QPointF& c, qreal radius, QColor color) {
    QRadialGradient g(c, radius);
    g.setColorAt(0, color);
    color.setAlpha(0);
    g.setColorAt(1, color);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(c, radius, radius);
}

// The floor line sits where the product stands, so every backdrop agrees with the product's shadow.
void drawBackdrop(QPainter& p, const QRectF& r, const SceneTemplate& s, qreal floorY, Dice& dice) {
    // Every case covers the whole canvas, which matters because the image starts with undefined
    // pixels. Positions are fractions of w and h, so a scene keeps its arrangement in each aspect
    // ratio. Each dice call advances one shared sequence, so a call added early in a case shifts
    // everything scattered after it.
    const qreal w = r.width();
    const qreal h = r.height();
    p.setRenderHint(QPainter::Antialiasing);
    switch (s.backdrop) {
    case Backdrop::Studio: {
        fillVertical(p, r, s.top, s.bottom);
        glow(p, QPointF(w * 0.5, floorY - h * 0.2), w * 0.7, QColor(255, 255, 255, 150));
        // The shading starts a little above floorY, fully transparent, so wall and floor blend
        // without a visible edge. The rectangle is taller than the space left and is simply cut
        // off at the canvas border.
        QLinearGradient floor(QPointF(0, floorY - h * 0.05), QPointF(0, h));
        floor.setColorAt(0, QColor(0, 0, 0, 0));
        floor.setColorAt(1, QColor(0, 0, 0, 30));
        p.fillRect(QRectF(0, floorY - h * 0.05, w, h), floor);
        break;
    }
    case Backdrop::Marble: {
        fillVertical(p, r, s.top, s.bottom);
        // Veins run the same general way across the slab, wandering gently, each with a soft halo.
        for (int i = 0; i < 4; ++i) {
            // A vein may start above the canvas but always falls to the right, by 0.15 to 0.45 of
            // the height. It runs from -0.05w to 1.05w so that the round line ends stay out of
            // sight.
            const qreal startY = dice.range(-0.1, 0.9) * h;
            const qreal drop = dice.range(0.15, 0.45) * h;
            QPainterPath path(QPointF(-0.05 * w, startY));
            path.cubicTo(QPointF(w * 0.3, startY + dice.range(-0.08, 0.08) * h + drop * 0.3),
                         QPointF(w * 0.65, startY + dice.range(-0.08, 0.08) * h + drop * 0.7),
                         QPointF(1.05 * w, startY + drop));
            // The wide stroke at alpha 14 goes down first as the halo; the thin one at alpha 40
            // then follows the same path as the vein itself.
            p.strokePath(path,
                         QPen(QColor(150, 150, 155, 14), dice.range(10, 18), Qt::SolidLine, Qt::RoundCap));
            p.strokePath(path,
                         QPen(QColor(120, 120, 128, 40), dice.range(1.2, 2.4), Qt::SolidLine, Qt::RoundCap));
        }
        p.fillRect(QRectF(0, floorY, w, h - floorY), QColor(255, 255, 255, 120));
        p.fillRect(QRectF(0, floorY, w, 4), QColor(s.accent.red(), s.accent.green(), s.accent.blue(), 160));
        break;
    }
    case Backdrop::Nature: {
        fillVertical(p, QRectF(0, 0, w, floorY), s.top, QColor(255, 255, 255));
        glow(p, QPointF(w * 0.82, h * 0.12), w * 0.22, QColor(255, 246, 200, 230));
        // Hills are painted from far to near, each later one lower, darker and more saturated. The
        // bases sit 0.16, 0.11 and 0.06 of the height above the floor, and the jitter is at most
        // 0.03, so even the nearest ridge stays above floorY.
        for (int layer = 0; layer < 3; ++layer) {
            QPainterPath hill(QPointF(0, floorY));
            const qreal base = floorY - h * (0.16 - layer * 0.05);
            for (int i = 0; i <= 6; ++i)
                hill.lineTo(w * i / 6.0, base + dice.range(-h * 0.03, h * 0.03));
            hill.lineTo(w, floorY);
            hill.closeSubpath();
            p.setPen(Qt::NoPen);
            p.setBrush(QColor::fromHsv(105 + layer * 8, 90 + layer * 40, 200 - layer * 35, 255));
            p.drawPath(hill);
        }
        fillVertical(p, QRectF(0, floorY, w, h - floorY), QColor(0xE9, 0xF5, 0xE1), QColor(0xB7, 0xD9, 0xA3));
        // Leaves alternate between the left 16% and the right 16% of the width, which keeps the
        // middle free for the product. They have no outline because the NoPen set for the hills
        // still applies.
        for (int i = 0; i < 14; ++i) {
            p.save();
            const QPointF at(i % 2 ? dice.range(0, 0.16) * w : dice.range(0.84, 1.0) * w,
                             dice.range(0.05, 0.9) * h);
            p.translate(at);
            p.rotate(dice.range(0, 360));
            p.setBrush(QColor::fromHsv(100 + int(dice.range(0, 30)), 150, 150, 220));
            p.drawEllipse(QRectF(-w * 0.05, -w * 0.018, w * 0.1, w * 0.036));
            p.restore();
        }
        break;
    }
    case Backdrop::Kitchen: {
        p.fillRect(QRectF(0, 0, w, floorY), s.top);
        QPen grout(QColor(0, 0, 0, 22), 2);
        p.setPen(grout);
        // Nine tiles span the width and a row is 0.6 of a tile high: at w = 1080 that gives tiles
        // of 120 by 72 pixels.
        const qreal tile = w / 9;
        for (qreal y = 0; y < floorY; y += tile * 0.6)
            p.drawLine(QPointF(0, y), QPointF(w, y));
        for (qreal x = 0; x < w; x += tile)
            p.drawLine(QPointF(x, 0), QPointF(x, floorY));
        fillVertical(p, QRectF(0, floorY, w, h - floorY), s.bottom, s.bottom.darker(130));
        QPen grain(QColor(90, 50, 20, 40), 2);
        p.setPen(grain);
        for (int i = 0; i < 12; ++i) {
            const qreal y = floorY + dice.range(0.05, 1.0) * (h - floorY);
            p.drawLine(QPointF(0, y), QPointF(w, y + dice.range(-8, 8)));
        }
        glow(p, QPointF(w * 0.15, h * 0.1), w * 0.5, QColor(255, 250, 235, 140));
        break;
    }
    case Backdrop::Neon: {
        fillVertical(p, r, s.top, s.bottom);
        const QPointF centre(w * 0.5, floorY - h * 0.2);
        // Rings grow outwards with radii of 0.30w, 0.38w and 0.46w while the line gets thinner and
        // fainter. The middle one is pink, the other two take the scene's accent.
        for (int ring = 0; ring < 3; ++ring) {
            QColor c = ring == 1 ? QColor(255, 64, 200) : s.accent;
            c.setAlpha(200 - ring * 40);
            p.setPen(QPen(c, 6 - ring));
            p.setBrush(Qt::NoBrush);
            const qreal radius = w * (0.3 + ring * 0.08);
            p.drawEllipse(centre, radius, radius);
        }
        glow(p, centre, w * 0.45, QColor(s.accent.red(), s.accent.green(), s.accent.blue(), 70));
        QLinearGradient floor(QPointF(0, floorY), QPointF(0, h));
        floor.setColorAt(0, QColor(40, 30, 90));
        floor.setColorAt(1, QColor(5, 5, 20));
        p.fillRect(QRectF(0, floorY, w, h - floorY), floor);
        p.setPen(QPen(QColor(s.accent.red(), s.accent.green(), s.accent.blue(), 90), 2));
        // The lines stand 0.03w apart at the floor's far edge and 0.2w apart at the bottom, which
        // gives the floor its perspective. The outer ones end beyond the canvas and are clipped.
        for (int i = -8; i <= 8; ++i)
            p.drawLine(QPointF(w / 2 + i * w * 0.03, floorY), QPointF(w / 2 + i * w * 0.2, h));
        break;
    }
    case Backdrop::Pastel: {
        QLinearGradient g(r.topLeft(), r.bottomRight());
        g.setColorAt(0, s.top);
        g.setColorAt(1, s.bottom);
        p.fillRect(r, g);
        for (int i = 0; i < 16; ++i) {
            QColor c = QColor::fromHsv(int(dice.range(0, 360)), 70, 255, 110);
            const qreal radius = dice.range(0.02, 0.08) * w;
            p.setPen(Qt::NoPen);
            p.setBrush(c);
            // Scaling by floorY instead of h keeps the bubble centres on the wall, above the pale
            // disc the product stands on.
            p.drawEllipse(QPointF(dice.unit() * w, dice.unit() * floorY), radius, radius);
        }
        p.setBrush(QColor(255, 255, 255, 150));
        p.drawEllipse(QPointF(w / 2, floorY + h * 0.02), w * 0.42, h * 0.05);
        break;
    }
    case Backdrop::Wood: {
        fillVertical(p, QRectF(0, 0, w, floorY), s.top, s.top.darker(108));
        // window light falling across the wall
        p.save();
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 240, 70));
        // A slanted four-sided patch, wider at the floor than at the top, stands for the light.
        // The following restore drops its brush before the planks are painted.
        QPolygonF beam;
        beam << QPointF(w * 0.55, 0) << QPointF(w * 0.95, 0) << QPointF(w * 0.6, floorY)
             << QPointF(w * 0.1, floorY);
        p.drawPolygon(beam);
        p.restore();
        const qreal plank = (h - floorY) / 4;
        // Four boards fill the floor exactly. Both the lightening at a board's top and the
        // darkening at its bottom grow with i, so contrast rises towards the viewer: the first
        // uses 100 and 110, the last 118 and 122.
        for (int i = 0; i < 4; ++i) {
            const QRectF board(0, floorY + i * plank, w, plank);
            fillVertical(p, board, s.bottom.lighter(100 + i * 6), s.bottom.darker(110 + i * 4));
            p.fillRect(QRectF(0, board.top(), w, 2), QColor(60, 30, 10, 60));
        }
        break;
    }
    case Backdrop::Water: {
        fillVertical(p, r, s.top, s.bottom);
        p.setBrush(Qt::NoBrush);
        for (int i = 0; i < 10; ++i) {
            const QPointF c(dice.unit() * w, dice.range(0.05, 0.6) * h);
            // Three ellipses share a centre, 2.5 times as wide as high so they look flat on the
            // water, with alpha falling from 70 to 50 to 30 as they spread.
            for (int k = 1; k <= 3; ++k) {
                p.setPen(QPen(QColor(255, 255, 255, 90 - k * 20), 3));
                p.drawEllipse(c, w * 0.03 * k, w * 0.012 * k);
            }
        }
        QLinearGradient floor(QPointF(0, floorY), QPointF(0, h));
        floor.setColorAt(0, QColor(255, 255, 255, 140));
        floor.setColorAt(1, QColor(255, 255, 255, 10));
        p.fillRect(QRectF(0, floorY, w, h - floorY), floor);
        for (int i = 0; i < 20; ++i) {
            const qreal radius = dice.range(4, 14);
            p.setPen(QPen(QColor(255, 255, 255, 160), 2));
            p.setBrush(QColor(255, 255, 255, 50));
            p.drawEllipse(QPointF(dice.unit() * w, dice.unit() * floorY), radius, radius);
        }
        break;
    }
    case Backdrop::Festive: {
        QRadialGradient g(QPointF(w / 2, floorY * 0.6), h * 0.8);
        g.setColorAt(0, s.top.lighter(120));
        g.setColorAt(1, s.bottom);
        p.fillRect(r, g);
        p.setPen(Qt::NoPen);
        for (int i = 0; i < 60; ++i) {
            // Each strip is drawn around the origin after translate and rotate, so it turns about
            // its own centre. Without the save and restore pair the transforms would add up from
            // strip to strip.
            p.save();
            p.translate(dice.unit() * w, dice.unit() * h);
            p.rotate(dice.range(0, 180));
            p.setBrush(i % 3 ? s.accent : QColor(255, 255, 255, 200));
            p.drawRect(QRectF(-6, -14, 12, 28));
            p.restore();
        }
        // Two discs of equal width make a stand: the accent one lies 0.015h lower and is slightly
        // taller, so it shows as a rim below the darker top.
        p.setBrush(QColor(s.accent.red(), s.accent.green(), s.accent.blue(), 220));
        p.drawEllipse(QPointF(w / 2, floorY + h * 0.015), w * 0.38, h * 0.04);
        p.setBrush(s.bottom.darker(120));
        p.drawEllipse(QPointF(w / 2, floorY), w * 0.38, h * 0.035);
        break;
    }
    case Backdrop::Podium: {
        fillVertical(p, r, s.top, s.bottom);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 60));
        p.drawEllipse(QPointF(w * 0.85, h * 0.2), w * 0.25, w * 0.25);
        p.setBrush(QColor(s.accent.red(), s.accent.green(), s.accent.blue(), 60));
        p.drawRect(QRectF(w * 0.05, h * 0.12, w * 0.18, w * 0.18));
        // This ellipse is centred on floorY, where the front face begins. It is painted after that
        // face, so its lower half covers the straight upper edge and the block looks round.
        const QRectF top(w * 0.18, floorY - h * 0.03, w * 0.64, h * 0.06);
        QLinearGradient side(QPointF(0, floorY), QPointF(0, h));
        side.setColorAt(0, QColor(250, 250, 255));
        side.setColorAt(1, s.bottom.darker(115));
        p.setBrush(side);
        p.drawRect(QRectF(top.left(), floorY, top.width(), h - floorY));
        p.setBrush(QColor(255, 255, 255));
        p.drawEllipse(top);
        break;
    }
    case Backdrop::Fabric: {
        fillVertical(p, r, s.top, s.bottom);
        for (int i = 0; i < 7; ++i) {
            QPainterPath fold(QPointF(-w * 0.1, dice.range(0, 1) * h));
            fold.cubicTo(QPointF(w * 0.3, dice.range(0, 1) * h), QPointF(w * 0.7, dice.range(0, 1) * h),
                         QPointF(w * 1.1, dice.range(0, 1) * h));
            p.strokePath(fold,
                         QPen(QColor(255, 255, 255, 45), dice.range(20, 60), Qt::SolidLine, Qt::RoundCap));
            // The same curve is stroked again 30 pixels lower in faint black, which reads as the
            // shadow under the fold.
            p.strokePath(fold.translated(0, 30), QPen(QColor(0, 0, 0, 25), dice.range(10, 40)));
        }
        break;
    }
    case Backdrop::Night: {
        fillVertical(p, r, s.top, s.bottom);
        for (int i = 0; i < 40; ++i) {
            QColor c = i % 3 ? s.accent : QColor(120, 180, 255);
            c.setAlpha(int(dice.range(30, 110)));
            glow(p, QPointF(dice.unit() * w, dice.range(0.05, 0.7) * h), dice.range(0.02, 0.07) * w, c);
        }
        // The floor is painted after the lights, so it covers glows that reach below floorY.
        QLinearGradient floor(QPointF(0, floorY), QPointF(0, h));
        floor.setColorAt(0, QColor(30, 30, 50));
        floor.setColorAt(1, QColor(10, 10, 20));
        p.fillRect(QRectF(0, floorY, w, h - floorY), floor);
        break;
    }
    }
}

// ---- overlays -----------------------------------------------------------------------------------------

bool darkScene(const SceneTemplate* scene) {
    // Only the top colour decides, because the headline lies over that end. For example, a top of
    // (48, 48, 96) has lightness (48 + 96) / 2 / 255 = 0.28 and counts as dark. A null scene
    // counts as light.
    return scene && scene->top.lightnessF() < 0.45;
}

QColor inkFor(const SceneTemplate* scene) {
    return darkScene(scene) ? QColor(255, 255, 255) : QColor(0x1F, 0x23, 0x2B);
}

// The box starts 0.05 of the width in from the left and top and is 0.13 of the width in size, so
// the logo ends at 0.18w at most. drawHeadline relies on that figure when it makes room.
void drawLogo(QPainter& p, const QImage& logo, const QRectF& canvas) {
    if (logo.isNull())
        return;
    const qreal size = canvas.width() * 0.13;
    const QRectF box(canvas.width() * 0.05, canvas.width() * 0.05, size, size);
    const QRectF target = paint::fitRect(logo.size(), box);
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The logo is shrunk with a smooth resample before it is drawn, because the painter's own
    // filtering gives rough edges when a large image is reduced a lot in one go.
    p.drawImage(target, logo.scaled(target.size().toSize(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    p.restore();
}

void drawMaterials(QPainter& p, const QList<QImage>& materials, const QRectF& canvas, qreal floorY) {
    // Up to three materials stand beside the product as props: left, right, then a small one up front.
    static const QRectF slots[] = {
        {0.03, -0.30, 0.26, 0.28}, {0.71, -0.28, 0.26, 0.26}, {0.36, -0.06, 0.16, 0.12}};
    const qreal w = canvas.width();
    const qreal h = canvas.height();
    for (int i = 0; i < materials.size() && i < 3; ++i) {
        // A slot's x, width and height are fractions of the canvas, while its y is an offset from
        // floorY in canvas heights. With h = 1440 and floorY = 1152 the left prop spans y 720 to
        // 1123, just above the floor line. The third slot ends 0.06h below the line, which puts it
        // in front.
        const QRectF slot = slots[i];
        const QRectF box(slot.x() * w, floorY + slot.y() * h, slot.width() * w, slot.height() * h);
        paint::drawProduct(p, materials[i], box);
    }
}

// The band covers 0.05 to 0.18 of the height. The product boxes in composeProductImage start at
// 0.20 or lower, so raising the height here would run text into the product.
QRectF headlineArea(const QRectF& canvas) {
    return QRectF(canvas.width() * 0.08, canvas.height() * 0.05, canvas.width() * 0.84,
                  canvas.height() * 0.13);
}

void drawHeadline(QPainter& p, const QRectF& canvas, const QString& title, const QString& sub,
                  const QColor& ink, const QColor& accent, bool leaveLogoRoom) {
    // Making room for the logo trims both sides equally, so the text stays centred on the canvas.
    // The narrowed band starts at 0.20w, just right of the logo's limit of 0.18w.
    QRectF area = headlineArea(canvas);
    if (leaveLogoRoom)
        area.adjust(canvas.width() * 0.12, 0, -canvas.width() * 0.12, 0);
    const qreal unit = std::min(canvas.width(), canvas.height()) / 1080.0;
    const QRectF taken =
        paint::drawFittedText(p, QRectF(area.left(), area.top(), area.width(), area.height() * 0.62), title,
                              84 * unit, 40 * unit, QFont::Bold, ink, Qt::AlignHCenter | Qt::AlignBottom);
    if (!sub.isEmpty()) {
        // The subtitle hangs from the rectangle returned for the title, not from a fixed line, so
        // the two stay close whatever height the title took. When that rectangle is null it moves
        // up to the top of the band.
        const QRectF subRect(area.left(), taken.isNull() ? area.top() : taken.bottom() + 10 * unit,
                             area.width(), area.height() * 0.36);
        paint::drawFittedText(p, subRect, sub, 40 * unit, 24 * unit, QFont::Medium, accent,
                              Qt::AlignHCenter | Qt::AlignTop);
    }
}

void drawPointPills(QPainter& p, const QRectF& canvas, const QStringList& points, qreal top, bool dark,
                    const QColor& accent) {
    const qreal unit = std::min(canvas.width(), canvas.height()) / 1080.0;
    // At most three points are shown. The return on zero also protects the division by shown
    // below.
    const int shown = int(qMin<qsizetype>(points.size(), 3));
    if (shown == 0)
        return;
    const qreal gap = 18 * unit;
    // The pills share 0.86 of the width after the gaps are taken off. On a 1080 canvas, three of
    // them are (928.8 - 36) / 3 = 297.6 wide, and a single one takes the full 928.8.
    const qreal pillW = (canvas.width() * 0.86 - gap * (shown - 1)) / shown;
    const qreal pillH = 84 * unit;
    qreal x = canvas.width() * 0.07;
    for (int i = 0; i < shown; ++i) {
        const QRectF pill(x, top, pillW, pillH);
        paint::drawPill(p, pill, dark ? QColor(255, 255, 255, 40) : QColor(255, 255, 255, 225),
                        dark ? QColor(255, 255, 255, 120)
                             : QColor(accent.red(), accent.green(), accent.blue(), 140));
        paint::drawFittedText(p, pill.adjusted(24 * unit, 8 * unit, -24 * unit, -8 * unit), points[i],
                              34 * unit, 20 * unit, QFont::Medium,
                              dark ? QColor(Qt::white) : QColor(0x1F, 0x23, 0x2B), Qt::AlignCenter);
        x += pillW + gap;
    }
}

void drawNumberedCards(QPainter& p, const QRectF& area, const QStringList& points, const QColor& accent,
                       bool dark) {
    // The scale comes from the panel's width, not the canvas, so badges and text shrink with a
    // narrow landscape panel.
    const qreal unit = area.width() / 900.0;
    const int shown = int(qMin<qsizetype>(points.size(), 4));
    if (shown == 0)
        return;
    const qreal gap = 16 * unit;
    // Cards divide the height evenly up to a cap. On a 3:4 selling point image the area is 907.2
    // by 547.2, so four cards are about 125 high, while two would get 265 and are held at 151,
    // leaving the rest of the area empty below them.
    const qreal cardH = qMin((area.height() - gap * (shown - 1)) / shown, 150 * unit);
    for (int i = 0; i < shown; ++i) {
        const QRectF card(area.left(), area.top() + i * (cardH + gap), area.width(), cardH);
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(dark ? QColor(255, 255, 255, 30) : QColor(255, 255, 255, 215));
        p.drawRoundedRect(card, 22 * unit, 22 * unit);
        p.setBrush(accent);
        const QRectF badge(card.left() + 20 * unit, card.center().y() - 34 * unit, 68 * unit, 68 * unit);
        p.drawEllipse(badge);
        p.restore();
        paint::drawFittedText(p, badge, QString::number(i + 1), 40 * unit, 20 * unit, QFont::Bold, Qt::white,
                              Qt::AlignCenter);
        paint::drawFittedText(p, card.adjusted(110 * unit, 12 * unit, -20 * unit, -12 * unit), points[i],
                              44 * unit, 24 * unit, QFont::Bold,
                              dark ? QColor(Qt::white) : QColor(0x1F, 0x23, 0x2B), Qt::AlignVCenter);
    }
}

void drawTextureLoupe(QPainter& p, const QImage& product, const QRectF& canvas, const QColor& accent,
                      int variant) {
    if (product.isNull())
        return;
    // Magnify a patch of the product: the centre first, then other regions for further texture shots.
    static const QPointF focus[] = {{0.5, 0.5}, {0.35, 0.4}, {0.65, 0.6}, {0.5, 0.3}};
    // The variant picks the region and wraps after four, so a fifth texture image shows the centre
    // again. It must not be negative, since it is used as an index.
    const QPointF f = focus[variant % 4];
    // The patch is a square a third of the product's shorter side, but at least 8 pixels. On tiny
    // images it can reach past the edge, so it is cut to the product's bounds before copying.
    const int side = qMax(8, qMin(product.width(), product.height()) / 3);
    QRect patch(int(f.x() * product.width()) - side / 2, int(f.y() * product.height()) - side / 2, side,
                side);
    patch = patch.intersected(product.rect());
    const qreal radius = canvas.width() * 0.22;
    const QPointF centre(canvas.width() * 0.7, canvas.height() * 0.62);
    QPainterPath circle;
    circle.addEllipse(centre, radius, radius);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 40));
    p.drawEllipse(centre + QPointF(8, 14), radius + 6, radius + 6);
    p.setBrush(Qt::white);
    p.drawEllipse(centre, radius + 10, radius + 10);
    // The clip turns the square copy into a round lens. The pale fill goes first because a cut-out
    // product has transparent areas that would otherwise show the white disc, and the clip is
    // lifted before the accent ring, which lies outside the circle.
    p.setClipPath(circle);
    p.fillRect(circle.boundingRect(), QColor(245, 245, 245));
    p.drawImage(circle.boundingRect(), product.copy(patch));
    p.setClipping(false);
    p.setPen(QPen(accent, 8));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(centre, radius + 6, radius + 6);
    p.restore();
}

} // namespace

// Built once, on the first call, from the type table, so the two cannot drift apart. The reference
// stays valid for the life of the program.
const QStringList& imageTypes() {
    static const QStringList types = [] {
        QStringList out;
        for (const auto& info : typeTable())
            out << QString(info.type);
        return out;
    }();
    return types;
}

bool isKnownImageType(const QString& imageType) {
    return imageTypes().contains(imageType);
}

// The text must match exactly; anything else gets 1080 by 1440. The shorter side is 1080 in every
// entry, which makes the unit factor used for text and spacing exactly 1 at these sizes.
QSize canvasSizeFor(const QString& aspectRatio) {
    static const QList<std::pair<QLatin1StringView, QSize>> sizes = {
        {"1:1"_L1, {1080, 1080}},  {"3:4"_L1, {1080, 1440}},  {"4:5"_L1, {1080, 1350}},
        {"9:16"_L1, {1080, 1920}}, {"16:9"_L1, {1920, 1080}}, {"4:3"_L1, {1440, 1080}},
        {"2:3"_L1, {1080, 1620}},
    };
    for (const auto& [ratio, size] : sizes) {
        if (aspectRatio == ratio)
            return size;
    }
    return {1080, 1440};
}

QList<CreativeSlot> planCreativeSlots(const QList<std::pair<QString, int>>& counts) {
    QList<CreativeSlot> slots;
    QHash<QString, int> perGroup;
    int detailTotal = 0;
    // Run in the canonical type order whatever order the request used, so a result set always reads the
    // same way: main images first, then scenes and selling points, then the detail page.
    for (const auto& info : typeTable()) {
        int count = 0;
        // Repeated entries for a type are added together, negative counts add nothing, and names
        // absent from the table are dropped because the table drives the loop.
        for (const auto& [type, n] : counts) {
            if (type == info.type)
                count += qMax(0, n);
        }
        for (int i = 0; i < count; ++i) {
            CreativeSlot slot;
            slot.imageType = QString(info.type);
            slot.group = QString::fromUtf8(info.group);
            slot.role = QString::fromUtf8(info.role);
            // The order counts within a group, not a type. Two MAIN_VISUAL and one
            // WHITE_BACKGROUND share a group, so they get orders 1, 2 and 3, although the variant
            // starts again at 0 for the white one.
            slot.order = ++perGroup[slot.group];
            slot.variant = i;
            if (info.detail)
                slot.detailSequence = ++detailTotal;
            slots << slot;
        }
    }
    // The total is known only once every type has been expanded, so a second pass writes it. With
    // one DETAIL_TEXTURE and one DETAIL_USAGE the slots read 1 of 2 and 2 of 2; other slots keep
    // both fields empty.
    for (auto& slot : slots) {
        if (slot.detailSequence)
            slot.detailTotal = detailTotal;
    }
    return slots;
}

QImage composeProductImage(const ProductImageSpec& spec) {
    const QSize size = canvasSizeFor(spec.aspectRatio);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    const QRectF canvas(QPointF(0, 0), QSizeF(size));
    const qreal w = canvas.width();
    const qreal h = canvas.height();
    const qreal unit = std::min(w, h) / 1080.0;
    const bool landscape = w > h;
    // An unknown type is drawn as a main visual, so the branches below can rely on a name from the
    // table.
    const QString type = isKnownImageType(spec.imageType) ? spec.imageType : u"MAIN_VISUAL"_s;
    const bool white = spec.whiteBackground || type == "WHITE_BACKGROUND"_L1;
    // A null scene falls back to the first template, so the catalogue must hold at least one. The
    // pointer is only borrowed for the length of the call.
    const SceneTemplate* scene = spec.scene ? spec.scene : &sceneTemplates().first();
    // Scene, type and variant make the seed, so repeating a request repeats its scatter, while the
    // next variant gets another one.
    Dice dice(paint::seedOf(scene->id + type + QString::number(spec.variant)));

    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    // This wins over the type: with whiteBackground set, even a story image has no text, props or
    // logo. On a 1080 square the box is 864 wide and 842.4 high, with slightly more room left at
    // the bottom.
    if (white) {
        // Marketplaces want a clean white field with the product filling most of it and nothing else.
        image.fill(Qt::white);
        const QRectF box = canvas.adjusted(w * 0.1, h * 0.1, -w * 0.1, -h * 0.12);
        paint::drawProduct(p, spec.product, box, true);
        p.end();
        return image;
    }

    const QColor ink = inkFor(scene);
    const QColor accent = scene->accent;
    const bool dark = darkScene(scene);
    QStringList points = spec.sellingPoints;
    // Variants take the image texts in turn: with two texts, variant 3 uses index 1. For an empty
    // list the divisor becomes 1 and value(0) returns an empty string, which the branches below
    // replace with their own wording.
    QString caption = spec.imageTexts.value(spec.variant % qMax<qsizetype>(1, spec.imageTexts.size()));

    // Each layout sets floorY and productBox as a pair. In the special layouts the box ends
    // exactly on the floor; this default one ends 0.02h below it. A square canvas does not count
    // as landscape and takes the portrait figures.
    qreal floorY = h * 0.78;
    QRectF productBox = canvas.adjusted(w * 0.16, h * 0.22, -w * 0.16, -h * 0.2);
    if (type == "LIFESTYLE_SCENE"_L1 || type == "SMART_MATCH"_L1) {
        floorY = h * 0.8;
        // Even variants move the product right and odd ones left, so the box spans 0.30w to 0.86w
        // or 0.14w to 0.70w and repeats do not look alike.
        const qreal shift = (spec.variant % 2 ? -1 : 1) * w * 0.08;
        productBox = QRectF(w * 0.22 + shift, h * 0.3, w * 0.56, floorY - h * 0.3);
    } else if (type == "SELLING_POINT"_L1) {
        floorY = landscape ? h * 0.85 : h * 0.55;
        productBox = landscape ? QRectF(w * 0.05, h * 0.2, w * 0.42, h * 0.65)
                               : QRectF(w * 0.2, h * 0.21, w * 0.6, floorY - h * 0.21);
    } else if (type == "DETAIL_TEXTURE"_L1) {
        floorY = h * 0.86;
        productBox = QRectF(w * 0.06, h * 0.3, w * 0.46, floorY - h * 0.3);
    } else if (type == "DETAIL_USAGE"_L1 || type == "DETAIL_STORY"_L1) {
        floorY = landscape ? h * 0.85 : h * 0.6;
        productBox = landscape ? QRectF(w * 0.55, h * 0.2, w * 0.4, h * 0.65)
                               : QRectF(w * 0.22, h * 0.2, w * 0.56, floorY - h * 0.2);
    } else if (landscape) {
        floorY = h * 0.85;
        productBox = QRectF(w * 0.3, h * 0.28, w * 0.4, floorY - h * 0.28);
    }

    drawBackdrop(p, canvas, *scene, floorY, dice);
    // Props go in before the product so that it overlaps them. Texture shots have none, because
    // the right-hand prop would lie under the loupe.
    if (!spec.materials.isEmpty() && type != "DETAIL_TEXTURE"_L1)
        drawMaterials(p, spec.materials, canvas, floorY);
    paint::drawProduct(p, spec.product, productBox);

    const bool logo = !spec.logo.isNull();
    const QString name = spec.productName.trimmed();
    if (type == "MAIN_VISUAL"_L1) {
        // Without a caption the first selling point becomes the subtitle, and the pills start from
        // the second so that it is not shown twice. With a caption the pills start from the first.
        drawHeadline(p, canvas, name, caption.isEmpty() ? points.value(0) : caption, ink,
                     dark ? accent : accent.darker(110), logo);
        drawPointPills(p, canvas, caption.isEmpty() ? points.mid(1) : points, h * 0.86, dark, accent);
    } else if (type == "LIFESTYLE_SCENE"_L1 || type == "SMART_MATCH"_L1) {
        const QString line =
            !caption.isEmpty() ? caption : (type == "SMART_MATCH"_L1 ? u"百搭好物 · 一套搞定"_s : spec.story);
        // The headline is the caption if there is one, otherwise the fixed line for SMART_MATCH or
        // the story for LIFESTYLE_SCENE. If that is empty too, the product name moves up and the
        // subtitle is dropped.
        drawHeadline(p, canvas, line.isEmpty() ? name : line, line.isEmpty() ? QString() : name, ink, accent,
                     logo);
        if (!points.isEmpty()) {
            const QRectF tag(w * 0.06, h * 0.86, w * 0.88, 80 * unit);
            paint::drawPill(p, tag, dark ? QColor(0, 0, 0, 90) : accent.darker(135));
            paint::drawFittedText(p, tag.adjusted(30 * unit, 6 * unit, -30 * unit, -6 * unit),
                                  points.mid(0, 3).join(u"  ·  "_s), 34 * unit, 20 * unit, QFont::Medium,
                                  Qt::white, Qt::AlignCenter);
        }
    } else if (type == "SELLING_POINT"_L1) {
        // With no points the product name fills one card, so the panel is never left without any.
        // This changes a local copy, not the caller's spec.
        if (points.isEmpty())
            points << name;
        const QString title = caption.isEmpty() ? u"核心卖点"_s : caption;
        QRectF cards = landscape ? QRectF(w * 0.52, h * 0.22, w * 0.42, h * 0.66)
                                 : QRectF(w * 0.08, floorY + h * 0.04, w * 0.84, h - floorY - h * 0.07);
        drawHeadline(p, canvas, title, name, ink, accent, logo);
        drawNumberedCards(p, cards, points.mid(0, 4), accent, dark);
    } else if (type == "DETAIL_TEXTURE"_L1) {
        drawTextureLoupe(p, spec.product, canvas, accent, spec.variant);
        drawHeadline(p, canvas, caption.isEmpty() ? u"细节质感"_s : caption,
                     points.value(spec.variant % qMax<qsizetype>(1, points.size())), ink, accent, logo);
    } else {
        const bool usage = type == "DETAIL_USAGE"_L1;
        drawHeadline(p, canvas, caption.isEmpty() ? (usage ? u"轻松上手"_s : u"品牌故事"_s) : caption, name,
                     ink, accent, logo);
        // In portrait the panel fills the space under the product, from 0.03h below the floor to
        // 0.97h; in landscape it takes the left side, opposite the product.
        const QRectF panel = landscape ? QRectF(w * 0.05, h * 0.24, w * 0.46, h * 0.64)
                                       : QRectF(w * 0.07, floorY + h * 0.03, w * 0.86, h - floorY - h * 0.06);
        if (usage) {
            QStringList steps = points.mid(0, 3);
            static const char* fallback[] = {"打开包装，取出商品", "按需使用，简单便捷",
                                             "用后收纳，干净整洁"};
            // Filling starts at the number of steps already present, so each default keeps its own
            // place. With one selling point, step 1 is that point and steps 2 and 3 are the second
            // and third defaults.
            for (int i = int(steps.size()); i < 3; ++i)
                steps << QString::fromUtf8(fallback[i]);
            drawNumberedCards(p, panel, steps, accent, dark);
        } else {
            p.save();
            p.setPen(Qt::NoPen);
            p.setBrush(dark ? QColor(255, 255, 255, 30) : QColor(255, 255, 255, 210));
            p.drawRoundedRect(panel, 26 * unit, 26 * unit);
            p.setBrush(accent);
            p.drawRect(QRectF(panel.left() + 36 * unit, panel.top() + 36 * unit, 8 * unit, 60 * unit));
            p.restore();
            // The text falls back from the story to the joined selling points, and from there to
            // the product name.
            const QString story = spec.story.isEmpty() ? points.join(u"；"_s) : spec.story;
            paint::drawFittedText(p, panel.adjusted(64 * unit, 30 * unit, -40 * unit, -30 * unit),
                                  story.isEmpty() ? name : story, 40 * unit, 24 * unit, QFont::Normal,
                                  dark ? QColor(Qt::white) : QColor(0x33, 0x38, 0x42), Qt::AlignVCenter);
        }
    }
    drawLogo(p, spec.logo, canvas);
    p.end();
    return image;
}

} // namespace render
