/*
 * Draws two kinds of rounded badge on top of StatusBadge, which supplies the label and the text
 * and fill colours. The constructor is private, so pills come from the two factories, which set
 * the mark, border and colours that paintEvent reads. The kind picks the font, the measures and
 * the drawing path, and sizeHint and paintEvent share the constants for each.
 */
#include "shared/widgets/Pill.h"

#include "shared/theme/AppTheme.h"
#include "shared/widgets/GlyphIcon.h"

#include <QPainter>

namespace {
// Feature pills: glyph 16 px, 14 px of space before it, 8 after, 16 after the text, 9 above and below.
constexpr int kFeaturePadLeft = 14;
constexpr int kFeaturePadRight = 16;
constexpr int kFeaturePadV = 9;
constexpr int kFeatureGlyph = 16;
constexpr int kFeatureGap = 8;
// Status pills: a dot of radius 4 centred 16 px in, the text 26 px in, 30 px high.
constexpr int kStatusDotCentre = 16;
constexpr qreal kStatusDotRadius = 4;
constexpr int kStatusTextLeft = 26;
constexpr int kStatusHeight = 30;
// Added to the text width: the 26 before the text plus 14 after it.
constexpr int kStatusExtraWidth = 40;
} // namespace

Pill::Pill(Kind kind, const QString& text, QWidget* parent)
    : StatusBadge(parent)
    , m_kind(kind) {
    setLabel(text);
}

// The caller gets a plain pointer; as with other Qt widgets, a parent, when given, owns the pill.
Pill* Pill::feature(const QString& glyph, const QString& text, QWidget* parent) {
    auto* pill = new Pill(Kind::feature, text, parent);
    pill->m_glyph = glyph;
    pill->m_mark = AppTheme::brandCyan;
    pill->m_border = AppTheme::glassPillBorder;
    pill->setColors(AppTheme::glassFill, AppTheme::labelText);
    return pill;
}

Pill* Pill::status(const QColor& hue, const QString& text, QWidget* parent) {
    auto* pill = new Pill(Kind::status, text, parent);
    pill->m_mark = hue;
    // Fill, border and text are all derived from the one hue. fill and m_border are copies, so
    // their alpha does not affect the dot, which keeps the hue as given.
    QColor fill = hue;
    fill.setAlphaF(0.12f);
    pill->m_border = hue;
    pill->m_border.setAlphaF(0.35f);
    pill->setColors(fill, hue.lighter(120));
    return pill;
}

QFont Pill::labelFont() const {
    QFont f = font();
    f.setPixelSize(m_kind == Kind::feature ? 13 : 12);
    f.setWeight(m_kind == Kind::feature ? QFont::Medium : QFont::DemiBold);
    return f;
}

QRect Pill::textBounds() const {
    // Measured as a label measures its text, so a pill lines up with labels beside it.
    return QFontMetrics(labelFont()).boundingRect(QRect(0, 0, 2000, 2000), Qt::AlignLeft, label());
}

int Pill::textLeft() const {
    // For a feature pill this is 14 + 16 + 8 = 38.
    return m_kind == Kind::feature ? kFeaturePadLeft + kFeatureGlyph + kFeatureGap : kStatusTextLeft;
}

QSize Pill::sizeHint() const {
    if (m_kind == Kind::status)
        return {QFontMetrics(labelFont()).horizontalAdvance(label()) + kStatusExtraWidth, kStatusHeight};
    const QRect text = textBounds();
    // The taller of glyph and text sets the height: text 15 high gives 18 + 16 = 34, text 20 high
    // gives 38.
    return {textLeft() + text.width() + kFeaturePadRight,
            2 * kFeaturePadV + qMax(kFeatureGlyph, text.height())};
}

void Pill::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(m_border, 1));
    p.setBrush(background());
    // A radius of half the height makes both ends semicircles at whatever height the pill gets.
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    p.setFont(labelFont());

    if (m_kind == Kind::status) {
        p.setPen(Qt::NoPen);
        p.setBrush(m_mark);
        p.drawEllipse(QPointF(kStatusDotCentre, height() / 2.0), kStatusDotRadius, kStatusDotRadius);
        p.setPen(foreground());
        p.drawText(QRectF(kStatusTextLeft, 0, width() - kStatusTextLeft - 4, height()), Qt::AlignVCenter,
                   label());
        // The rest of the method is for feature pills.
        return;
    }
    // The height left between the paddings; the glyph is centred in it, so it stays level with the
    // text when the pill is taller than its hint.
    const int inner = height() - 2 * kFeaturePadV;
    GlyphIcon::paint(
        p, m_glyph,
        QRectF(kFeaturePadLeft, kFeaturePadV + (inner - kFeatureGlyph) / 2, kFeatureGlyph, kFeatureGlyph),
        m_mark);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(foreground());
    // Takes off the same paddings that sizeHint added: text 60 wide gives a pill of 38 + 60 + 16 =
    // 114, which leaves 60 here.
    p.drawText(QRect(textLeft(), kFeaturePadV, width() - textLeft() - kFeaturePadRight, inner),
               Qt::AlignLeft | Qt::AlignVCenter, label());
}
