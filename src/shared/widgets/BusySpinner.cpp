/*
 * Draws a full track circle with a gradient arc over it, both turned by one angle that a timer
 * advances. Showing the widget starts the timer and hiding it stops the timer, with the angle kept
 * between.
 */
#include "shared/widgets/BusySpinner.h"

#include "shared/theme/AppTheme.h"

#include <QConicalGradient>
#include <QPainter>

BusySpinner::BusySpinner(int diameter, QWidget* parent)
    : QWidget(parent)
    , m_diameter(diameter) {
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TranslucentBackground);
    m_timer.setInterval(16);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // Six degrees every 16 ms makes a turn of 60 steps, nominally 0.96 s.
        m_angle = (m_angle + 6) % 360;
        update();
    });
}

void BusySpinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal pen = qMax(2.0, m_diameter / 10.0);
    const QRectF r = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
    p.setPen(QPen(AppTheme::line, pen));
    p.drawEllipse(r);
    QConicalGradient gradient(r.center(), -m_angle);
    gradient.setColorAt(0.0, AppTheme::brandCyan);
    gradient.setColorAt(0.7, AppTheme::brandViolet);
    gradient.setColorAt(1.0, Qt::transparent);
    p.setPen(QPen(QBrush(gradient), pen, Qt::SolidLine, Qt::RoundCap));
    // QPainter counts arcs in sixteenths of a degree, counter-clockwise, so the negated angle
    // turns clockwise together with the gradient.
    p.drawArc(r, -m_angle * 16, 270 * 16);
}

void BusySpinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_timer.start();
}

void BusySpinner::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_timer.stop();
}
