/*
 * Draws generated images as cards with preview, download and delete buttons, and reports the
 * chosen action through actionRequested. The delegate works out the rectangles that painting,
 * tooltips, hit tests and the row buttons share. Mouse, keyboard and row buttons all end in
 * trigger(), which drops requests for busy cards. Hover and spinner angle are pushed from the view
 * into the delegate, followed by a repaint of the cards concerned. The view fixes its own height
 * to its rows, and its spinner runs only while followBusy() finds a busy card.
 */
#include "features/product_images/presentation/widgets/ResultGridView.h"

#include "features/product_images/presentation/models/ResultAssetModel.h"
#include "shared/kit/BusySpinner.h"
#include "shared/kit/TileGrid.h"
#include "shared/theme/AppTheme.h"
#include "shared/widgets/GlyphIcon.h"

#include <QAccessible>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

using namespace Qt::StringLiterals;
using Action = ResultCardDelegate::Action;

namespace {

// Side of a square header button. paint() insets the glyph by 5 px on each side, which leaves it
// 16 px.
constexpr int kActionSize = 26;

// Offsets are taken from the edges of the box. In a 16 px box the shaft runs from 3 to 11, the
// arrow head starts at 7, and the tray line lies at 14.
void drawDownloadGlyph(QPainter& p, const QRectF& r, const QColor& colour) {
    p.setPen(QPen(colour, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QPointF c = r.center();
    p.drawLine(QPointF(c.x(), r.top() + 3), QPointF(c.x(), r.bottom() - 5));
    p.drawLine(QPointF(c.x() - 4, r.bottom() - 9), QPointF(c.x(), r.bottom() - 5));
    p.drawLine(QPointF(c.x() + 4, r.bottom() - 9), QPointF(c.x(), r.bottom() - 5));
    p.drawLine(QPointF(r.left() + 3, r.bottom() - 2), QPointF(r.right() - 3, r.bottom() - 2));
}

// The bin's body is inset so that the lid, 1 px above it, sticks out by 2 px on either side. In a
// 16 px box the handle is at 2, the lid at 4 and the body from 5 to 14.
void drawDeleteGlyph(QPainter& p, const QRectF& r, const QColor& colour) {
    p.setPen(QPen(colour, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QRectF body(r.left() + 4, r.top() + 5, r.width() - 8, r.height() - 7);
    p.drawLine(QPointF(r.left() + 2, r.top() + 4), QPointF(r.right() - 2, r.top() + 4));
    p.drawLine(QPointF(r.center().x() - 2, r.top() + 2), QPointF(r.center().x() + 2, r.top() + 2));
    p.drawRoundedRect(body, 1.5, 1.5);
    p.drawLine(QPointF(r.center().x() - 1.5, body.top() + 3),
               QPointF(r.center().x() - 1.5, body.bottom() - 3));
    p.drawLine(QPointF(r.center().x() + 1.5, body.top() + 3),
               QPointF(r.center().x() + 1.5, body.bottom() - 3));
}

} // namespace

ResultCardDelegate::ResultCardDelegate(QObject* parent)
    : QStyledItemDelegate(parent) {}

// The image takes the card's inner width at a ratio of 3:4. This is the same integer sum as in
// imageRect(), multiplied before it is divided, so both round alike: an inner width of 100 gives
// 133. Change the two together.
QSize ResultCardDelegate::cardSize() const {
    const int imageHeight = (m_cardWidth - 2 * kPadding) * 4 / 3;
    return {m_cardWidth, kPadding + kHeaderHeight + imageHeight + kPadding};
}

QRect ResultCardDelegate::imageRect(const QRect& card) const {
    const int w = m_cardWidth - 2 * kPadding;
    return {card.left() + kPadding, card.top() + kPadding + kHeaderHeight, w, w * 4 / 3};
}

// Slots count from the right edge, so delete is outermost and preview innermost. Each step is 26
// px plus a gap of 4, which puts the left edges 26, 56 and 86 px from the inner right edge. The
// image action yields the whole picture area, and none yields an empty rectangle that contains no
// point.
QRect ResultCardDelegate::actionRect(const QRect& card, Action action) const {
    int slot = 0;
    switch (action) {
    case Action::remove:
        slot = 0;
        break;
    case Action::download:
        slot = 1;
        break;
    case Action::preview:
        slot = 2;
        break;
    case Action::image:
        return imageRect(card);
    case Action::none:
        return {};
    }
    // QRect::right() is the last column inside the rectangle; adding 1 gives the edge that widths
    // can be subtracted from.
    const int right = card.right() - kPadding + 1;
    // Centres the button in the header less its lowest 6 px, the same band the title is drawn in.
    const int top = card.top() + kPadding + (kHeaderHeight - 6 - kActionSize) / 2;
    return {right - (slot + 1) * kActionSize - slot * 4, top, kActionSize, kActionSize};
}

// Tests the buttons before the image, so a button would win if the areas ever met. A point on the
// card's padding or title gives none.
Action ResultCardDelegate::actionAt(const QRect& card, const QPoint& pos) const {
    for (const Action action : {Action::preview, Action::download, Action::remove, Action::image})
        if (actionRect(card, action).contains(pos))
            return action;
    return Action::none;
}

// These texts serve both the tooltips and the row buttons. An empty string for none tells
// helpEvent() that there is nothing to show.
QString ResultCardDelegate::actionTip(Action action) {
    switch (action) {
    case Action::preview:
    case Action::image:
        return u"查看大图"_s;
    case Action::download:
        return u"下载图片"_s;
    case Action::remove:
        return u"删除图片"_s;
    case Action::none:
        break;
    }
    return {};
}

QSize ResultCardDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return cardSize();
}

void ResultCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    using ImageState = ResultAssetModel::ImageState;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Only the outline uses this shrunken rectangle. Buttons and image are placed from
    // option.rect, because the hit tests start from the full visualRect(); mixing the two would
    // shift the drawn buttons against the clickable ones.
    const QRect card = option.rect.adjusted(0, 0, -1, -1);
    const bool busy = index.data(ResultAssetModel::BusyRole).toBool();
    const bool current = option.state.testFlag(QStyle::State_HasFocus);
    painter->setPen(QPen(current ? AppTheme::brandViolet : AppTheme::line, current ? 1.5 : 1));
    painter->setBrush(QColor(255, 255, 255, 8));
    painter->drawRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);

    // Title, cut to the room the actions leave.
    const QRect titleRect(card.left() + kPadding + 2, card.top() + kPadding,
                          actionRect(option.rect, Action::preview).left() - card.left() - kPadding - 8,
                          kHeaderHeight - 6);
    QFont titleFont = AppTheme::font(AppTheme::TextStyle::TitleMedium);
    painter->setFont(titleFont);
    painter->setPen(AppTheme::heading);
    const QString title = index.data(ResultAssetModel::TitleRole).toString();
    painter->drawText(titleRect, Qt::AlignVCenter | Qt::AlignLeft,
                      QFontMetrics(titleFont).elidedText(title, Qt::ElideRight, titleRect.width()));

    for (const Action action : {Action::preview, Action::download, Action::remove}) {
        const QRect r = actionRect(option.rect, action);
        // A busy card never highlights a button, which matches trigger() ignoring it; its glyphs
        // are dimmed as well.
        const bool hovered = !busy && m_hoverRow == index.row() && m_hoverAction == action;
        painter->setPen(Qt::NoPen);
        painter->setBrush(hovered ? QColor(255, 255, 255, 36) : QColor(255, 255, 255, 14));
        painter->drawRoundedRect(r, 8, 8);
        QColor colour = action == Action::remove ? AppTheme::error : AppTheme::labelText;
        if (busy)
            colour.setAlpha(90);
        const QRectF glyph = QRectF(r).adjusted(5, 5, -5, -5);
        if (action == Action::preview)
            GlyphIcon::paint(*painter, u"search"_s, glyph, colour);
        else if (action == Action::download)
            drawDownloadGlyph(*painter, glyph, colour);
        else
            drawDeleteGlyph(*painter, glyph, colour);
    }

    const QRect frame = imageRect(option.rect);
    QPainterPath clip;
    clip.addRoundedRect(frame, 14, 14);
    // The clip stays on until the final restore, so the picture, the placeholder and the busy veil
    // all get the rounded corners. Anything to be drawn outside the image has to come before this
    // line.
    painter->setClipPath(clip);
    painter->fillRect(frame, QColor(255, 255, 255, 12));
    const auto state = ImageState(index.data(ResultAssetModel::ImageStateRole).toInt());
    const QPixmap pixmap = index.data(ResultAssetModel::ImageRole).value<QPixmap>();
    if (!pixmap.isNull()) {
        // Cropped to fill the 3:4 frame.
        const QSizeF logical = pixmap.deviceIndependentSize();
        // Expanding covers the frame and leaves the excess to the clip. A 400 x 400 picture in a
        // 300 x 400 frame keeps its size and starts 50 px left of the frame, losing 50 px on
        // either side.
        const QSizeF cover = logical.scaled(frame.size(), Qt::KeepAspectRatioByExpanding);
        const QRectF target(frame.left() + (frame.width() - cover.width()) / 2,
                            frame.top() + (frame.height() - cover.height()) / 2, cover.width(),
                            cover.height());
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawPixmap(target, pixmap, QRectF(pixmap.rect()));
    } else if (state == ImageState::failed) {
        painter->setPen(AppTheme::mutedText);
        painter->setFont(AppTheme::font(AppTheme::TextStyle::BodyMedium));
        GlyphIcon::paint(*painter, u"image-off"_s,
                         QRectF(frame.center().x() - 14, frame.center().y() - 34, 28, 28),
                         AppTheme::mutedText);
        painter->drawText(frame.adjusted(0, 10, 0, 0), Qt::AlignCenter, u"暂无图片"_s);
    }
    // Painted last, so the veil and ring lie over the picture or whatever stands in for it. The
    // angle is the one the view last passed on, so the ring moves only when the view repaints the
    // card.
    if (busy) {
        painter->fillRect(frame, QColor(7, 10, 18, 150));
        const QRectF arc(frame.center().x() - 14, frame.center().y() - 14, 28, 28);
        BusySpinner::paintRing(*painter, arc, m_angle, AppTheme::brandCyan, QColor(255, 255, 255, 60), 3);
    }
    painter->restore();
}

// Picks the text by the part of the card under the pointer. Where there is no action, the base
// class decides, which lets a tooltip supplied by the model through.
bool ResultCardDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                   const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event->type() == QEvent::ToolTip) {
        const QString tip = actionTip(actionAt(option.rect, event->pos()));
        if (!tip.isEmpty()) {
            QToolTip::showText(event->globalPos(), tip, view);
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

ResultGridView::ResultGridView(QWidget* parent)
    : QListView(parent)
    , m_delegate(new ResultCardDelegate(this)) {
    setItemDelegate(m_delegate);
    setUpTileGrid(this, ResultCardDelegate::kGap / 2);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Without tracking, move events arrive only while a button is held, and the hover highlight
    // would not follow the pointer.
    setMouseTracking(true);
    setDragEnabled(false);
    setStyleSheet(u"QListView { background: transparent; border: none; }"
                  " QListView::item:selected { background: transparent; }"_s);
    viewport()->setAutoFillBackground(false);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // The new angle has to reach the delegate before the repaint, or the ring would be drawn one
    // step behind.
    connect(&m_spin, &SpinAngle::turned, this, [this] {
        m_delegate->setSpinAngle(m_spin.angle());
        // Only the busy cards turn their spinner.
        for (int row = 0; m_model && row < m_model->rowCount(); ++row)
            if (m_model->index(row).data(ResultAssetModel::BusyRole).toBool())
                viewport()->update(visualRect(m_model->index(row)));
    });
    RowButtons::expose(this);
}

// Needs a non-null model. Moved rows are followed too, along with resets, insertions and removals;
// changes within a row arrive through dataChanged() instead.
void ResultGridView::setResultModel(ResultAssetModel* model) {
    m_model = model;
    setModel(model);
    // A poll that adds, drops or moves cards changes those rows alone; the grid's height follows them.
    const auto follow = [this] {
        followRows();
        followBusy();
    };
    connect(model, &QAbstractItemModel::modelReset, this, follow);
    connect(model, &QAbstractItemModel::rowsInserted, this, follow);
    connect(model, &QAbstractItemModel::rowsRemoved, this, follow);
    connect(model, &QAbstractItemModel::rowsMoved, this, follow);
    followRows();
}

// An unchanged width returns early. Otherwise the delegate is updated first, because the relayout
// and followRows() both read the card size from it. The image size is passed on only if a model is
// already set, so the model has to be set before the width for this call to reach it.
void ResultGridView::setCardWidth(int width) {
    if (width == m_delegate->cardWidth())
        return;
    m_delegate->setCardWidth(width);
    if (m_model) {
        const QSize card = m_delegate->cardSize();
        const qreal dpr = devicePixelRatioF();
        const int w = width - 2 * ResultCardDelegate::kPadding;
        // Device pixels again: an inner width of 240 at a ratio of 1.5 asks for 360 x 480.
        m_model->setImageSize(QSize(qRound(w * dpr), qRound(w * 4 / 3 * dpr)));
        Q_UNUSED(card);
    }
    // The delegate's size hint has changed, so the positions the list view laid out for the old
    // cards have to be worked out anew.
    scheduleDelayedItemsLayout();
    followRows();
}

// Rounds up to full lines, with at least one column however narrow the view. Nine cards in four
// columns take (9 + 3) / 4 = 3 lines. No model or no rows gives 0, so an empty grid takes up no
// height.
int ResultGridView::heightForWidth(int width) const {
    const int rows = m_model ? m_model->rowCount() : 0;
    if (rows == 0)
        return 0;
    const QSize card = m_delegate->cardSize();
    const int gap = 2 * spacing();
    const int columns = qMax(1, width / (card.width() + gap));
    const int lines = (rows + columns - 1) / columns;
    return lines * (card.height() + gap) + 2;
}

QSize ResultGridView::sizeHint() const {
    // Assumes four cards side by side until the view has a width.
    const int w = width() > 0 ? width() : 4 * (m_delegate->cardWidth() + 2 * spacing());
    return {w, heightForWidth(w)};
}

namespace {

// In the order a reader meets them on the card: view large, download, delete.
constexpr Action kCardActions[] = {Action::preview, Action::download, Action::remove};

} // namespace

// A busy card still lists its buttons, but disabled. Their rectangles are in viewport coordinates,
// as visualRect() is.
QList<RowButtons::Button> ResultGridView::rowButtons(const QModelIndex& index) const {
    if (!index.isValid())
        return {};
    const bool busy = index.data(ResultAssetModel::BusyRole).toBool();
    QList<Button> buttons;
    for (const Action action : kCardActions)
        buttons.append({ResultCardDelegate::actionTip(action),
                        m_delegate->actionRect(visualRect(index), action), !busy});
    return buttons;
}

// Numbers outside the array are ignored; trigger() then checks the index and the busy state again,
// since the card may have turned busy after its buttons were listed.
void ResultGridView::pressRowButton(const QModelIndex& index, int button) {
    if (button >= 0 && button < int(std::size(kCardActions)))
        trigger(index, kCardActions[button]);
}

QRect ResultGridView::actionRect(int row, Action action) const {
    if (!m_model || row < 0 || row >= m_model->rowCount())
        return {};
    return m_delegate->actionRect(visualRect(m_model->index(row)), action);
}

// The comparison ends the loop between setFixedHeight() and resizeEvent(): on the second pass the
// height already fits and nothing more happens.
void ResultGridView::followRows() {
    const int h = heightForWidth(viewport()->width() > 0 ? width() : sizeHint().width());
    if (h != height() || minimumHeight() != h) {
        setFixedHeight(h);
        updateGeometry();
    }
}

// The search stops at the first busy card. A spinner already turning is left alone rather than
// started again, and it stops once no card is busy, so an idle grid causes no repaints.
void ResultGridView::followBusy() {
    bool anyBusy = false;
    for (int row = 0; m_model && row < m_model->rowCount() && !anyBusy; ++row)
        anyBusy = m_model->index(row).data(ResultAssetModel::BusyRole).toBool();
    if (anyBusy && !m_spin.isTurning())
        m_spin.start();
    else if (!anyBusy)
        m_spin.stop();
}

void ResultGridView::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    followRows();
}

// Every way of choosing an action passes through here, so this is where a busy card is refused. A
// click on the picture is reported as preview, which leaves receivers three actions to handle.
void ResultGridView::trigger(const QModelIndex& index, Action action) {
    if (!index.isValid() || !m_model || action == Action::none)
        return;
    if (index.data(ResultAssetModel::BusyRole).toBool())
        return;
    if (index.row() < 0 || index.row() >= m_model->rowCount())
        return;
    // The local copy keeps the asset intact while the connected slots run, even if one of them
    // removes the row from the model.
    const StudioAsset asset = m_model->assetAt(index.row());
    Q_EMIT actionRequested(asset, action == Action::image ? Action::preview : action);
}

// The keys act on the current card and are used up even when trigger() refuses a busy one, so they
// do not fall through to the list view.
void ResultGridView::keyPressEvent(QKeyEvent* event) {
    const QModelIndex current = currentIndex();
    if (current.isValid()) {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
            event->key() == Qt::Key_Space) {
            trigger(current, Action::preview);
            return;
        }
        if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
            trigger(current, Action::remove);
            return;
        }
        if (event->matches(QKeySequence::Save)) {
            trigger(current, Action::download);
            return;
        }
    }
    QListView::keyPressEvent(event);
}

// Tracks which button or picture is under the pointer. The row counts as -1 on a part of the card
// without an action, so moving from a button to the title clears the highlight.
void ResultGridView::mouseMoveEvent(QMouseEvent* event) {
    QListView::mouseMoveEvent(event);
    const QModelIndex index = indexAt(event->position().toPoint());
    const Action action =
        index.isValid() ? m_delegate->actionAt(visualRect(index), event->position().toPoint()) : Action::none;
    const int row = action == Action::none ? -1 : index.row();
    // The card being left needs its own repaint, or its button would stay highlighted. update()
    // only queues the painting, so the delegate has the new hover state by the time it draws.
    if (row != m_hoverRow && m_hoverRow >= 0 && m_model)
        viewport()->update(visualRect(m_model->index(m_hoverRow)));
    m_hoverRow = row;
    m_delegate->setHover(row, action);
    if (index.isValid())
        viewport()->update(visualRect(index));
    viewport()->setCursor(action == Action::none ? Qt::ArrowCursor : Qt::PointingHandCursor);
}

// No move event reports the pointer leaving the view, so the last highlight is cleared here.
void ResultGridView::leaveEvent(QEvent* event) {
    QListView::leaveEvent(event);
    if (m_hoverRow >= 0 && m_model)
        viewport()->update(visualRect(m_model->index(m_hoverRow)));
    m_hoverRow = -1;
    m_delegate->setHover(-1, Action::none);
}

// The action is taken from the release position; a release on a part without one gives none, which
// trigger() ignores.
void ResultGridView::mouseReleaseEvent(QMouseEvent* event) {
    QListView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid())
        trigger(index, m_delegate->actionAt(visualRect(index), event->position().toPoint()));
}

void ResultGridView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                 const QList<int>& roles) {
    // QListView repaints its whole viewport on any change; cards have one size and no editors, so the
    // changed cards are all that need drawing.
    if (!topLeft.isValid() || !bottomRight.isValid())
        return;
    const QRect shown = viewport()->rect();
    for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
        const QRect rect = visualRect(model()->index(row, 0));
        if (rect.intersects(shown))
            viewport()->update(rect);
    }
    // An empty role list means in Qt that any role may have changed, so it counts as a possible
    // change of the busy state. Other changes, such as a loaded picture, skip the search through
    // the rows.
    if (roles.isEmpty() || roles.contains(ResultAssetModel::BusyRole))
        followBusy();
    // The base class is not called, so assistive tools have to be told of the changed rows here.
    // The grid is a single column, hence column 0 at both ends.
    if (QAccessible::isActive()) {
        QAccessibleTableModelChangeEvent change(this, QAccessibleTableModelChangeEvent::DataChanged);
        change.setFirstRow(topLeft.row());
        change.setFirstColumn(0);
        change.setLastRow(bottomRight.row());
        change.setLastColumn(0);
        QAccessible::updateAccessibility(&change);
    }
}
