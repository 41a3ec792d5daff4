/*
 * Draws the check box itself and adds Enter as a toggle key. The checked state stays in QCheckBox:
 * keyPressEvent changes it through click(), and paintEvent only reads it, along with the enabled
 * and focus states.
 */
#include "shared/widgets/TickBox.h"

#include "shared/theme/AppTheme.h"

#include <QKeyEvent>
#include <QPainter>

TickBox::TickBox(QWidget* parent)
    : QCheckBox(parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

void TickBox::keyPressEvent(QKeyEvent* event) {
    // QCheckBox toggles on Space only; in a form Enter on the box is meant the same way.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat()) {
        // click() acts like a mouse click, so the usual signals fire. Repeats of a held key do not
        // get here, or the box would flip back and forth.
        click();
        event->accept();
        return;
    }
    QCheckBox::keyPressEvent(event);
}

void TickBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // 18 px at offset 2 leaves 2 px on each side of the 22 px widget for the focus ring.
    const QRectF box = QRectF(2, 2, 18, 18);
    p.setOpacity(isEnabled() ? 1.0 : 0.45);
    if (isChecked()) {
        p.setPen(Qt::NoPen);
        p.setBrush(AppTheme::brandViolet);
        p.drawRoundedRect(box, 5, 5);
        p.setPen(QPen(AppTheme::onBrandViolet, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF{QPointF(6.5, 11), QPointF(9.8, 14.2), QPointF(15.5, 7.8)});
    } else {
        p.setPen(QPen(AppTheme::controlBorder, 1));
        p.setBrush(AppTheme::controlFill);
        p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    }
    if (hasFocus()) {
        p.setOpacity(1.0);
        p.setPen(QPen(AppTheme::focusRing, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 6, 6);
    }
}
