#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRectF>
#include <QString>

class QPainter;

// Drawing helpers shared by the image compositor and the poster renderer.
namespace render::paint {

// The CJK face every rendered text uses; Noto Sans CJK SC is installed with the service.
QFont cjkFont(qreal pixelSize, int weight = QFont::Normal);

// Draws text into rect, shrinking the font from maxPixelSize down to minPixelSize until it fits; what still
// does not fit is elided on its last line. Returns the rectangle the text actually took.
QRectF drawFittedText(QPainter& painter, const QRectF& rect, const QString& text, qreal maxPixelSize,
                      qreal minPixelSize, int weight, const QColor& color, int flags);

// Whether an image looks like a cut-out: a good share of its border is see-through.
bool hasTransparentBorder(const QImage& image);

// Scales image to fit inside box keeping its proportions, centred; the result is the target rectangle.
QRectF fitRect(const QSizeF& image, const QRectF& box);

// A soft drop shadow: the alpha of source, blurred cheaply by scaling down and up, tinted.
QImage softShadow(const QImage& source, const QSize& size, const QColor& color, int blurSteps = 3);

// Draws a product (a cut-out with transparency, or a photo) into box with a grounded shadow.
void drawProduct(QPainter& painter, const QImage& product, const QRectF& box, bool onWhite = false);

void drawPill(QPainter& painter, const QRectF& rect, const QColor& fill,
              const QColor& border = Qt::transparent);

// Stable pseudo-random numbers for decorations: the same seed always draws the same picture.
class Dice {
public:
    explicit Dice(quint32 seed)
        : m_state(seed ? seed : 0x9E3779B9u) {}
    quint32 next();
    qreal unit() { return (next() % 100000) / 100000.0; }
    qreal range(qreal low, qreal high) { return low + (high - low) * unit(); }

private:
    quint32 m_state;
};

quint32 seedOf(const QString& text);

} // namespace render::paint
