/*
 * The label keeps the whole text in m_full and hands QLabel only the part that fits. Setting the
 * text, resizing, and changing font or style all lead to elide(), which cuts afresh from m_full,
 * so a widened label gets its text back.
 */
#include "shared/widgets/ElidedLabel.h"

#include <QEvent>

ElidedLabel::ElidedLabel(QWidget* parent)
    : ElidedLabel(QString(), parent) {}

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent)
    : QLabel(parent) {
    setWordWrap(false);
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setFullText(text);
}

void ElidedLabel::setFullText(const QString& text) {
    // An empty text goes through even when unchanged.
    if (text == m_full && !text.isEmpty())
        return;
    m_full = text;
    setToolTip(text);
    setAccessibleName(text);
    setAccessibleDescription(text);
    updateGeometry();
    elide();
}

QSize ElidedLabel::minimumSizeHint() const {
    const QSize full = QLabel::minimumSizeHint();
    // Room for a character and the ellipsis: the layout decides the rest.
    return {qMin(full.width(), fontMetrics().horizontalAdvance(QStringLiteral("中…")) + 4), full.height()};
}

QSize ElidedLabel::sizeHint() const {
    const QMargins m = contentsMargins();
    // Measured from the whole text, not the cut one, so the hint doesn't shrink with what is
    // shown.
    return {fontMetrics().horizontalAdvance(m_full) + m.left() + m.right() + 2 * margin() + 2,
            QLabel::sizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        elide();
}

void ElidedLabel::elide() {
    const int room = contentsRect().width() - 2 * margin();
    // With no room yet, as before a first layout, the text stays whole.
    const QString shown = room > 0 ? fontMetrics().elidedText(m_full, Qt::ElideRight, room) : m_full;
    if (shown != text())
        QLabel::setText(shown);
}
