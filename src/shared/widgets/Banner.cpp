/*
 * Keeps one message's tone, colour and glyph and paints them in two places: paintEvent draws the
 * strip behind the children, and eventFilter draws the glyph on the icon child. setMessage is the
 * single point where this state changes, and it ends by asking for a repaint.
 */
#include "shared/widgets/Banner.h"

#include "shared/theme/AppTheme.h"
#include "shared/widgets/GlyphIcon.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

Banner::Banner(QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(10);
    m_icon = new QWidget(this);
    m_icon->setFixedSize(18, 18);
    // The icon is a plain QWidget, so its paint events are caught in eventFilter instead of in a
    // subclass.
    m_icon->installEventFilter(this);
    m_text = new QLabel(this);
    m_text->setWordWrap(true);
    m_text->setTextFormat(Qt::PlainText);
    row->addWidget(m_icon, 0, Qt::AlignTop);
    row->addWidget(m_text, 1);
}

void Banner::setMessage(Tone tone, const QString& text, const QString& glyph) {
    m_tone = tone;
    m_colour = tone == Tone::error ? AppTheme::error : AppTheme::notice;
    m_glyph = !glyph.isEmpty()      ? glyph
              : tone == Tone::error ? QStringLiteral("error")
                                    : QStringLiteral("mail");
    // Must be compared before setText below, since afterwards the two texts would be equal and no
    // announcement would go out.
    const bool changed = m_text->text() != text;
    m_text->setText(text);
    m_text->setStyleSheet(QStringLiteral("color: %1; font-size: 13px; background: transparent;")
                              .arg(m_colour.lighter(115).name()));
    setAccessibleName(text);
    // A screen reader hears a new message without having to move to it.
    if (changed && isVisible()) {
        QAccessibleEvent event(m_text, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
    update();
}

QString Banner::text() const {
    return m_text->text();
}

bool Banner::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_icon && event->type() == QEvent::Paint) {
        QPainter p(m_icon);
        GlyphIcon::paint(p, m_glyph, QRectF(m_icon->rect()), m_colour);
        // Returning true ends the handling of this paint event here.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void Banner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = m_colour;
    fill.setAlphaF(0.10f);
    QColor border = m_colour;
    border.setAlphaF(0.35f);
    p.setPen(QPen(border, 1));
    p.setBrush(fill);
    // The half-pixel inset keeps the 1-pixel border inside the widget: at width 100 the outline
    // runs from 0.5 to 99.5.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
}
