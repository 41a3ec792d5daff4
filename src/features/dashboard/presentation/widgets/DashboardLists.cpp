/*
 * Paints the dashboard's lists from one hidden prototype widget per view instead of a widget per
 * row. The models turn summary entries into rows and serve them by role; the delegate has the view
 * fill the prototype for an index, lays it out at the row's width and renders it into place.
 * Buttons and cut names are therefore no live widgets: the view finds them by laying out the
 * prototype for the row in question and reading its geometry. As all rows share the prototype,
 * whatever is read from it is valid only until the next fill.
 */
#include "features/dashboard/presentation/widgets/DashboardLists.h"

#include "features/dashboard/domain/DashboardSummary.h"
#include "shared/theme/AppTheme.h"
#include "shared/widgets/ElidedLabel.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QToolTip>

using namespace Qt::StringLiterals;

namespace {

// Empty space under each product row. The delegate adds it to the row's size and leaves it
// unpainted, and rowsHeight counts it again, so all of them take it from here.
constexpr int kProductGap = 10;

QLabel* textLabel(QWidget* parent, AppTheme::Role role) {
    auto* label = new QLabel(parent);
    AppTheme::applyRole(label, role);
    return label;
}

// Names of any length stay on one line inside their card: cut with "…", whole in the tooltip.
ElidedLabel* elidedLabel(QWidget* parent, AppTheme::Role role) {
    auto* label = new ElidedLabel(parent);
    AppTheme::applyRole(label, role);
    return label;
}

void setTextIfChanged(QLabel* label, const QString& text) {
    if (label->text() != text)
        label->setText(text);
}

// The rounded swatch of a recent product in its cover colour.
class Swatch : public QWidget {
public:
    explicit Swatch(QWidget* parent)
        : QWidget(parent) {
        setFixedSize(72, 72);
    }
    // Asks for no repaint: the swatch belongs to the hidden prototype and is drawn when the
    // delegate renders the row.
    void setColour(const QColor& colour) { m_colour = colour; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The outline is one pixel wide and centred on the path; moving the path in by half a
        // pixel keeps the whole stroke inside the 72 by 72 widget.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);
        p.fillPath(path, m_colour);
        p.setPen(QPen(QColor(255, 255, 255, 40), 1));
        p.drawPath(path);
    }

private:
    QColor m_colour;
};

// One recent product.
class ProductRowWidget : public QFrame {
public:
    explicit ProductRowWidget(QWidget* parent)
        : QFrame(parent)
        , m_swatch(new Swatch(this))
        , m_name(elidedLabel(this, AppTheme::Role::CardName))
        , m_meta(textLabel(this, AppTheme::Role::SmallText))
        , m_updated(textLabel(this, AppTheme::Role::FaintText))
        , m_open(new QPushButton(u"打开"_s, this)) {
        setObjectName(u"dashboardProjectRow"_s);
        AppTheme::applyRole(this, AppTheme::Role::Tile);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 12, 14, 12);
        row->setSpacing(16);
        row->addWidget(m_swatch);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        // The stretches above and below centre the three lines beside the swatch. The column
        // itself takes the width that swatch and button leave, which is what the name is cut to.
        texts->addStretch(1);
        texts->addWidget(m_name);
        texts->addWidget(m_meta);
        texts->addWidget(m_updated);
        texts->addStretch(1);
        row->addLayout(texts, 1);
        AppTheme::applyRole(m_open, AppTheme::Role::CompactButton);
        row->addWidget(m_open, 0, Qt::AlignVCenter);
    }
    // Overwrites every part that differs between rows, because the widget still shows the row it
    // was filled with before. The name goes in whole; the label cuts it and keeps the full text
    // for the tooltip.
    void set(const QModelIndex& index) {
        m_swatch->setColour(index.data(Qt::DecorationRole).value<QColor>());
        m_name->setFullText(index.data().toString());
        setTextIfChanged(m_meta, index.data(RecentProductModel::MetaRole).toString());
        setTextIfChanged(m_updated, index.data(RecentProductModel::UpdatedRole).toString());
    }
    // Gives the view access to the button's geometry and hover look. Its own clicked signal is not
    // used: the view detects presses itself.
    QPushButton* open() const { return m_open; }
    ElidedLabel* name() const { return m_name; }

private:
    Swatch* m_swatch;
    ElidedLabel* m_name;
    QLabel* m_meta;
    QLabel* m_updated;
    QPushButton* m_open;
};

// A title with a subtitle under it.
class SideLineWidget : public QWidget {
public:
    explicit SideLineWidget(QWidget* parent)
        : QWidget(parent)
        , m_title(elidedLabel(this, AppTheme::Role::CardTitle))
        , m_subtitle(textLabel(this, AppTheme::Role::SmallText)) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 6, 0, 6);
        column->setSpacing(3);
        // Wrapping makes the height depend on the width, which is why the delegate measures each
        // row and the view lays out again after a resize.
        m_subtitle->setWordWrap(true);
        column->addWidget(m_title);
        column->addWidget(m_subtitle);
    }
    void set(const QModelIndex& index) {
        m_title->setFullText(index.data().toString());
        setTextIfChanged(m_subtitle, index.data(SideLineModel::SubtitleRole).toString());
    }
    ElidedLabel* title() const { return m_title; }

private:
    ElidedLabel* m_title;
    QLabel* m_subtitle;
};

} // namespace

void RecentProductModel::setRows(const DashboardSummary& summary) {
    QList<RecentProductRow> rows;
    rows.reserve(summary.recentProjects.size());
    for (const DashboardProject& project : summary.recentProjects) {
        // The colour is settled here, once per row: text that does not parse to a valid colour is
        // replaced by a fixed light one, so the swatch has something to paint.
        const QColor colour = parseProjectHex(project.coverColor);
        rows.append({project.id, project.name, project.platform + u" · "_s + project.status,
                     project.updatedAt, colour.isValid() ? colour : parseProjectHex(u"#DCE8FF"_s)});
    }
    replaceRows(std::move(rows));
}

QVariant RecentProductModel::data(const QModelIndex& index, int role) const {
    // An invalid index, or one past the last row, gets an empty value, so the row lookup below
    // stays within range.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const RecentProductRow& r = row(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return r.name;
    case Qt::AccessibleTextRole:
        // A painted row has no child labels for a screen reader, so its three texts are joined
        // into one: name A, meta "B · C" and time D read "A，B · C，D".
        return QString(r.name + u"，"_s + r.meta + u"，"_s + r.updated);
    case Qt::DecorationRole:
        return r.colour;
    case IdRole:
        return r.id;
    case MetaRole:
        return r.meta;
    case UpdatedRole:
        return r.updated;
    default:
        return {};
    }
}

QVariant SideLineModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const SideLineRow& r = row(index.row());
    switch (role) {
    case Qt::DisplayRole:
        // The id doubles as the visible title; the dashboard page puts the job, template or
        // service name there.
        return r.id;
    case Qt::AccessibleTextRole:
        // Without a subtitle the separator is left out too, so the spoken text does not end in a
        // comma.
        return r.subtitle.isEmpty() ? r.id : QString(r.id + u"，"_s + r.subtitle);
    case SubtitleRole:
        return r.subtitle;
    default:
        return {};
    }
}

PrototypeRowDelegate::PrototypeRowDelegate(Fill fill, int gap, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_fill(std::move(fill))
    , m_gap(gap) {}

// Fills the prototype for this row, sizes it and returns it ready to be rendered or measured. The
// layout is activated by hand because a hidden widget would otherwise keep the child positions of
// an earlier row. Use the result before any other call that fills the prototype.
QWidget* PrototypeRowDelegate::laidOut(const QModelIndex& index, int width) const {
    QWidget* widget = m_fill(index);
    widget->resize(width, heightFor(index, width));
    widget->layout()->activate();
    // A hidden widget is not told of its size; cut names follow their label's width when told.
    for (ElidedLabel* label : widget->findChildren<ElidedLabel*>()) {
        QResizeEvent resized(label->size(), label->size());
        QCoreApplication::sendEvent(label, &resized);
    }
    return widget;
}

// Fills the prototype before measuring, so it replaces whatever row was in it. Widgets with
// wrapping text are asked for the height at this width; the others have one height for any width.
int PrototypeRowDelegate::heightFor(const QModelIndex& index, int width) const {
    QWidget* widget = m_fill(index);
    return widget->hasHeightForWidth() ? widget->heightForWidth(width) : widget->sizeHint().height();
}

void PrototypeRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    // The gap belongs to the row's rectangle but is not drawn on: a row 106 high with a gap of 10
    // paints its upper 96.
    const QRect rect = option.rect.adjusted(0, 0, 0, -m_gap);
    QWidget* widget = laidOut(index, rect.width());
    painter->save();
    // The corner is mapped to device coordinates before it is passed as the offset. Only the child
    // widgets flag is set, so no window background is painted and the view shows through around
    // rounded corners.
    widget->render(painter, painter->deviceTransform().map(rect.topLeft()), QRegion(), QWidget::DrawChildren);
    painter->restore();
    // The keyboard's place in the list; a row without focus looks as it always did.
    if ((option.state & QStyle::State_HasFocus) && (option.state & QStyle::State_Selected)) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(AppTheme::brandCyan, 2));
        painter->setBrush(Qt::NoBrush);
        // The pen is 2 wide and centred on its path, so moving in by 1 keeps the frame within the
        // row.
        painter->drawRoundedRect(QRectF(rect).adjusted(1, 1, -1, -1), 18, 18);
        painter->restore();
    }
}

// Before the view has a width, the row is measured as if it were 480 wide. The gap added here is
// the one paint takes off again.
QSize PrototypeRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const int width = option.rect.width() > 0 ? option.rect.width() : 480;
    return {width, heightFor(index, width) + m_gap};
}

// The kind is fixed for the view's life and decides the prototype's class, and every cast of
// m_prototype below relies on that pairing. The delegate is a child of the view, so its callback
// can hold a plain pointer back to it.
DashboardListView::DashboardListView(Kind kind, QWidget* parent)
    : ChangedRowsListView(parent)
    , m_kind(kind) {
    // Laid out for each row it draws; hidden, so neither the page nor assistive technology sees it.
    if (kind == Kind::recentProducts)
        m_prototype = new ProductRowWidget(viewport());
    else
        m_prototype = new SideLineWidget(viewport());
    m_prototype->hide();
    const int gap = kind == Kind::recentProducts ? kProductGap : 0;
    m_delegate =
        new PrototypeRowDelegate([this](const QModelIndex& index) { return fill(index); }, gap, this);
    setItemDelegate(m_delegate);
    // Wrapped subtitles give rows different heights, so the view may not measure one row and
    // assume it for all.
    setUniformItemSizes(false);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUpPaintedRows(480, 0, gap);
    // The side cards' lines offer nothing to do: read by assistive technology, not a stop for Tab.
    if (kind == Kind::sideLines)
        setFocusPolicy(Qt::NoFocus);
    RowButtons::expose(this);
}

// Loads the row into the shared prototype and returns it; the delegate calls this for measuring as
// well as for painting. The hover attribute is set or cleared each time, or the next row would
// inherit it.
QWidget* DashboardListView::fill(const QModelIndex& index) const {
    if (m_kind == Kind::recentProducts) {
        auto* row = static_cast<ProductRowWidget*>(m_prototype);
        row->set(index);
        // The button under the pointer is drawn as hovered, as its widget was.
        row->open()->setAttribute(Qt::WA_UnderMouse, hover().row == index.row() && hover().part == 0);
    } else
        static_cast<SideLineWidget*>(m_prototype)->set(index);
    return m_prototype;
}

// Returns the button's place in viewport coordinates: geometry (400, 30) in a row starting at (0,
// 106) becomes (400, 136). For side lines and invalid indexes the rectangle is empty and contains
// no point, so hoverAt and mouseReleaseEvent can pass on whatever indexAt finds.
QRect DashboardListView::openRect(const QModelIndex& index) const {
    if (m_kind != Kind::recentProducts || !index.isValid())
        return {};
    const QRect row = visualRect(index);
    m_delegate->laidOut(index, row.width());
    return static_cast<ProductRowWidget*>(m_prototype)->open()->geometry().translated(row.topLeft());
}

QList<RowButtons::Button> DashboardListView::rowButtons(const QModelIndex& index) const {
    if (m_kind != Kind::recentProducts || !index.isValid())
        return {};
    return {{u"打开 "_s + index.data().toString(), openRect(index), true}};
}

// Mouse and keyboard both end here, so the check of button, kind and index stands in one place.
// Only the product's id leaves the view; navigation is up to the receiver.
void DashboardListView::pressRowButton(const QModelIndex& index, int button) {
    if (button == 0 && m_kind == Kind::recentProducts && index.isValid())
        Q_EMIT openRequested(index.data(RecentProductModel::IdRole).toString());
}

// Sums the rows at the current width, each with its gap, the last one included: three rows of 96
// with a gap of 10 make 318. Without a model the list has no height.
int DashboardListView::rowsHeight() const {
    if (!model())
        return 0;
    const int width = viewport()->width() > 0 ? viewport()->width() : sizeHint().width();
    const int gap = m_kind == Kind::recentProducts ? kProductGap : 0;
    int height = 0;
    for (int i = 0; i < model()->rowCount(); ++i)
        height += m_delegate->heightFor(model()->index(i, 0), width) + gap;
    return height;
}

void DashboardListView::resizeEvent(QResizeEvent* event) {
    ChangedRowsListView::resizeEvent(event);
    // Subtitles wrap by the width: the rows' heights follow it.
    doItemsLayout();
    followRows();
}

void DashboardListView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                    const QList<int>& roles) {
    // A subtitle that now wraps onto another line changes the row's height: the list is laid out again.
    if (sizeHint().height() != shownHeight()) {
        doItemsLayout();
        followRows();
        viewport()->update();
        return;
    }
    ChangedRowsListView::dataChanged(topLeft, bottomRight, roles);
}

// Only the button reacts to the pointer, as part 0 of its row, the number fill compares with.
// Anywhere else the default value means no hover.
ChangedRowsListView::Hover DashboardListView::hoverAt(const QPoint& pos) const {
    const QModelIndex index = indexAt(pos);
    if (!openRect(index).contains(pos))
        return {};
    return {index.row(), 0};
}

// The button is only painted, so a click is recognised by testing the released position against
// its rectangle. The base handles the event first, before a receiver of the signal can navigate
// away.
void DashboardListView::mouseReleaseEvent(QMouseEvent* event) {
    ChangedRowsListView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    if (openRect(index).contains(pos))
        pressRowButton(index, 0);
}

void DashboardListView::keyPressEvent(QKeyEvent* event) {
    const QModelIndex current = currentIndex();
    const bool press =
        event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space;
    // These keys stand in for pressing the current row's button and are not passed on, so the base
    // does not act on them a second time. Side lines have no button and leave them to the base.
    if (press && current.isValid() && m_kind == Kind::recentProducts) {
        pressRowButton(current, 0);
        return;
    }
    ChangedRowsListView::keyPressEvent(event);
}

bool DashboardListView::viewportEvent(QEvent* event) {
    // The whole name of a row whose name is cut, as its label would have told.
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = indexAt(help->pos());
        if (index.isValid()) {
            // Whether the name is cut depends on the row's text and width, and the prototype may
            // hold another row, so it is laid out for this one before being asked.
            m_delegate->laidOut(index, visualRect(index).width());
            const ElidedLabel* label = m_kind == Kind::recentProducts
                                           ? static_cast<ProductRowWidget*>(m_prototype)->name()
                                           : static_cast<SideLineWidget*>(m_prototype)->title();
            if (label->isElided()) {
                QToolTip::showText(help->globalPos(), label->fullText(), this);
                return true;
            }
        }
        // Over a row whose name fits, or over no row, a tooltip still showing is taken down.
        // Returning true here as well keeps the base from looking for a tooltip of its own.
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    return ChangedRowsListView::viewportEvent(event);
}
