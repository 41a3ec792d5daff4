/*
 * Paints a rounded panel whose border and fill are chosen by the look given at construction,
 * behind whatever children are placed on it.
 */
#include "shared/widgets/PanelCard.h"

#include "shared/theme/AppTheme.h"

#include <QPainter>

PanelCard::PanelCard(Look look, QWidget* parent)
    : QWidget(parent)
    , m_look(look) {}

void PanelCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in, so the 1-pixel border is not cut at the widget's edge.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const bool raised = m_look == Look::raised;
    p.setPen(QPen(raised ? AppTheme::raisedCardBorder : AppTheme::glassBorder, 1));
    p.setBrush(raised ? AppTheme::raisedCardFill() : AppTheme::glassFill);
    p.drawRoundedRect(r, radius, radius);
}
