#include "features/projects/presentation/widgets/ProductListView.h"

#include "shared/theme/AppTheme.h"
#include "features/studio/domain/StudioModels.h"
#include "shared/widgets/GlyphIcon.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>

using namespace Qt::StringLiterals;

namespace {

struct Jump {
    QString label;
    QString icon;
    QString route;
};

const QList<Jump>& jumps() {
    static const QList<Jump> table{
        {u"商品图"_s, u"mosaic"_s, u"/product-images?productId="_s},
        {u"文案"_s, u"note"_s, u"/product-copy?productId="_s},
        {u"海报"_s, u"palette"_s, u"/poster-editor?productId="_s},
    };
    return table;
}

constexpr int kJumpWidth = 84;
constexpr int kJumpHeight = 36;
constexpr int kTile = 56;

QFont fontOf(int pixelSize, QFont::Weight weight) {
    QFont font = AppTheme::light().baseFont();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

} // namespace

ProductListView::ProductListView(QWidget* parent)
    : QWidget(parent) {
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover, false);
}

int ProductListView::jumpCount() {
    return int(jumps().size());
}

void ProductListView::setProducts(const QList<StudioProject>& products) {
    const int before = int(m_rows.size());
    m_rows.resize(products.size());
    for (qsizetype i = 0; i < products.size(); ++i) {
        const StudioProject& product = products[i];
        Row& row = m_rows[i];
        row.id = product.id;
        row.name = product.name.isEmpty() ? product.productName.value_or(QString()) : product.name;
        row.category = product.category && !product.category->isEmpty() ? *product.category : u"未分类"_s;
        row.initial = row.name.left(1);
    }
    if (m_focus.row >= rowCount())
        m_focus = {qMax(0, rowCount() - 1), m_focus.jump};
    if (before != rowCount()) {
        setFixedHeight(sizeHint().height());
        updateGeometry();
    }
    update();
}

QSize ProductListView::sizeHint() const {
    const int n = rowCount();
    return {480, n == 0 ? 0 : n * kRowHeight + (n - 1) * kRowGap};
}

QRect ProductListView::rowRect(int row) const {
    return {0, row * (kRowHeight + kRowGap), width(), kRowHeight};
}

QRect ProductListView::jumpRect(int row, int jump) const {
    const QRect r = rowRect(row);
    const int right = r.right() - 12 - (jumpCount() - 1 - jump) * (kJumpWidth + 4);
    return {right - kJumpWidth + 1, r.center().y() - kJumpHeight / 2, kJumpWidth, kJumpHeight};
}

ProductListView::Hit ProductListView::hitAt(const QPoint& pos) const {
    const int pitch = kRowHeight + kRowGap;
    const int row = pos.y() / pitch;
    if (pos.y() < 0 || row >= rowCount() || pos.y() - row * pitch >= kRowHeight)
        return {};
    for (int j = 0; j < jumpCount(); ++j) {
        if (jumpRect(row, j).contains(pos))
            return {row, j};
    }
    return {row, -1};
}

void ProductListView::paintEvent(QPaintEvent* event) {
    if (m_rows.isEmpty())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int pitch = kRowHeight + kRowGap;
    const int first = qMax(0, event->rect().top() / pitch);
    const int last = qMin(rowCount() - 1, event->rect().bottom() / pitch);
    const QFont nameFont = fontOf(15, QFont::Bold);
    const QFont categoryFont = fontOf(12, QFont::Normal);
    const QFont jumpFont = fontOf(13, QFont::DemiBold);
    const QFont initialFont = fontOf(22, QFont::Bold);
    const QColor jumpColour = AppTheme::brandViolet.lighter(140);

    for (int i = first; i <= last; ++i) {
        const Row& row = m_rows[i];
        const QRectF r = QRectF(rowRect(i)).adjusted(0.5, 0.5, -0.5, -0.5);
        const bool hovered = m_hover.row == i;
        p.setPen(QPen(hovered ? QColor(124, 72, 255, 150) : AppTheme::line, 1));
        p.setBrush(QColor(255, 255, 255, hovered ? 10 : 6));
        p.drawRoundedRect(r, 18, 18);

        const QRectF tile(r.left() + 14, r.center().y() - kTile / 2.0, kTile, kTile);
        QPainterPath tilePath;
        tilePath.addRoundedRect(tile, 16, 16);
        p.fillPath(tilePath, AppTheme::brandGradient(tile));
        p.setFont(initialFont);
        p.setPen(Qt::white);
        p.drawText(tile, Qt::AlignCenter, row.initial);

        const qreal textLeft = tile.right() + 14;
        const qreal textRight = jumpRect(i, 0).left() - 12;
        const QRectF nameRect(textLeft, r.top() + 17, qMax<qreal>(0, textRight - textLeft), 24);
        p.setFont(nameFont);
        p.setPen(AppTheme::heading);
        p.drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(nameFont).elidedText(row.name, Qt::ElideRight, int(nameRect.width())));
        const QRectF categoryRect(textLeft, nameRect.bottom() + 2, nameRect.width(), 20);
        p.setFont(categoryFont);
        p.setPen(AppTheme::bodyText);
        p.drawText(
            categoryRect, Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetrics(categoryFont).elidedText(row.category, Qt::ElideRight, int(categoryRect.width())));

        p.setFont(jumpFont);
        for (int j = 0; j < jumpCount(); ++j) {
            const QRectF button = jumpRect(i, j);
            const bool hot = m_hover == Hit{i, j};
            const bool focused = hasFocus() && m_focus == Hit{i, j};
            if (hot || focused) {
                p.setPen(focused ? QPen(AppTheme::brandViolet, 1.2) : Qt::NoPen);
                p.setBrush(QColor(124, 72, 255, 31));
                p.drawRoundedRect(button.adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
            }
            const Jump& jump = jumps()[j];
            const QRectF iconRect(button.left() + 12, button.center().y() - 8, 16, 16);
            GlyphIcon::paint(p, jump.icon, iconRect, jumpColour);
            p.setPen(jumpColour);
            p.drawText(button.adjusted(32, 0, -6, 0), Qt::AlignLeft | Qt::AlignVCenter, jump.label);
        }
    }
}

void ProductListView::updateRow(int row) {
    if (row >= 0 && row < rowCount())
        update(rowRect(row));
}

void ProductListView::setHover(const Hit& hit) {
    if (hit == m_hover)
        return;
    updateRow(m_hover.row);
    m_hover = hit;
    updateRow(m_hover.row);
    setCursor(hit.jump >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void ProductListView::mouseMoveEvent(QMouseEvent* event) {
    setHover(hitAt(event->position().toPoint()));
}

void ProductListView::leaveEvent(QEvent*) {
    setHover({});
}

void ProductListView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    const Hit hit = hitAt(event->position().toPoint());
    if (hit.jump >= 0) {
        updateRow(m_focus.row);
        m_focus = hit;
        activate(hit);
    }
}

void ProductListView::activate(const Hit& hit) {
    if (hit.row < 0 || hit.row >= rowCount() || hit.jump < 0 || hit.jump >= jumpCount())
        return;
    // The id goes in as the service gave it; the workspace reads it back unchanged.
    Q_EMIT jumpRequested(jumps()[hit.jump].route + m_rows[hit.row].id);
}

void ProductListView::keyPressEvent(QKeyEvent* event) {
    if (m_rows.isEmpty()) {
        QWidget::keyPressEvent(event);
        return;
    }
    Hit next = m_focus;
    switch (event->key()) {
    case Qt::Key_Up:
        next.row = qMax(0, next.row - 1);
        break;
    case Qt::Key_Down:
        next.row = qMin(rowCount() - 1, next.row + 1);
        break;
    case Qt::Key_Left:
        next.jump = qMax(0, next.jump - 1);
        break;
    case Qt::Key_Right:
        next.jump = qMin(jumpCount() - 1, next.jump + 1);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        activate(m_focus);
        return;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    updateRow(m_focus.row);
    m_focus = next;
    updateRow(m_focus.row);
    // The page scrolls as a whole; keep the chosen row in its view.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(w)) {
            if (area->widget()) {
                const QPoint centre = mapTo(area->widget(), rowRect(m_focus.row).center());
                area->ensureVisible(centre.x(), centre.y(), 0, kRowHeight);
            }
            break;
        }
    }
}

void ProductListView::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    updateRow(m_focus.row);
}

void ProductListView::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    updateRow(m_focus.row);
}
