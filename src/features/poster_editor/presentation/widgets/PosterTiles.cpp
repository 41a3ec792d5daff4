#include "features/poster_editor/presentation/widgets/PosterTiles.h"

#include "features/poster_editor/domain/PosterRules.h"
#include "shared/kit/BusySpinner.h"
#include "shared/kit/NetworkImage.h"
#include "shared/theme/AppTheme.h"
#include "shared/widgets/GlyphIcon.h"

#include <QPainter>
#include <QResizeEvent>
#include <QStyleOptionFocusRect>
#include <QTextLayout>

using namespace Qt::StringLiterals;

BusyButton::BusyButton(const QString& glyph, const QColor& glyphColour, const QColor& spinner,
                       QWidget* parent)
    : QPushButton(parent)
    , m_glyph(glyph)
    , m_glyphColour(glyphColour)
    , m_spinner(spinner) {
    setIconSize(QSize(18, 18));
    setCursor(Qt::PointingHandCursor);
    connect(&m_spin, &SpinAngle::turned, this, &BusyButton::refreshIcon);
    refreshIcon();
}

void BusyButton::setBusy(bool busy) {
    if (busy == m_busy)
        return;
    m_busy = busy;
    if (busy)
        m_spin.start();
    else
        m_spin.stop();
    refreshIcon();
}

void BusyButton::refreshIcon() {
    if (!m_busy) {
        setIcon(GlyphIcon::icon(m_glyph, m_glyphColour, 18));
        return;
    }
    constexpr int side = 18;
    QPixmap pixmap(side * 2, side * 2);
    pixmap.setDevicePixelRatio(2.0);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QColor track = m_spinner;
    track.setAlpha(60);
    BusySpinner::paintRing(p, QRectF(3, 3, side - 6, side - 6), m_spin.angle(), m_spinner, track, 2);
    p.end();
    setIcon(QIcon(pixmap));
}

// -------------------------------------------------------------------------------------------------------------

PosterTypeTile::PosterTypeTile(const QString& posterType, const QString& name, QWidget* parent)
    : QAbstractButton(parent)
    , m_type(posterType) {
    setText(name);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(name);
    setAccessibleDescription(PosterRules::posterTypeDescription(posterType));
}

void PosterTypeTile::setPosterType(const QString& posterType, const QString& name) {
    if (posterType == m_type && name == text())
        return;
    m_type = posterType;
    setText(name);
    setAccessibleName(name);
    setAccessibleDescription(PosterRules::posterTypeDescription(posterType));
    update();
}

void PosterTypeTile::setSelected(bool selected) {
    if (selected == m_selected)
        return;
    m_selected = selected;
    update();
}

void PosterTypeTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    QColor fill = m_selected ? QColor(124, 72, 255, 46) : AppTheme::glassFill;
    if (underMouse() && !m_selected)
        fill = AppTheme::hoverOverlay;
    p.setBrush(fill);
    p.setPen(QPen(m_selected ? AppTheme::brandViolet : AppTheme::glassBorder, m_selected ? 2 : 1));
    p.drawRoundedRect(box, 16, 16);
    if (hasFocus()) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(AppTheme::focusRing, 2));
        p.drawRoundedRect(box.adjusted(-0.5, -0.5, 0.5, 0.5), 16, 16);
    }

    const PosterRules::Palette palette = PosterRules::posterTypePalette(m_type);
    const QRectF square(box.left() + 14, box.center().y() - 27, 54, 54);
    QLinearGradient gradient(square.topLeft(), square.bottomRight());
    gradient.setColorAt(0, palette.from);
    gradient.setColorAt(1, palette.to);
    p.setPen(Qt::NoPen);
    p.setBrush(gradient);
    p.drawRoundedRect(square, 14, 14);
    GlyphIcon::paint(p, PosterRules::posterTypeIcon(m_type), square.adjusted(13, 13, -13, -13), Qt::white);

    const qreal left = square.right() + 14;
    const qreal width = box.right() - 14 - left;
    QFont title = font();
    title.setPixelSize(15);
    title.setWeight(QFont::Bold);
    p.setFont(title);
    p.setPen(AppTheme::heading);
    const QFontMetricsF titleMetrics(title);
    const QRectF titleRect(left, box.top() + 12, width, titleMetrics.height());
    p.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
               titleMetrics.elidedText(text(), Qt::ElideRight, width));

    // The description in at most three lines, the last cut with an ellipsis when it runs on.
    QFont body = font();
    body.setPixelSize(12);
    p.setFont(body);
    p.setPen(AppTheme::bodyText);
    const QFontMetricsF metrics(body);
    const QString description = PosterRules::posterTypeDescription(m_type);
    QTextLayout layout(description, body);
    layout.beginLayout();
    qreal y = titleRect.bottom() + 4;
    for (int lineNo = 0; lineNo < 3; ++lineNo) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        QString shown = description.mid(line.textStart(), line.textLength());
        if (lineNo == 2 && line.textStart() + line.textLength() < description.size())
            shown = metrics.elidedText(description.mid(line.textStart()), Qt::ElideRight, width);
        p.drawText(QRectF(left, y, width, metrics.height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
        y += metrics.lineSpacing();
    }
    layout.endLayout();
}

// -------------------------------------------------------------------------------------------------------------

namespace {

class CheckBadge : public QWidget {
public:
    explicit CheckBadge(QWidget* parent)
        : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        resize(22, 22);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(AppTheme::brandViolet);
        p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        GlyphIcon::paint(p, u"check"_s, QRectF(rect()).adjusted(4, 4, -4, -4), Qt::white);
    }
};

constexpr int kTileInset = 3;

} // namespace

ImageTile::ImageTile(bool showCheck, QWidget* parent)
    : QAbstractButton(parent)
    , m_image(new NetworkImage(this)) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    m_image->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_image->setFit(NetworkImage::Fit::cover);
    m_image->setCornerRadius(10);
    if (showCheck) {
        m_badge = new CheckBadge(this);
        m_badge->hide();
    }
}

void ImageTile::setUrl(const QUrl& url) {
    if (m_image->url() != url)
        m_image->setUrl(url);
}

QUrl ImageTile::url() const {
    return m_image->url();
}

void ImageTile::setSelected(bool selected) {
    if (selected == m_selected)
        return;
    m_selected = selected;
    if (m_badge)
        m_badge->setVisible(selected);
    update();
}

void ImageTile::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    m_image->setGeometry(rect().adjusted(kTileInset, kTileInset, -kTileInset, -kTileInset));
    if (m_badge) {
        m_badge->move(width() - m_badge->width() - 8, 8);
        m_badge->raise();
    }
}

void ImageTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    p.setBrush(m_selected ? QColor(124, 72, 255, 40) : AppTheme::glassFill);
    QColor border = m_selected ? AppTheme::brandViolet : AppTheme::glassBorder;
    if (hasFocus())
        border = m_selected ? AppTheme::brandCyan : AppTheme::focusRing;
    p.setPen(QPen(border, m_selected || hasFocus() ? 2 : 1));
    p.drawRoundedRect(box, 12, 12);
}
