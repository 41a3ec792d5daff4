/*
 * Measures and paints one line of text inside a fully rounded pill. Sizing, cutting and painting
 * share one font helper, so the width asked of the layout matches the text that is drawn. Changes
 * to the text or its cap tell the layout and repaint, while colour changes repaint without a new
 * layout.
 */
#include "shared/widgets/StatusBadge.h"

#include <QPainter>

namespace {
QFont badgeFont(const QFont& base) {
    QFont font = base;
    font.setPixelSize(12);
    font.setWeight(QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.1);
    return font;
}
} // namespace

StatusBadge::StatusBadge(QWidget* parent)
    : StatusBadge(QString(), QColor(255, 255, 255, 26), QColor(Qt::white), parent) {}

StatusBadge::StatusBadge(const QString& label, const QColor& background, const QColor& foreground,
                         QWidget* parent)
    : QWidget(parent)
    , m_label(label)
    , m_background(background)
    , m_foreground(foreground) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(label);
}

void StatusBadge::setLabel(const QString& label) {
    if (label == m_label)
        return;
    m_label = label;
    setAccessibleName(label);
    // Passes the stored cap back in so that the tooltip is decided again for the new text.
    setMaximumLabelWidth(m_maximumLabelWidth);
    updateGeometry();
    update();
}

// A negative width counts as 0, no cap. The tooltip is overwritten on each call, and emptied when
// the label fits.
void StatusBadge::setMaximumLabelWidth(int width) {
    m_maximumLabelWidth = qMax(0, width);
    const bool cut = m_maximumLabelWidth > 0 &&
                     QFontMetrics(badgeFont(font())).horizontalAdvance(m_label) > m_maximumLabelWidth;
    setToolTip(cut ? m_label : QString());
    updateGeometry();
    update();
}

// Ignores the cap: for a 100 px label capped at 60 this gives 124, while sizeHint() is 84 wide.
int StatusBadge::naturalWidth() const {
    return QFontMetrics(badgeFont(font())).horizontalAdvance(m_label) + 24;
}

void StatusBadge::setColors(const QColor& background, const QColor& foreground) {
    m_background = background;
    m_foreground = foreground;
    update();
}

void StatusBadge::setTone(const QColor& hue) {
    QColor fill = hue;
    fill.setAlphaF(0.10f);
    setColors(fill, hue.lighter(135));
}

QSize StatusBadge::sizeHint() const {
    const QFontMetrics metrics(badgeFont(font()));
    int text = metrics.horizontalAdvance(m_label);
    if (m_maximumLabelWidth > 0)
        text = qMin(text, m_maximumLabelWidth);
    return {text + 24, metrics.height() + 16};
}

void StatusBadge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres the 1 px border on whole pixels and keeps it inside the widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = r.height() / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(m_background);
    p.drawRoundedRect(r, radius, radius);
    QColor border = m_foreground;
    border.setAlphaF(0.22f);
    p.setPen(QPen(border, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r, radius, radius);
    p.setPen(m_foreground);
    const QFont font = badgeFont(this->font());
    p.setFont(font);
    // Elided only when it does not fit: eliding measures letter spacing apart from horizontalAdvance and
    // would cut a label that fits exactly.
    const QFontMetrics metrics(font);
    // The 24 must match the padding in sizeHint(), or labels would be cut at their own preferred
    // size.
    const int room = qMax(0, width() - 24);
    p.drawText(rect(), Qt::AlignCenter,
               metrics.horizontalAdvance(m_label) <= room
                   ? m_label
                   : metrics.elidedText(m_label, Qt::ElideRight, room));
}
