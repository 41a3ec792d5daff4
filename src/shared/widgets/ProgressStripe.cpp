/*
 * Paints a thin track with a bar that sweeps across it from left to right, without showing an
 * amount done. The animation runs from show to hide and repaints on each value, and paintEvent
 * turns its current value into the bar's position.
 */
#include "shared/widgets/ProgressStripe.h"

#include "shared/theme/AppTheme.h"

#include <QPainter>
#include <QPainterPath>

ProgressStripe::ProgressStripe(QWidget* parent)
    : QWidget(parent) {
    setFixedHeight(6);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_sweep.setStartValue(0.0);
    m_sweep.setEndValue(1.0);
    m_sweep.setDuration(1400);
    m_sweep.setLoopCount(-1);
    connect(&m_sweep, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

void ProgressStripe::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_sweep.start();
}

void ProgressStripe::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_sweep.stop();
}

void ProgressStripe::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const qreal radius = height() / 2.0;
    p.setBrush(AppTheme::progressTrack);
    p.drawRoundedRect(QRectF(rect()), radius, radius);
    const qreal t = m_sweep.currentValue().toDouble();
    const qreal barWidth = width() * 0.35;
    // Starts fully off the left end and finishes fully off the right, so the jump back at each
    // loop is not seen. At width 200 the bar is 70 wide and x goes from -70 to 200.
    const qreal x = -barWidth + t * (width() + barWidth);
    QPainterPath track;
    track.addRoundedRect(QRectF(rect()), radius, radius);
    // Clipping to the track's shape keeps the bar inside the rounded ends.
    p.setClipPath(track);
    p.setBrush(AppTheme::brandCyan);
    p.drawRoundedRect(QRectF(x, 0, barWidth, height()), radius, radius);
}
