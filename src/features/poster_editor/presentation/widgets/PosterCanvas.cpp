/*
 * Paints a poster preview from a JSON schema in three layers: the canvas fills the background
 * gradient and glow, a child image shows the product, and a transparent child on top draws the
 * texts and badges. All three take their place from posterRect() and the schema, so they stay
 * aligned at any widget size. A new schema or a resize runs placeImage(), which moves the two
 * children; the paint events then work everything else out afresh. Missing or malformed schema
 * values fall back to defaults.
 */
#include "features/poster_editor/presentation/widgets/PosterCanvas.h"

#include "features/poster_editor/domain/PosterRules.h"
#include "shared/kit/NetworkImage.h"
#include "shared/theme/AppTheme.h"

#include <QJsonValue>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

using namespace Qt::StringLiterals;

namespace {

// Anything but a string counts as absent, and so does a string of blanks, which trims to empty and
// makes the callers skip that text.
QString textOf(const QJsonObject& schema, QLatin1StringView key) {
    const QJsonValue value = schema.value(key);
    return value.isString() ? value.toString().trimmed() : QString();
}

// A string QColor cannot parse gives an invalid colour and takes the fallback, as does a value of
// another type.
QColor colourOf(const QJsonValue& value, const QColor& fallback) {
    const QColor colour(value.toString());
    return value.isString() && colour.isValid() ? colour : fallback;
}

// Clamps to 0..1, so 1.4 becomes 1 and -0.2 becomes 0; a missing or non-numeric entry gives the
// fallback unclamped.
double fraction(const QJsonObject& area, QLatin1StringView key, double fallback) {
    const QJsonValue value = area.value(key);
    return value.isDouble() ? qBound(0.0, value.toDouble(), 1.0) : fallback;
}

// The product area as fractions of the poster; templates without one get the middle band.
QRectF productArea(const QJsonObject& schema) {
    // A missing area reads as an empty object, so each key falls back by itself: with only "y"
    // given, the other three keep their defaults.
    const QJsonObject area = schema.value("product_area"_L1).toObject();
    return {fraction(area, "x"_L1, 0.12), fraction(area, "y"_L1, 0.34), fraction(area, "width"_L1, 0.76),
            fraction(area, "height"_L1, 0.42)};
}

// Lays `text` out in `width` and draws at most `maxLines` lines from `top`; gives back the bottom edge.
qreal drawLines(QPainter& p, const QString& text, const QFont& font, qreal left, qreal top, qreal width,
                Qt::Alignment align, int maxLines) {
    // Returning `top` unchanged lets the next block move up: without a title the subtitle starts
    // 78 + 14 = 92 units below the poster's top edge.
    if (text.isEmpty())
        return top;
    QTextLayout layout(text, font);
    QTextOption option;
    // Prefers word boundaries but may split a word wider than the line, which would otherwise run
    // past `width`.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    const QFontMetricsF metrics(font);
    p.setFont(font);
    layout.beginLayout();
    qreal y = top;
    for (int n = 0; n < maxLines; ++n) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width decides how many characters the line takes, so it must be set before
        // textStart() and textLength() are used below.
        line.setLineWidth(width);
        QString shown = text.mid(line.textStart(), line.textLength()).trimmed();
        // On the last permitted line with text left over, the whole remainder from this line's
        // start is elided, so the ellipsis shows that something was cut.
        if (n == maxLines - 1 && line.textStart() + line.textLength() < text.size())
            shown = metrics.elidedText(text.mid(line.textStart()), Qt::ElideRight, width);
        p.drawText(QRectF(left, y, width, metrics.height()), align | Qt::AlignVCenter, shown);
        y += metrics.lineSpacing();
    }
    layout.endLayout();
    return y;
}

// The texts and badges, drawn above the product image.
class CanvasOverlay : public QWidget {
public:
    explicit CanvasOverlay(PosterCanvas* canvas)
        : QWidget(canvas)
        , m_canvas(canvas) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // The overlay has the same geometry as the canvas, so posterRect() is valid here without
        // translating coordinates.
        const QJsonObject& schema = m_canvas->schema();
        const QRectF poster = m_canvas->posterRect();
        if (poster.isEmpty())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        // Lengths below are in units of a poster 1080 wide, whatever width the schema names. Shown
        // 540 pixels wide, a unit is 0.5 and the 82-unit title becomes 41 pixels.
        const qreal unit = poster.width() / 1080.0;
        const QColor ink = colourOf(schema.value("text_color"_L1), Qt::white);
        const QColor accent = colourOf(schema.value("accent_color"_L1), QColor(0xFF, 0xE1, 0x5A));
        // Only the exact value "left" aligns left; a missing or different value centres.
        const bool left = schema.value("text_align"_L1).toString() == "left"_L1;
        const Qt::Alignment align = left ? Qt::AlignLeft : Qt::AlignHCenter;
        const qreal margin = 84 * unit;
        const qreal textLeft = poster.left() + margin;
        const qreal textWidth = poster.width() - 2 * margin;

        QFont font = AppTheme::font(AppTheme::TextStyle::HeadlineLarge);
        font.setWeight(QFont::Black);
        // The lower bound keeps the pixel size positive on a tiny canvas, as QFont requires.
        font.setPixelSize(qMax(8, qRound(82 * unit)));
        p.setPen(ink);
        qreal y = poster.top() + 78 * unit;
        // The returned bottom edge places the subtitle, so it moves down when the title wraps to a
        // second line.
        y = drawLines(p, textOf(schema, "title"_L1), font, textLeft, y, textWidth, align, 2);
        font.setWeight(QFont::Medium);
        font.setPixelSize(qMax(6, qRound(38 * unit)));
        QColor soft = ink;
        soft.setAlphaF(0.86);
        p.setPen(soft);
        drawLines(p, textOf(schema, "subtitle"_L1), font, textLeft, y + 14 * unit, textWidth, align, 2);

        const QRectF area = productArea(schema);
        // The selling point hangs from the product area, not from the subtitle, so the length of
        // the texts above does not shift it.
        const qreal areaBottom = poster.top() + (area.y() + area.height()) * poster.height();
        font.setWeight(QFont::DemiBold);
        font.setPixelSize(qMax(6, qRound(36 * unit)));
        p.setPen(ink);
        drawLines(p, textOf(schema, "selling_point"_L1), font, textLeft, areaBottom + 36 * unit, textWidth,
                  align, 2);

        // The campaign line as a badge and the call to action as a pill, both along the foot of the poster.
        const qreal foot = poster.bottom() - 96 * unit;
        const QString price = textOf(schema, "price"_L1);
        const QString cta = textOf(schema, "cta"_L1);
        font.setWeight(QFont::Bold);
        font.setPixelSize(qMax(6, qRound(34 * unit)));
        p.setFont(font);
        const QFontMetricsF metrics(font);
        const qreal pillHeight = 72 * unit;
        // Width is the text plus 32 units of padding on each side, capped at the text column.
        // Centred on `foot`, a pill spans 60 to 132 units above the poster's bottom edge.
        const auto pill = [&](const QString& text, qreal x) {
            const qreal w = qMin(textWidth, metrics.horizontalAdvance(text) + 64 * unit);
            return QRectF(x, foot - pillHeight / 2, w, pillHeight);
        };
        QRectF priceRect = price.isEmpty() ? QRectF() : pill(price, textLeft);
        QRectF ctaRect = cta.isEmpty() ? QRectF() : pill(cta, textLeft);
        // Centres the pair as one row: a price of 300 units and a call to action of 240 make 564
        // with the gap, so the row starts 282 left of centre. An absent pill has width 0 and drops
        // the gap. A row wider than the text column starts at the left margin.
        if (!left) {
            const qreal gap = price.isEmpty() || cta.isEmpty() ? 0 : 24 * unit;
            const qreal total = priceRect.width() + ctaRect.width() + gap;
            const qreal start = poster.center().x() - qMin(total, textWidth) / 2;
            priceRect.moveLeft(start);
            ctaRect.moveLeft(start + priceRect.width() + gap);
        } else if (!priceRect.isEmpty()) {
            ctaRect.moveLeft(priceRect.right() + 24 * unit);
        }
        if (!priceRect.isEmpty()) {
            p.setPen(Qt::NoPen);
            p.setBrush(accent);
            p.drawRoundedRect(priceRect, 14 * unit, 14 * unit);
            p.setPen(QColor(0x1A, 0x12, 0x08));
            p.drawText(priceRect, Qt::AlignCenter,
                       metrics.elidedText(price, Qt::ElideRight, priceRect.width() - 24 * unit));
        }
        if (!ctaRect.isEmpty()) {
            // Cuts an overlong row 42 units short of the poster's edge. Left-aligned after a
            // 600-unit price, a 400-unit pill would run from 708 to 1108; it ends at 1038 instead,
            // and its text is elided to the narrower pill.
            ctaRect = ctaRect.intersected(poster.adjusted(margin / 2, 0, -margin / 2, 0));
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(ink, qMax(1.0, 3 * unit)));
            p.drawRoundedRect(ctaRect, pillHeight / 2, pillHeight / 2);
            p.setPen(ink);
            p.drawText(ctaRect, Qt::AlignCenter,
                       metrics.elidedText(cta, Qt::ElideRight, ctaRect.width() - 24 * unit));
        }
    }

private:
    PosterCanvas* m_canvas;
};

} // namespace

PosterCanvas::PosterCanvas(QWidget* parent)
    : QWidget(parent)
    , m_image(new NetworkImage(this))
    , m_overlay(new CanvasOverlay(this)) {
    m_image->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_image->setFit(NetworkImage::Fit::contain);
    m_image->setCornerRadius(6);
    // Stays hidden until setImageUrl() gets a non-empty address.
    m_image->hide();
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setAccessibleName(u"海报画布预览"_s);
}

void PosterCanvas::setSchema(const QJsonObject& schema) {
    if (schema == m_schema)
        return;
    m_schema = schema;
    setAccessibleDescription(textOf(schema, "title"_L1));
    // The new schema may change the poster's proportions or the product area, and both decide
    // where the image goes.
    placeImage();
    update();
    m_overlay->update();
}

void PosterCanvas::setImageUrl(const QUrl& url) {
    m_image->setVisible(!url.isEmpty());
    if (m_image->url() != url)
        m_image->setUrl(url);
}

// If either side is zero or negative both are replaced, so a valid width is never paired with the
// default height.
QSizeF PosterCanvas::posterSize() const {
    const double w = m_schema.value("width"_L1).toDouble(1080);
    const double h = m_schema.value("height"_L1).toDouble(1440);
    return w > 0 && h > 0 ? QSizeF(w, h) : QSizeF(1080, 1440);
}

// Largest centred rectangle with the poster's proportions: a 1080 by 1440 poster in a 600 by 600
// widget is 450 by 600, starting at x = 75.
QRectF PosterCanvas::posterRect() const {
    const QSizeF shown = posterSize().scaled(QSizeF(size()), Qt::KeepAspectRatio);
    return {QPointF((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown};
}

void PosterCanvas::placeImage() {
    const QRectF poster = posterRect();
    const QRectF area = productArea(m_schema);
    m_image->setGeometry(QRectF(poster.left() + area.x() * poster.width(),
                                poster.top() + area.y() * poster.height(), area.width() * poster.width(),
                                area.height() * poster.height())
                             .toRect());
    m_overlay->setGeometry(rect());
    // Keeps the texts above the product image where the two overlap.
    m_overlay->raise();
}

void PosterCanvas::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeImage();
}

void PosterCanvas::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF poster = posterRect();
    // The palette of the poster type supplies either gradient end the schema leaves out or gives
    // as an invalid colour.
    const PosterRules::Palette palette =
        PosterRules::posterTypePalette(m_schema.value("poster_type"_L1).toString(u"new_product"_s));
    const QJsonObject background = m_schema.value("background"_L1).toObject();
    QLinearGradient gradient(poster.topLeft(), poster.bottomRight());
    gradient.setColorAt(0, colourOf(background.value("from"_L1), palette.from));
    gradient.setColorAt(1, colourOf(background.value("to"_L1), palette.to));
    QPainterPath frame;
    frame.addRoundedRect(poster, 10, 10);
    p.fillPath(frame, gradient);
    // A soft light behind the product, so a cut-out does not float on a flat field.
    const QRectF area = productArea(m_schema);
    const QPointF centre(poster.left() + (area.x() + area.width() / 2) * poster.width(),
                         poster.top() + (area.y() + area.height() / 2) * poster.height());
    // The radius follows the product area's width alone, 0.6 of it, and the white fades from a
    // faint alpha of 46 to nothing.
    QRadialGradient glow(centre, area.width() * poster.width() * 0.6);
    glow.setColorAt(0, QColor(255, 255, 255, 46));
    glow.setColorAt(1, QColor(255, 255, 255, 0));
    // The glow fills the plain rectangle, so without the clip it could tint the corners outside
    // the rounded frame.
    p.setClipPath(frame);
    p.fillRect(poster, glow);
}
