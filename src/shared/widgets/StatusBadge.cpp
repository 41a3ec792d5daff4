/*
 * Paints a rounded label whose size follows its text. The setters store text and colours and ask
 * for a repaint, and paintEvent draws from those fields. sizeHint and paintEvent both take their
 * font from badgeFont, so the measured and the drawn text agree; a font change made in only one of
 * them could cut the label.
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
    // The Fixed policy holds the badge to sizeHint, which depends on the text; without this call
    // the layout would keep the old width.
    updateGeometry();
    update();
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
    return {metrics.horizontalAdvance(m_label) + 24, metrics.height() + 16};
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
    p.setFont(badgeFont(font()));
    p.drawText(rect(), Qt::AlignCenter, m_label);
}
