/*
 * Paints a whole button by hand in layers: glow, gradient face, state overlay, focus ring, then
 * either the spinner or the text with its glyph. The size hint and the painting share labelFont()
 * and the glyph constants, so a change to one of these moves both together. Busy is a matter of
 * painting only: setBusy() starts or stops the spin angle, whose turns trigger repaints, and
 * leaves the enabled state to the caller.
 */
#include "shared/widgets/GradientButton.h"

#include "shared/kit/BusySpinner.h"
#include "shared/theme/AppTheme.h"
#include "shared/widgets/GlyphIcon.h"

#include <QKeyEvent>
#include <QPainter>

namespace {
constexpr int kRadius = 18;
constexpr int kGlyphSize = 18;
constexpr int kGlyphGap = 8;
} // namespace

GradientButton::GradientButton(const QString& text, QWidget* parent)
    : QAbstractButton(parent) {
    setText(text);
    setAccessibleName(text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    connect(&m_spin, &SpinAngle::turned, this, qOverload<>(&QWidget::update));
}

void GradientButton::setBusy(bool busy) {
    // Repeated calls with the same value leave a running spinner alone.
    if (busy == m_busy)
        return;
    m_busy = busy;
    if (busy)
        m_spin.start();
    else
        m_spin.stop();
    update();
}

void GradientButton::setTrailingGlyph(const QString& glyph) {
    m_trailingGlyph = glyph;
    updateGeometry();
    update();
}

QFont GradientButton::labelFont() const {
    QFont f = font();
    f.setPixelSize(15);
    f.setWeight(QFont::Bold);
    return f;
}

QSize GradientButton::sizeHint() const {
    int content = QFontMetrics(labelFont()).horizontalAdvance(text());
    if (!m_trailingGlyph.isEmpty())
        content += kGlyphGap + kGlyphSize;
    // A text 100 wide with a glyph makes a content of 100 + 8 + 18 = 126, before padding and glow
    // margin. The height is always 56 + 2 × 8 = 72.
    return {content + 2 * AppTheme::heroPaddingH + 2 * glowMargin, faceHeight + 2 * glowMargin};
}

void GradientButton::keyPressEvent(QKeyEvent* event) {
    // A plain QAbstractButton answers Space only; Enter is what people press on a form's main action.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat()) {
        // Auto-repeat is left out above, so holding Enter clicks once.
        click();
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void GradientButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(glowMargin, glowMargin, -glowMargin, -glowMargin);
    QColor textColour = AppTheme::onBrandViolet;
    if (isEnabled() || m_busy) {
        // The glow: stacked faint layers, each a little larger and shifted down.
        for (int i = glowMargin; i > 0; --i) {
            p.setPen(Qt::NoPen);
            p.setBrush(AppTheme::brandGlowLayer);
            p.drawRoundedRect(r.adjusted(-i, -i + 3, i, i + 3), kRadius + i, kRadius + i);
        }
        // No outline is drawn here because the pen was switched off in the glow loop.
        p.setBrush(AppTheme::brandGradient(r));
        p.drawRoundedRect(r, kRadius, kRadius);
        // Disabled can only mean busy in this branch, so this dims the face under the spinner.
        if (!isEnabled()) {
            p.setBrush(AppTheme::busyOverlay);
            p.drawRoundedRect(r, kRadius, kRadius);
        } else if (isDown()) {
            p.setBrush(AppTheme::pressedOverlay);
            p.drawRoundedRect(r, kRadius, kRadius);
        } else if (underMouse()) {
            p.setBrush(AppTheme::hoverOverlay);
            p.drawRoundedRect(r, kRadius, kRadius);
        }
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(AppTheme::heroFilledDisabledBackground);
        p.drawRoundedRect(r, kRadius, kRadius);
        textColour = AppTheme::heroFilledDisabledText;
    }
    if (hasFocus()) {
        p.setPen(QPen(AppTheme::focusRingOnBrand, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(1, 1, -1, -1), kRadius - 1, kRadius - 1);
    }
    if (m_busy) {
        const QRectF spinner(r.center().x() - 10, r.center().y() - 10, 20, 20);
        BusySpinner::paintRing(p, spinner, m_spin.angle(), AppTheme::onBrandViolet, AppTheme::spinnerTrack,
                               2.4);
        // Leaving here keeps the text and glyph from being drawn under the spinner.
        return;
    }
    const QFont f = labelFont();
    p.setFont(f);
    const int textWidth = QFontMetrics(f).horizontalAdvance(text());
    const int glyphWidth = m_trailingGlyph.isEmpty() ? 0 : kGlyphGap + kGlyphSize;
    // Text and glyph are centred as one block: 100 + 26 wide starts 63 left of the centre.
    const qreal left = r.center().x() - (textWidth + glyphWidth) / 2.0;
    p.setPen(textColour);
    p.drawText(QRectF(left, r.top(), textWidth + 2, r.height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    if (!m_trailingGlyph.isEmpty())
        GlyphIcon::paint(
            p, m_trailingGlyph,
            QRectF(left + textWidth + kGlyphGap, r.center().y() - kGlyphSize / 2.0, kGlyphSize, kGlyphSize),
            textColour);
}
