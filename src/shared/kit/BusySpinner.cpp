/*
 * Draws a rotating busy arc whose position comes from a timer-driven angle. Each tick advances the
 * angle and emits turned(), which the spinner widget answers with a repaint that reads the new
 * angle. Showing the widget starts the timer, and hiding it stops the timer and resets the angle.
 * The ring colours and width set through setRing() pick the plain painting path instead of the
 * gradient one.
 */
#include "shared/kit/BusySpinner.h"

#include "shared/theme/AppTheme.h"

#include <QConicalGradient>
#include <QPainter>

namespace {
// About 400° a second: fast enough to read as busy, slow enough not to flicker.
constexpr int kStepDegrees = 12;
constexpr int kStepMs = 30;
} // namespace

SpinAngle::SpinAngle(QObject* parent)
    : QObject(parent) {
    m_timer.setInterval(kStepMs);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + kStepDegrees) % 360;
        Q_EMIT turned();
    });
}

void SpinAngle::start() {
    // Starting an active QTimer would restart its interval, so repeated calls could hold back the
    // next tick.
    if (!m_timer.isActive())
        m_timer.start();
}

void SpinAngle::stop() {
    m_timer.stop();
    m_angle = 0;
}

BusySpinner::BusySpinner(int diameter, QWidget* parent)
    : QWidget(parent)
    , m_diameter(diameter) {
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TranslucentBackground);
    connect(&m_spin, &SpinAngle::turned, this, qOverload<>(&QWidget::update));
}

void BusySpinner::setRing(const QColor& arc, const QColor& track, qreal width) {
    m_ring = true;
    m_arc = arc;
    m_track = track;
    m_width = width;
    update();
}

void BusySpinner::paintRing(QPainter& painter, const QRectF& box, int angle, const QColor& arc,
                            const QColor& track, qreal width) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(track, width));
    painter.drawEllipse(box);
    painter.setPen(QPen(arc, width, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock; the
    // minus sign makes the turn clockwise, so angle 90 starts the arc at six o'clock.
    painter.drawArc(box, -angle * 16, 100 * 16);
    painter.restore();
}

void BusySpinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int angle = m_spin.angle();
    if (m_ring) {
        // Half the pen lies outside the outline it follows; the extra pixel leaves room for
        // smoothed edges.
        const qreal inset = m_width / 2 + 1;
        paintRing(p, QRectF(rect()).adjusted(inset, inset, -inset, -inset), angle, m_arc, m_track, m_width);
        return;
    }
    const qreal pen = qMax(2.0, m_diameter / 10.0);
    const QRectF r = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
    p.setPen(QPen(AppTheme::line, pen));
    p.drawEllipse(r);
    // Shares the arc's start angle so the colours turn with it. The arc ends at 270/360 = 0.75,
    // just past the violet stop, where the fade has begun.
    QConicalGradient gradient(r.center(), -angle);
    gradient.setColorAt(0.0, AppTheme::brandCyan);
    gradient.setColorAt(0.7, AppTheme::brandViolet);
    gradient.setColorAt(1.0, Qt::transparent);
    p.setPen(QPen(QBrush(gradient), pen, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(r, -angle * 16, 270 * 16);
}

void BusySpinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_spin.start();
}

void BusySpinner::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_spin.stop();
}
