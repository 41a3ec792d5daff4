/*
 * Shows jobs as painted cards: the model holds each job's finished texts and flags, the delegate
 * measures and draws them, and the view turns input into a cancel request carrying the job's id.
 * Card height depends on the wide setting and on whether the job can be cancelled, so the view
 * asks for a new layout when either may have changed. The button's place comes from one delegate
 * function used for painting, hit testing and assistive technology alike. The view cancels nothing
 * itself; the flags in the model change only when its rows are replaced.
 */
#include "features/jobs/presentation/models/JobList.h"

#include "features/jobs/domain/JobRules.h"
#include "features/studio/domain/StudioModels.h"
#include "shared/theme/AppTheme.h"
#include "shared/widgets/GlyphIcon.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

using namespace Qt::StringLiterals;

namespace {

constexpr int kPadding = 18;
constexpr int kBadge = 54;
constexpr int kLine = 22;
// Three lines of 22 with gaps of 3 between them make 72. The text lines in paint() start at 0, 25
// and 50 from the same top, so a change here needs the same change there.
constexpr int kPrimaryHeight = kLine + 3 * 2 + 2 * kLine; // name, summary, stage
constexpr int kMetaLines = 4;                             // engine, status, start, finish
constexpr int kMetaHeight = kMetaLines * kLine;
constexpr int kButtonHeight = 34;
constexpr int kButtonWidth = 124;
const QColor kCancelRed(0xF0, 0x6A, 0x7A);

QFont fontOf(int pixelSize, QFont::Weight weight) {
    QFont font = AppTheme::light().baseFont();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

void drawLine(QPainter* p, const QRectF& rect, const QString& text, const QFont& font, const QColor& colour,
              Qt::Alignment align) {
    p->setFont(font);
    p->setPen(colour);
    // Text too long for its line ends in an ellipsis instead of running into the neighbouring
    // column.
    p->drawText(rect, align | Qt::AlignVCenter,
                QFontMetrics(font).elidedText(text, Qt::ElideRight, int(rect.width())));
}

} // namespace

JobListModel::JobListModel(QObject* parent)
    : RowListModel<JobRow>(parent) {}

// Whether a cancellation is under way is not part of the job, so the caller supplies it. The texts
// are made here, which lets row equality compare what the user would actually see.
JobListModel::Row JobListModel::rowOf(const StudioUnifiedJob& job, bool cancelling) {
    return {
        .id = job.id,
        .badge = JobRules::badgeText(job),
        .imageJob = JobRules::isImageJob(job),
        .name = JobRules::productNameText(job),
        .summary = job.summary,
        .stage = job.currentStage,
        .engine = job.publicEngineName,
        .status = job.status,
        .start = JobRules::startTimeText(job),
        .finish = JobRules::finishTimeText(job),
        .cancellable = JobRules::isCancellable(job),
        .cancelling = cancelling,
    };
}

QVariant JobListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Row& row = this->row(index.row());
    switch (role) {
    // The card is painted from the separate roles; this joined sentence gives assistive technology
    // the whole card, with the times labelled as they are on screen.
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return QStringList{row.name,
                           row.summary,
                           row.stage,
                           row.engine,
                           row.status,
                           u"开始时间："_s + row.start,
                           u"结束时间："_s + row.finish}
            .join(u"，"_s);
    case IdRole:
        return row.id;
    case BadgeRole:
        return row.badge;
    case ImageJobRole:
        return row.imageJob;
    case NameRole:
        return row.name;
    case SummaryRole:
        return row.summary;
    case StageRole:
        return row.stage;
    case EngineRole:
        return row.engine;
    case StatusRole:
        return row.status;
    case StartRole:
        return row.start;
    case FinishRole:
        return row.finish;
    case CancellableRole:
        return row.cancellable;
    case CancellingRole:
        return row.cancelling;
    default:
        return {};
    }
}

// Wide puts the two blocks side by side and takes the taller; narrow stacks them with 12 between.
// Wide gives 36 + 88 = 124, or 36 + 132 = 168 with a button; narrow gives 36 + 72 + 12 + 88 = 208,
// or 252 with a button. The gap below the card is not included.
int JobCardDelegate::cardHeight(bool wide, bool cancellable) {
    const int meta = kMetaHeight + (cancellable ? 10 + kButtonHeight : 0);
    const int body =
        wide ? qMax(qMax(kBadge, kPrimaryHeight), meta) : qMax(kBadge, kPrimaryHeight) + 12 + meta;
    return 2 * kPadding + body;
}

// Uses only the item's top, left and right, so it accepts a rectangle with or without the gap
// below the card. It yields a place for any card, even one without a button; callers check that
// separately.
QRect JobCardDelegate::cancelRect(const QRect& item) const {
    const int top =
        item.top() + kPadding + (m_wide ? 0 : qMax(kBadge, kPrimaryHeight) + 12) + kMetaHeight + 10;
    // QRect::right() is the last pixel inside, hence the + 1: in an item 480 wide starting at 0,
    // the button starts at 338 and ends 18 short of the edge. Narrow lines it up with the text at
    // 18 + 54 + 14 = 86.
    const int left =
        m_wide ? item.right() - kPadding - kButtonWidth + 1 : item.left() + kPadding + kBadge + 14;
    return {left, top, kButtonWidth, kButtonHeight};
}

QSize JobCardDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    // The gap belongs to the row and not to the card, so paint() leaves it empty.
    // JobListView::sizeHint() adds up the same heights and must stay in step with this.
    return {480, cardHeight(m_wide, index.data(JobListModel::CancellableRole).toBool()) + kGap};
}

void JobCardDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const bool cancellable = index.data(JobListModel::CancellableRole).toBool();
    // The row's rectangle includes the gap; the card is drawn at its own height within it.
    const QRect item(option.rect.left(), option.rect.top(), option.rect.width(),
                     cardHeight(m_wide, cancellable));
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const bool focused = option.state & QStyle::State_HasFocus;
    const bool selected = option.state & QStyle::State_Selected;
    // Focus and selection share the ring colour, and the thicker line tells the focused card
    // apart.
    p->setPen(QPen(focused || selected ? AppTheme::focusRing : AppTheme::line, focused ? 1.4 : 1));
    p->setBrush(AppTheme::surface);
    // The half-pixel inset keeps a one-pixel outline, which is drawn centred on its path, inside
    // the item.
    p->drawRoundedRect(QRectF(item).adjusted(0.5, 0.5, -0.5, -0.5), 20, 20);

    // Badge: violet for images, cyan-to-teal for everything written.
    const QRectF badge(item.left() + kPadding, item.top() + kPadding, kBadge, kBadge);
    QPainterPath badgePath;
    badgePath.addRoundedRect(badge, 16, 16);
    if (index.data(JobListModel::ImageJobRole).toBool()) {
        p->fillPath(badgePath, AppTheme::brandGradient(badge));
    } else {
        QLinearGradient text(badge.topLeft(), badge.bottomRight());
        text.setColorAt(0, QColor(0x22, 0xD3, 0xEE));
        text.setColorAt(1, QColor(0x0E, 0x7C, 0x86));
        p->fillPath(badgePath, text);
    }
    p->setFont(fontOf(22, QFont::Bold));
    p->setPen(Qt::white);
    p->drawText(badge, Qt::AlignCenter, index.data(JobListModel::BadgeRole).toString());

    const int inner = item.width() - 2 * kPadding;
    const int primaryLeft = int(badge.right()) + 14;
    // In wide mode each column stops 8 short of the middle, leaving 16 between them. For a card
    // 480 wide at 0, the left column ends at 232 and the right one begins at 248.
    const int primaryRight = m_wide ? item.left() + kPadding + inner / 2 - 8 : item.right() - kPadding;
    // A very narrow card would make this negative; it is held at zero.
    const int primaryWidth = qMax(0, primaryRight - primaryLeft);
    const int top = item.top() + kPadding;
    drawLine(p, QRectF(primaryLeft, top, primaryWidth, kLine), index.data(JobListModel::NameRole).toString(),
             fontOf(16, QFont::Bold), AppTheme::heading, Qt::AlignLeft);
    drawLine(p, QRectF(primaryLeft, top + kLine + 3, primaryWidth, kLine),
             index.data(JobListModel::SummaryRole).toString(), fontOf(13, QFont::Normal), AppTheme::bodyText,
             Qt::AlignLeft);
    drawLine(p, QRectF(primaryLeft, top + 2 * kLine + 6, primaryWidth, kLine),
             index.data(JobListModel::StageRole).toString(), fontOf(12, QFont::Normal), AppTheme::mutedText,
             Qt::AlignLeft);

    const int metaLeft = m_wide ? item.left() + kPadding + inner / 2 + 8 : primaryLeft;
    // The 12 here, like the block height before it, is repeated in cardHeight() and cancelRect();
    // all three must agree or the button leaves its place under the times.
    const int metaTop = m_wide ? top : top + qMax(kBadge, kPrimaryHeight) + 12;
    const QRectF meta(metaLeft, metaTop, item.right() - kPadding - metaLeft, kMetaHeight);
    const Qt::Alignment align = m_wide ? Qt::AlignRight : Qt::AlignLeft;
    drawLine(p, QRectF(meta.left(), meta.top(), meta.width(), kLine),
             index.data(JobListModel::EngineRole).toString(), fontOf(13, QFont::DemiBold),
             AppTheme::brandCyan, align);
    drawLine(p, QRectF(meta.left(), meta.top() + kLine, meta.width(), kLine),
             index.data(JobListModel::StatusRole).toString(), fontOf(13, QFont::DemiBold),
             AppTheme::labelText, align);
    drawLine(p, QRectF(meta.left(), meta.top() + 2 * kLine, meta.width(), kLine),
             u"开始时间："_s + index.data(JobListModel::StartRole).toString(), fontOf(12, QFont::Normal),
             AppTheme::bodyText, align);
    drawLine(p, QRectF(meta.left(), meta.top() + 3 * kLine, meta.width(), kLine),
             u"结束时间："_s + index.data(JobListModel::FinishRole).toString(), fontOf(12, QFont::Normal),
             AppTheme::bodyText, align);

    if (cancellable) {
        const bool cancelling = index.data(JobListModel::CancellingRole).toBool();
        const QRectF button = QRectF(cancelRect(item)).adjusted(0.5, 0.5, -0.5, -0.5);
        QColor edge = kCancelRed;
        // While the cancellation runs, outline, square and label fade together, and the hover tint
        // below is left out, so the button looks disabled.
        if (cancelling)
            edge.setAlpha(110);
        p->setPen(QPen(edge, 1.2));
        p->setBrush(m_hoverRow == index.row() && !cancelling ? QColor(240, 106, 122, 30) : Qt::transparent);
        p->drawRoundedRect(button, 14, 14);
        const QRectF glyph(button.left() + 14, button.center().y() - 6, 12, 12);
        p->setPen(Qt::NoPen);
        p->setBrush(edge);
        p->drawRoundedRect(glyph, 2, 2);
        p->setFont(fontOf(13, QFont::DemiBold));
        p->setPen(edge);
        // The label starts 8 after the square: 14 + 12 + 8 = 34.
        p->drawText(button.adjusted(34, 0, -10, 0), Qt::AlignLeft | Qt::AlignVCenter,
                    cancelling ? u"取消中..."_s : u"取消任务"_s);
    }
    p->restore();
}

JobListView::JobListView(QWidget* parent)
    : QListView(parent)
    , m_delegate(new JobCardDelegate(this)) {
    setItemDelegate(m_delegate);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The view is made as tall as its rows, so the surrounding page does the scrolling.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    // Without tracking, move events come only while a mouse button is held, and the hover tint
    // would not follow the pointer.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // A fixed vertical policy makes layouts take the height from sizeHint(), which is why changes
    // to the rows must call updateGeometry().
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(u"生成任务"_s);
    setAccessibleDescription(u"回车取消所选的进行中任务"_s);
    RowButtons::expose(this);
    AppTheme::applyRole(this, AppTheme::Role::PlainList);
    viewport()->setAutoFillBackground(false);
    // The last row also carries a gap that sizeHint() leaves out. The negative margin extends the
    // viewport by that amount, so the rows fit without a scroll range.
    setViewportMargins(0, 0, 0, -JobCardDelegate::kGap);
}

void JobListView::setModel(QAbstractItemModel* model) {
    QListView::setModel(model);
    // The base class accepts a null model to detach the view; there is then nothing to connect to.
    if (!model)
        return;
    connect(model, &QAbstractItemModel::modelReset, this, [this] { updateGeometry(); });
    connect(model, &QAbstractItemModel::layoutChanged, this, [this] { updateGeometry(); });
    connect(model, &QAbstractItemModel::rowsInserted, this, [this] { updateGeometry(); });
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this] { updateGeometry(); });
    // A card that gains or loses its cancel button changes height: the rows are laid out again.
    connect(model, &QAbstractItemModel::dataChanged, this, [this] {
        scheduleDelayedItemsLayout();
        updateGeometry();
    });
    updateGeometry();
}

void JobListView::setWide(bool wide) {
    // Returning early spares a full layout when the caller repeats the current setting. Otherwise
    // the delegate must be switched first, because both the layout and the size hint read the
    // setting from it.
    if (wide == m_delegate->wide())
        return;
    m_delegate->setWide(wide);
    scheduleDelayedItemsLayout();
    updateGeometry();
    viewport()->update();
}

QSize JobListView::sizeHint() const {
    int height = 0;
    const int rows = model() ? model()->rowCount() : 0;
    for (int i = 0; i < rows; ++i)
        height += JobCardDelegate::cardHeight(
                      m_delegate->wide(), model()->index(i, 0).data(JobListModel::CancellableRole).toBool()) +
                  JobCardDelegate::kGap;
    // Gaps count only between cards: a wide card with a button above one without gives 168 + 14 +
    // 124 = 306. Without rows or a model the height is 0.
    return {480, qMax(0, height - (rows ? JobCardDelegate::kGap : 0))};
}

QList<RowButtons::Button> JobListView::rowButtons(const QModelIndex& index) const {
    // A card that cannot be cancelled has no button at all, whereas one being cancelled keeps its
    // button, disabled and with the progress wording.
    if (!index.isValid() || !index.data(JobListModel::CancellableRole).toBool())
        return {};
    const bool cancelling = index.data(JobListModel::CancellingRole).toBool();
    return {{cancelling ? u"取消中..."_s : u"取消任务"_s, m_delegate->cancelRect(visualRect(index)),
             !cancelling}};
}

void JobListView::pressRowButton(const QModelIndex& index, int button) {
    // A card has at most one button, so 0 is the only position that means anything.
    if (button == 0)
        requestCancel(index);
}

// Keyboard, mouse and assistive technology all end here, so this one check keeps a finished job,
// or one already being cancelled, from being requested again.
void JobListView::requestCancel(const QModelIndex& index) {
    if (!index.isValid() || !index.data(JobListModel::CancellableRole).toBool() ||
        index.data(JobListModel::CancellingRole).toBool())
        return;
    Q_EMIT cancelRequested(index.data(JobListModel::IdRole).toString());
}

void JobListView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        // The key is consumed even if the current card has nothing to cancel, so the base class
        // does not act on it as well. With no current card the index is invalid and nothing is
        // sent.
        requestCancel(currentIndex());
        return;
    }
    QListView::keyPressEvent(event);
}

void JobListView::setHoverRow(int row) {
    // Mouse moves arrive constantly; only a change of row costs a repaint. That repaint covers the
    // whole viewport, since both the old and the new row change.
    if (row == m_hoverRow)
        return;
    m_hoverRow = row;
    m_delegate->setHoverRow(row);
    viewport()->update();
    viewport()->setCursor(row >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void JobListView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    // Only the button counts as hovered, not the rest of the card; -1 stands for no row.
    const bool onButton = index.isValid() && index.data(JobListModel::CancellableRole).toBool() &&
                          m_delegate->cancelRect(visualRect(index)).contains(pos);
    setHoverRow(onButton ? index.row() : -1);
    QListView::mouseMoveEvent(event);
}

void JobListView::leaveEvent(QEvent* event) {
    // No further move events arrive once the pointer is outside, so the tint would otherwise
    // remain.
    setHoverRow(-1);
    QListView::leaveEvent(event);
}

void JobListView::mouseReleaseEvent(QMouseEvent* event) {
    // The base class goes first so that its own click handling is finished before a request is
    // sent out.
    QListView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    // The rectangle exists for cards without a button too; requestCancel() turns those clicks
    // away.
    if (index.isValid() && m_delegate->cancelRect(visualRect(index)).contains(pos))
        requestCancel(index);
}

void JobListView::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    // The right column and the button depend on the card's width, so what was already painted has
    // to be drawn again.
    viewport()->update();
}
