#pragma once

#include <QColor>
#include <QObject>
#include <QTimer>
#include <QWidget>

class QPainter;
class QRectF;

// The one clock of every spinner in the client: an angle that turns at one pace while started. Widgets
// that draw a spinner inside something else (a busy button, a busy card of a list) keep one, start it while
// busy and repaint on turned().
class SpinAngle : public QObject {
    Q_OBJECT
public:
    explicit SpinAngle(QObject* parent = nullptr);

    int angle() const { return m_angle; }
    bool isTurning() const { return m_timer.isActive(); }
    void start();
    // Stops and goes back to the start, so a spinner shown again looks the same each time.
    void stop();

Q_SIGNALS:
    void turned();

private:
    int m_angle = 0;
    QTimer m_timer;
};

// A small rotating arc for work of unknown length. By default the arc is drawn in the brand gradient over a
// line-coloured ring; setRing() gives the plain ring of busy buttons (one colour over a translucent track).
// It only turns while visible, so a hidden spinner costs nothing.
class BusySpinner : public QWidget {
    Q_OBJECT
public:
    explicit BusySpinner(int diameter = 32, QWidget* parent = nullptr);

    QSize sizeHint() const override { return {m_diameter, m_diameter}; }
    void setRing(const QColor& arc, const QColor& track, qreal width);
    const SpinAngle& spin() const { return m_spin; }

    // The plain ring: a full track and a 100° arc at `angle`, as busy buttons and cards paint it.
    static void paintRing(QPainter& painter, const QRectF& box, int angle, const QColor& arc,
                          const QColor& track, qreal width);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int m_diameter;
    bool m_ring = false;
    QColor m_arc;
    QColor m_track;
    qreal m_width = 2;
    SpinAngle m_spin;
};
