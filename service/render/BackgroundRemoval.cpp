/*
 * Estimates one background colour from the outermost pixels, then floods inward from the border
 * through pixels close to that colour. The flood leaves a class per pixel in one state array, and
 * a final pass turns the classes into alpha while it collects the bounds of what stays visible.
 * The order matters: the border noise sets the thresholds, the thresholds steer the flood, and the
 * flood decides the crop. A busy border or an empty result ends early with an opaque picture.
 */
#include "render/BackgroundRemoval.h"

#include <QList>

#include <algorithm>
#include <cmath>
#include <vector>

namespace render {
namespace {

constexpr int kMaxSide = 2048;

// Straight-line distance in RGB with the fraction cut off, so black to white gives 441. Alpha
// plays no part.
int distance(QRgb a, QRgb b) {
    const int dr = qRed(a) - qRed(b);
    const int dg = qGreen(a) - qGreen(b);
    const int db = qBlue(a) - qBlue(b);
    return int(std::sqrt(double(dr * dr + dg * dg + db * db)));
}

// Taken by value because nth_element reorders the list. An even count gives the upper middle
// value: {1, 2, 3, 4} yields 3.
int median(std::vector<int> values) {
    if (values.empty())
        return 0;
    const auto middle = values.begin() + values.size() / 2;
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

} // namespace

QImage removeBackground(const QImage& photo) {
    if (photo.isNull())
        return {};
    QImage source = photo;
    if (source.width() > kMaxSide || source.height() > kMaxSide)
        source = source.scaled(kMaxSide, kMaxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // The scan lines are read as QRgb further down, which needs 32-bit pixels with colours not
    // multiplied by alpha.
    source = source.convertToFormat(QImage::Format_ARGB32);
    const int w = source.width();
    const int h = source.height();

    // Border samples give the background colour (per-channel median resists a product touching the edge).
    std::vector<QRgb> border;
    border.reserve(size_t(2 * (w + h)));
    for (int x = 0; x < w; ++x) {
        border.push_back(source.pixel(x, 0));
        border.push_back(source.pixel(x, h - 1));
    }
    for (int y = 0; y < h; ++y) {
        border.push_back(source.pixel(0, y));
        border.push_back(source.pixel(w - 1, y));
    }
    std::vector<int> reds, greens, blues;
    for (QRgb c : border) {
        reds.push_back(qRed(c));
        greens.push_back(qGreen(c));
        blues.push_back(qBlue(c));
    }
    const QRgb background = qRgb(median(reds), median(greens), median(blues));
    std::vector<int> spread;
    spread.reserve(border.size());
    for (QRgb c : border)
        spread.push_back(distance(c, background));
    const int noise = median(spread);
    // A busy border (a photo taken in a room) has no single background colour to remove.
    if (noise > 40)
        return source.convertToFormat(QImage::Format_RGB32);
    // Noise 0 gives hard 24 and soft 64; noise 10 gives 54 and 94; noise 40 would give 144 and is
    // capped at 90.
    const int hard = std::clamp(noise * 3 + 24, 24, 90); // surely background below this
    const int soft = hard + 40;                          // surely product above this

    // Flood from the border so that product areas of the background colour (a white label) stay.
    std::vector<quint8> state(size_t(w) * h, 0); // 0 unseen, 1 background, 2 edge
    std::vector<int> queue;
    queue.reserve(size_t(w) * 4);
    // Only background pixels are queued, so an edge pixel stops the flood. With hard 24, a
    // distance of 10 spreads, 40 is marked as edge and 70 stays unseen, which means product.
    auto push = [&](int x, int y) {
        const size_t index = size_t(y) * w + x;
        if (state[index])
            return;
        const int d = distance(source.pixel(x, y), background);
        if (d < hard) {
            state[index] = 1;
            queue.push_back(int(index));
        } else if (d < soft) {
            state[index] = 2;
        }
    };
    for (int x = 0; x < w; ++x) {
        push(x, 0);
        push(x, h - 1);
    }
    for (int y = 0; y < h; ++y) {
        push(0, y);
        push(w - 1, y);
    }
    while (!queue.empty()) {
        const int index = queue.back();
        queue.pop_back();
        const int x = index % w;
        const int y = index / w;
        // The index is linear, so without these bounds a step left or right would wrap into the
        // neighbouring row.
        if (x > 0)
            push(x - 1, y);
        if (x + 1 < w)
            push(x + 1, y);
        if (y > 0)
            push(x, y - 1);
        if (y + 1 < h)
            push(x, y + 1);
    }

    QImage cut(w, h, QImage::Format_ARGB32);
    // Starts inside out, so the first visible pixel sets all four sides and right stays -1 if
    // there is none.
    int left = w, top = h, right = -1, bottom = -1;
    for (int y = 0; y < h; ++y) {
        const QRgb* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        QRgb* out = reinterpret_cast<QRgb*>(cut.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const quint8 s = state[size_t(y) * w + x];
            int alpha = 255;
            if (s == 1) {
                alpha = 0;
            } else if (s == 2) {
                // Linear ramp across the edge band: with hard 24 and soft 64, a distance of 44
                // gives 20 * 255 / 40 = 127.
                alpha = std::clamp((distance(in[x], background) - hard) * 255 / (soft - hard), 0, 255);
            }
            out[x] = qRgba(qRed(in[x]), qGreen(in[x]), qBlue(in[x]), alpha);
            // Fainter pixels do not widen the crop box.
            if (alpha > 24) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    // Nothing left (a blank picture) or nothing removed: keep the photo as it was.
    if (right < 0)
        return source.convertToFormat(QImage::Format_RGB32);
    // Two percent of the shorter side, at least 4 pixels: 1000 gives 20. The intersection keeps
    // the widened box inside the picture.
    const int margin = std::max(4, std::min(w, h) / 50);
    const QRect box =
        QRect(QPoint(left, top), QPoint(right, bottom)).adjusted(-margin, -margin, margin, margin) &
        cut.rect();
    return cut.copy(box);
}

} // namespace render
