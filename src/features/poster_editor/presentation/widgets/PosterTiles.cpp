/*
 * Painted controls for choosing posters: a push button that trades its icon for a spinner while
 * busy, a list of poster types drawn by its own delegate, and a clickable image tile with an
 * optional check badge. In the list, the chosen type is a flag in the model's rows, and the view's
 * selection only mirrors it. A selection made by the user is reported through the chosen signal
 * with the row's id, while followChosen() copies the flag back into the selection. m_following
 * separates the two directions, so mirroring is never reported as a choice. The list needs its
 * model set before followChosen() has any effect.
 */
#include "features/poster_editor/presentation/widgets/PosterTiles.h"

#include "features/poster_editor/domain/PosterRules.h"
#include "shared/kit/BusySpinner.h"
#include "shared/kit/NetworkImage.h"
#include "shared/theme/AppTheme.h"
#include "shared/widgets/GlyphIcon.h"

#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QStyleOptionFocusRect>
#include <QStyledItemDelegate>
#include <QTextLayout>

#include <functional>

using namespace Qt::StringLiterals;

BusyButton::BusyButton(const QString& glyph, const QColor& glyphColour, const QColor& spinner,
                       QWidget* parent)
    : QPushButton(parent)
    , m_glyph(glyph)
    , m_glyphColour(glyphColour)
    , m_spinner(spinner) {
    setIconSize(QSize(18, 18));
    setCursor(Qt::PointingHandCursor);
    // Each turn of the spin rebuilds the icon, which is what animates the ring; the direct call
    // below puts the resting glyph in place.
    connect(&m_spin, &SpinAngle::turned, this, &BusyButton::refreshIcon);
    refreshIcon();
}

void BusyButton::setBusy(bool busy) {
    // Repeating the current state neither restarts the spin nor rebuilds the icon.
    if (busy == m_busy)
        return;
    // Set before refreshIcon() runs, because that method picks glyph or ring from m_busy.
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
    // The pixmap has 36 by 36 device pixels at ratio 2, so painting below uses 18 by 18 logical
    // units and the ring occupies 12 by 12 of them, inset by 3.
    QPixmap pixmap(side * 2, side * 2);
    pixmap.setDevicePixelRatio(2.0);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QColor track = m_spinner;
    track.setAlpha(60);
    BusySpinner::paintRing(p, QRectF(3, 3, side - 6, side - 6), m_spin.angle(), m_spinner, track, 2);
    // Painting has to be finished before the pixmap is copied into the icon.
    p.end();
    setIcon(QIcon(pixmap));
}

// -------------------------------------------------------------------------------------------------------------

namespace {

// One poster type's tile in `rect`.
void paintPosterType(QPainter& p, const QRect& rect, const QFont& font, const PosterTypeRow& row,
                     bool hovered, bool focused) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The 2-pixel pen of a selected tile is centred on this outline and reaches 1 pixel outwards,
    // so the inset keeps the border within the tile.
    const QRectF box = QRectF(rect).adjusted(1, 1, -1, -1);
    const bool selected = row.selected;
    QColor fill = selected ? QColor(124, 72, 255, 46) : AppTheme::glassFill;
    if (hovered && !selected)
        fill = AppTheme::hoverOverlay;
    p.setBrush(fill);
    p.setPen(QPen(selected ? AppTheme::brandViolet : AppTheme::glassBorder, selected ? 2 : 1));
    p.drawRoundedRect(box, 16, 16);
    if (focused) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(AppTheme::focusRing, 2));
        p.drawRoundedRect(box.adjusted(-0.5, -0.5, 0.5, 0.5), 16, 16);
    }

    const PosterRules::Palette palette = PosterRules::posterTypePalette(row.posterType);
    const QRectF square(box.left() + 14, box.center().y() - 27, 54, 54);
    QLinearGradient gradient(square.topLeft(), square.bottomRight());
    gradient.setColorAt(0, palette.from);
    gradient.setColorAt(1, palette.to);
    p.setPen(Qt::NoPen);
    p.setBrush(gradient);
    p.drawRoundedRect(square, 14, 14);
    GlyphIcon::paint(p, PosterRules::posterTypeIcon(row.posterType), square.adjusted(13, 13, -13, -13),
                     Qt::white);

    const qreal left = square.right() + 14;
    // Text starts 82 pixels into the box (14 margin, 54 square, 14 gap) and stops 14 before its
    // right edge. A tile 300 wide has a box of 298, which leaves 202 for text.
    const qreal width = box.right() - 14 - left;
    QFont title = font;
    title.setPixelSize(15);
    title.setWeight(QFont::Bold);
    p.setFont(title);
    p.setPen(AppTheme::heading);
    const QFontMetricsF titleMetrics(title);
    const QRectF titleRect(left, box.top() + 12, width, titleMetrics.height());
    p.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
               titleMetrics.elidedText(row.name, Qt::ElideRight, width));

    // The description in at most three lines, the last cut with an ellipsis when it runs on.
    QFont body = font;
    body.setPixelSize(12);
    p.setFont(body);
    p.setPen(AppTheme::bodyText);
    const QFontMetricsF metrics(body);
    const QString description = PosterRules::posterTypeDescription(row.posterType);
    // The layout only finds the line breaks; the text itself is drawn with drawText(), so the last
    // line can be swapped for an elided one.
    QTextLayout layout(description, body);
    layout.beginLayout();
    qreal y = titleRect.bottom() + 4;
    for (int lineNo = 0; lineNo < 3; ++lineNo) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // Breaking happens here, so textStart() and textLength() are meaningful only after the
        // width is set.
        line.setLineWidth(width);
        QString shown = description.mid(line.textStart(), line.textLength());
        // If the third line starts at character 60 and holds 25 of a 90-character description, 85
        // is less than 90, so everything from 60 on is elided to one line's width.
        if (lineNo == 2 && line.textStart() + line.textLength() < description.size())
            shown = metrics.elidedText(description.mid(line.textStart()), Qt::ElideRight, width);
        p.drawText(QRectF(left, y, width, metrics.height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
        y += metrics.lineSpacing();
    }
    layout.endLayout();
    p.restore();
}

class PosterTypeDelegate : public QStyledItemDelegate {
public:
    // The hovered row is asked for at each paint because the view owns that state; the delegate
    // keeps no copy that could go stale.
    PosterTypeDelegate(PosterTypeListView* view, std::function<int()> hoveredRow)
        : QStyledItemDelegate(view)
        , m_hoveredRow(std::move(hoveredRow)) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // The unchecked cast requires the view to show a PosterTypeModel directly, without a proxy
        // model in between.
        const auto* model = static_cast<const PosterTypeModel*>(index.model());
        const QRect tile = option.rect.adjusted(0, 0, 0, -PosterTypeListView::kGap);
        paintPosterType(*painter, tile, option.font, model->row(index.row()), m_hoveredRow() == index.row(),
                        (option.state & QStyle::State_HasFocus) != 0);
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        // The gap is part of the row height, and paint() takes it off again. This sum must match
        // the one the view passes to setUpPaintedRows().
        return {option.rect.width(), PosterTypeListView::kHeight + PosterTypeListView::kGap};
    }

private:
    std::function<int()> m_hoveredRow;
};

} // namespace

QVariant PosterTypeModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const PosterTypeRow& r = row(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return r.name;
    case Qt::AccessibleDescriptionRole:
        return PosterRules::posterTypeDescription(r.posterType);
    case IdRole:
        return r.id;
    default:
        return {};
    }
}

PosterTypeListView::PosterTypeListView(QWidget* parent)
    : ChangedRowsListView(parent) {
    // setItemDelegate() does not take ownership; the delegate is freed as a child of the view.
    setItemDelegate(new PosterTypeDelegate(this, [this] { return hover().row; }));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setUniformItemSizes(true);
    setUpPaintedRows(280, kHeight + kGap, kGap);
    setAccessibleName(u"海报生成类型"_s);
}

void PosterTypeListView::setModel(QAbstractItemModel* model) {
    // The base call comes first because it installs a new selection model, and the connection
    // below must be made to that one.
    ChangedRowsListView::setModel(model);
    if (!model)
        return;
    // A click, the arrow keys and assistive technology all select; a selection the page did not make asks
    // for that type.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected) {
                if (m_following)
                    return;
                // The argument holds only newly selected items. When it is empty and nothing
                // remains selected, as after a Ctrl+click on the selected row, the model's choice
                // is put back.
                if (!selected.indexes().isEmpty())
                    Q_EMIT chosen(selected.indexes().first().data(PosterTypeModel::IdRole).toString());
                else if (!selectionModel()->hasSelection())
                    followChosen();
            });
}

void PosterTypeListView::followChosen() {
    const auto* types = static_cast<const PosterTypeModel*>(model());
    if (!types)
        return;
    // Selection signals arrive synchronously during the calls below, so the flag must cover all of
    // them.
    m_following = true;
    int chosenRow = -1;
    for (int i = 0; i < types->rowCount(); ++i) {
        if (types->row(i).selected)
            chosenRow = i;
    }
    if (chosenRow < 0) {
        // Clearing the selection keeps the current index, so keyboard navigation continues from
        // the same row.
        selectionModel()->clearSelection();
    } else {
        const QModelIndex index = types->index(chosenRow);
        // Both are checked because a row can be selected without being current, and arrow keys
        // start from the current one.
        if (!selectionModel()->isSelected(index) || currentIndex() != index)
            selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    }
    m_following = false;
}

ChangedRowsListView::Hover PosterTypeListView::hoverAt(const QPoint& pos) const {
    const QModelIndex index = indexAt(pos);
    // The tile, not the gap below it.
    if (!index.isValid() || !visualRect(index).adjusted(0, 0, 0, -kGap).contains(pos))
        return {};
    return {index.row(), 0};
}

void PosterTypeListView::keyPressEvent(QKeyEvent* event) {
    const QModelIndex current = currentIndex();
    const bool press =
        event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space;
    // Pressing a key on the already selected row changes no selection, so the choice is emitted
    // here directly. Other keys go to the base class, where arrow keys report through
    // selectionChanged.
    if (press && current.isValid()) {
        Q_EMIT chosen(current.data(PosterTypeModel::IdRole).toString());
        return;
    }
    ChangedRowsListView::keyPressEvent(event);
}

// -------------------------------------------------------------------------------------------------------------

namespace {

class CheckBadge : public QWidget {
public:
    explicit CheckBadge(QWidget* parent)
        : QWidget(parent) {
        // Clicks on the badge pass through to the tile beneath it.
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

// The border covers the outer 2 pixels at its thickest, so an image inset by 3 never hides it.
constexpr int kTileInset = 3;

} // namespace

ImageTile::ImageTile(bool showCheck, QWidget* parent)
    : QAbstractButton(parent)
    , m_image(new NetworkImage(this)) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // The image covers nearly the whole tile and would otherwise take the clicks meant for the
    // button.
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
    // The badge is null for tiles built without showCheck; those show selection by fill and border
    // alone.
    if (m_badge)
        m_badge->setVisible(selected);
    update();
}

void ImageTile::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    m_image->setGeometry(rect().adjusted(kTileInset, kTileInset, -kTileInset, -kTileInset));
    if (m_badge) {
        // In a tile 100 wide the badge sits at x = 70: 100 less its own 22 and a margin of 8.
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
    // A selected tile already has a thick violet border, so focus shows as a change of colour
    // there; on an unselected tile it changes both colour and thickness.
    if (hasFocus())
        border = m_selected ? AppTheme::brandCyan : AppTheme::focusRing;
    p.setPen(QPen(border, m_selected || hasFocus() ? 2 : 1));
    p.drawRoundedRect(box, 12, 12);
}
