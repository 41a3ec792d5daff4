/*
 * Measures, wraps and draws text with QPainter, and composes product pictures with shadows cheap
 * enough to paint on the CPU. Text goes through cjkFont and wrapLines, whose measured height
 * steers the shrinking loop of drawFittedText. A product goes through fitRect for its place and
 * hasTransparentBorder for its treatment, then gets either a shadow from softShadow or a
 * printed-photo frame. The drawing functions save and restore the painter, so callers keep their
 * own pen, brush, clip and transform. seedOf and Dice turn a text into a repeatable number
 * sequence.
 */
#include "render/PaintKit.h"

#include <QCryptographicHash>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

namespace render::paint {

// Sizes are whole pixels, so 97.2 becomes 97. The floor of 1 is there because Qt rejects a pixel
// size of zero or less.
QFont cjkFont(qreal pixelSize, int weight) {
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(qMax(1, qRound(pixelSize)));
    font.setWeight(static_cast<QFont::Weight>(weight));
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

namespace {

// Lays text out in width; returns the lines' text and the total height. CJK text has no spaces, so wrap
// anywhere rather than only at word boundaries.
QStringList wrapLines(const QFont& font, const QString& text, qreal width, qreal* height) {
    QStringList lines;
    const QFontMetricsF metrics(font);
    // QTextLayout does not break at '\n' by itself, so each paragraph gets its own layout, and
    // line positions count from that paragraph's start.
    const QStringList paragraphs = text.split(QLatin1Char('\n'));
    for (const QString& paragraph : paragraphs) {
        QTextLayout layout(paragraph, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // The width has to be set before the line's length is read, because it decides where
            // the line ends and where the next createLine() starts.
            line.setLineWidth(width);
            lines << paragraph.mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
        if (paragraph.isEmpty())
            lines << QString();
    }
    *height = lines.size() * metrics.lineSpacing();
    return lines;
}

} // namespace

// Tries the largest size first and wraps again after each reduction, since a smaller font also
// changes the line breaks. Blank text, or a rectangle under 4 pixels either way, draws nothing and
// returns a null rectangle.
QRectF drawFittedText(QPainter& painter, const QRectF& rect, const QString& text, qreal maxPixelSize,
                      qreal minPixelSize, int weight, const QColor& color, int flags) {
    if (text.trimmed().isEmpty() || rect.width() < 4 || rect.height() < 4)
        return {};
    qreal size = maxPixelSize;
    QFont font = cjkFont(size, weight);
    qreal height = 0;
    QStringList lines = wrapLines(font, text, rect.width(), &height);
    while (height > rect.height() && size > minPixelSize) {
        // Each round takes off a tenth but stops exactly at the minimum, which also ends the loop:
        // 120 goes to 108, 97.2 and so on, down to 57.4 and then 56 when that is the minimum.
        size = qMax(minPixelSize, size * 0.9);
        font = cjkFont(size, weight);
        lines = wrapLines(font, text, rect.width(), &height);
    }
    const QFontMetricsF metrics(font);
    // At least one line is kept, even when the rectangle is lower than a line of the smallest
    // font.
    const int maxLines = qMax(1, int(rect.height() / metrics.lineSpacing()));
    if (lines.size() > maxLines) {
        lines = lines.mid(0, maxLines);
        // The dots are appended before eliding so that the cut shows even when the last kept line
        // would have fitted by itself.
        lines.last() = metrics.elidedText(lines.last() + QStringLiteral("……"), Qt::ElideRight, rect.width());
    }
    height = lines.size() * metrics.lineSpacing();

    qreal y = rect.top();
    if (flags & Qt::AlignVCenter)
        y = rect.center().y() - height / 2;
    else if (flags & Qt::AlignBottom)
        y = rect.bottom() - height;

    painter.save();
    painter.setFont(font);
    painter.setPen(color);
    qreal widest = 0;
    for (const QString& line : lines) {
        const qreal width = metrics.horizontalAdvance(line);
        widest = qMax(widest, width);
        qreal x = rect.left();
        if (flags & Qt::AlignHCenter)
            x = rect.center().x() - width / 2;
        else if (flags & Qt::AlignRight)
            x = rect.right() - width;
        // drawText takes the baseline, not the top of the line, hence the added ascent.
        painter.drawText(QPointF(x, y + metrics.ascent()), line);
        y += metrics.lineSpacing();
    }
    painter.restore();
    qreal left = rect.left();
    if (flags & Qt::AlignHCenter)
        left = rect.center().x() - widest / 2;
    else if (flags & Qt::AlignRight)
        left = rect.right() - widest;
    // The loop has moved y past the last line, so subtracting the full height gives the top of the
    // block again.
    return QRectF(left, y - height, widest, height);
}

// Takes 16 evenly spaced points per side, 64 in all with corners counted twice, and asks for at
// least 16 with alpha below 128. One fully transparent side is therefore enough.
bool hasTransparentBorder(const QImage& image) {
    if (!image.hasAlphaChannel() || image.isNull())
        return false;
    const int w = image.width();
    const int h = image.height();
    int transparent = 0;
    int samples = 0;
    for (int i = 0; i < 16; ++i) {
        const int x = (w - 1) * i / 15;
        const int y = (h - 1) * i / 15;
        for (const QPoint at : {QPoint(x, 0), QPoint(x, h - 1), QPoint(0, y), QPoint(w - 1, y)}) {
            ++samples;
            if (qAlpha(image.pixel(at)) < 128)
                ++transparent;
        }
    }
    return transparent * 4 >= samples;
}

// The smaller of the two ratios wins, so neither side leaves the box; small images are enlarged
// too. A 2000×1000 image in a 760×600 box scales by 0.38 to 760×380, centred vertically. An empty
// size returns the box itself.
QRectF fitRect(const QSizeF& image, const QRectF& box) {
    if (image.isEmpty())
        return box;
    const qreal scale = qMin(box.width() / image.width(), box.height() / image.height());
    const QSizeF size = image * scale;
    return QRectF(box.center().x() - size.width() / 2, box.center().y() - size.height() / 2, size.width(),
                  size.height());
}

QImage softShadow(const QImage& source, const QSize& size, const QColor& color, int blurSteps) {
    if (size.isEmpty())
        return {};
    QImage mask = source.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                      .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    {
        QPainter tint(&mask);
        // SourceIn keeps the mask's alpha and replaces its colour, which is why the mask needs a
        // format with an alpha channel. The enclosing braces end the painter before the mask is
        // copied.
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(mask.rect(), color);
    }
    // Shrinking and growing with smooth filtering is a poor man's Gaussian, plenty for a shadow.
    QImage blurred = mask;
    for (int step = 0; step < blurSteps; ++step) {
        // A side under 4 pixels would divide to 0, and scaling to an empty size gives a null
        // image, so 1 is the floor.
        const QSize small(qMax(1, blurred.width() / 4), qMax(1, blurred.height() / 4));
        blurred = blurred.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                      .scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return blurred;
}

void drawProduct(QPainter& painter, const QImage& product, const QRectF& box, bool onWhite) {
    if (product.isNull())
        return;
    const QRectF target = fitRect(product.size(), box);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool cutOut = hasTransparentBorder(product);
    // A contact shadow grounds the product on whatever surface the backdrop suggests.
    QRadialGradient contact(QPointF(target.center().x(), target.bottom()), target.width() * 0.55);
    contact.setColorAt(0, QColor(0, 0, 0, onWhite ? 40 : 90));
    contact.setColorAt(1, QColor(0, 0, 0, 0));
    painter.save();
    // Squashes the circle to 16% of its height around the product's bottom centre. The gradient
    // shrinks with it, and the inner save/restore keeps the squash away from the product itself.
    painter.translate(target.center().x(), target.bottom());
    painter.scale(1.0, 0.16);
    painter.translate(-target.center().x(), -target.bottom());
    painter.setPen(Qt::NoPen);
    painter.setBrush(contact);
    painter.drawEllipse(QPointF(target.center().x(), target.bottom()), target.width() * 0.55,
                        target.width() * 0.55);
    painter.restore();

    // Caps the resampled copy at 1400 pixels a side; drawImage stretches it back to the target. A
    // 2800×1400 target is resampled at 1400×700.
    const QSize working = target.size().toSize().boundedTo(QSize(1400, 1400));
    const QImage scaled = product.scaled(working, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (cutOut) {
        // Half resolution is enough for something blurred, and it makes the blur cheaper.
        const QSize shadowSize(qMax(1, scaled.width() / 2), qMax(1, scaled.height() / 2));
        const QImage shadow = softShadow(scaled, shadowSize, QColor(0, 0, 0, onWhite ? 45 : 80), 2);
        painter.drawImage(target.translated(target.width() * 0.02, target.height() * 0.03), shadow);
        painter.drawImage(target, scaled);
    } else {
        // A photo with its own background reads as a framed print rather than a pasted rectangle.
        const qreal radius = qMin(target.width(), target.height()) * 0.04;
        QPainterPath frame;
        frame.addRoundedRect(target, radius, radius);
        painter.setPen(Qt::NoPen);
        // The translucent layers overlap, so the shadow darkens towards the photo. They reach
        // further below (30 pixels for ring 6) than above (12), as if lit from overhead.
        for (int ring = 6; ring >= 1; --ring) {
            painter.setBrush(QColor(0, 0, 0, onWhite ? 6 : 10));
            painter.drawRoundedRect(target.adjusted(-ring * 3, -ring * 2, ring * 3, ring * 5),
                                    radius + ring * 3, radius + ring * 3);
        }
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(target.adjusted(-10, -10, 10, 10), radius + 10, radius + 10);
        // The clip rounds the photo's corners. It comes after the shadow and the white mat because
        // both extend beyond the frame.
        painter.setClipPath(frame);
        painter.drawImage(target, scaled);
    }
    painter.restore();
}

void drawPill(QPainter& painter, const QRectF& rect, const QColor& fill, const QColor& border) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(fill);
    // A fully transparent border, the default, turns the pen off.
    painter.setPen(border.alpha() ? QPen(border, 2) : Qt::NoPen);
    painter.drawRoundedRect(rect, rect.height() / 2, rect.height() / 2);
    painter.restore();
}

// A zero state would stay zero for good, which is why the constructor replaces a zero seed. From
// state 1 the result is 270369, which unit() turns into 0.70369. Changing a shift changes the
// decorations of existing seeds.
quint32 Dice::next() {
    // xorshift32: tiny, deterministic and good enough for scattering decorations.
    m_state ^= m_state << 13;
    m_state ^= m_state >> 17;
    m_state ^= m_state << 5;
    return m_state;
}

quint32 seedOf(const QString& text) {
    const QByteArray digest = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1);
    // The first four digest bytes form the number, highest first. The quint8 casts matter where
    // char is signed: a byte such as 0xF0 would otherwise extend its sign over the higher bits.
    return quint32(quint8(digest[0])) << 24 | quint32(quint8(digest[1])) << 16 |
           quint32(quint8(digest[2])) << 8 | quint32(quint8(digest[3]));
}

} // namespace render::paint
