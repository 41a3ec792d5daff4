/*
 * Turns typing in a line edit into a search and shows the matches in a frame placed under the box.
 * An edit goes to setQuery() on the HeaderSearch, then showResults() copies the results into
 * m_model, which the list draws through ResultDelegate. The same method runs again when
 * resultsChanged arrives, so lists that load late still fill the frame. Picking a row by click or
 * Enter ends in openRow(), which resets the box and hands the location to the callback. The frame
 * is built on first use and is a child of the window, so its position is computed by hand.
 */
#include "app/shell/HeaderSearchBox.h"

#include "shared/theme/AppTheme.h"
#include "shared/widgets/GlyphIcon.h"

#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr int kRowHeight = 52;
constexpr int kDropDownWidth = 360;
// Numbering starts one past Qt::UserRole because that role itself holds the result's id.
enum Role { KindRole = Qt::UserRole + 1, SubtitleRole, LocationRole };

QString kindLabel(HeaderSearch::Result::Kind kind) {
    switch (kind) {
    case HeaderSearch::Result::Kind::product:
        return u"商品"_s;
    case HeaderSearch::Result::Kind::job:
        return u"任务"_s;
    case HeaderSearch::Result::Kind::posterTemplate:
        return u"模板"_s;
    }
    return {};
}

// One result: its kind in a small pill, the name, and what it is beneath.
class ResultDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The height must stay kRowHeight: showResults() sizes the list as row count times that value,
    // with scroll bars off. The width leaves out the frame's 8 px margin on both sides, so 360
    // gives 344.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return {kDropDownWidth - 16, kRowHeight};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(option.rect).adjusted(2, 2, -2, -2);
        if (option.state & (QStyle::State_Selected | QStyle::State_MouseOver)) {
            p->setPen(Qt::NoPen);
            // Selection wins over hover when a row has both states: alpha 56 instead of 26.
            p->setBrush(QColor(124, 72, 255, (option.state & QStyle::State_Selected) ? 56 : 26));
            p->drawRoundedRect(r, 10, 10);
        }
        QFont pillFont = AppTheme::light().baseFont();
        pillFont.setPixelSize(11);
        pillFont.setWeight(QFont::DemiBold);
        const QRectF pill(r.left() + 10, r.center().y() - 11, 40, 22);
        const int kind = index.data(KindRole).toInt();
        const QColor tone = kind == int(HeaderSearch::Result::Kind::product)
                                ? AppTheme::brandViolet.lighter(150)
                            : kind == int(HeaderSearch::Result::Kind::job) ? AppTheme::brandCyan
                                                                           : AppTheme::notice;
        QColor fill = tone;
        fill.setAlpha(36);
        p->setPen(Qt::NoPen);
        p->setBrush(fill);
        p->drawRoundedRect(pill, 11, 11);
        p->setFont(pillFont);
        p->setPen(tone);
        p->drawText(pill, Qt::AlignCenter, kindLabel(HeaderSearch::Result::Kind(kind)));

        const qreal left = pill.right() + 12;
        // What is left for the text after the pill. For a row 344 wide starting at x = 0, the pill
        // spans 12 to 52, the text starts at 64 and gets 342 - 10 - 64 = 268 px before it is
        // elided.
        const qreal width = r.right() - 10 - left;
        QFont title = AppTheme::light().baseFont();
        title.setPixelSize(14);
        title.setWeight(QFont::DemiBold);
        p->setFont(title);
        p->setPen(AppTheme::heading);
        p->drawText(QRectF(left, r.top() + 5, width, 22), Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(title).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                                   int(width)));
        QFont small = AppTheme::light().baseFont();
        small.setPixelSize(12);
        p->setFont(small);
        p->setPen(AppTheme::mutedText);
        p->drawText(
            QRectF(left, r.top() + 26, width, 18), Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetrics(small).elidedText(index.data(SubtitleRole).toString(), Qt::ElideRight, int(width)));
        p->restore();
    }
};

} // namespace

HeaderSearchBox::HeaderSearchBox(HeaderSearch* search, Open open, QWidget* parent)
    : QLineEdit(parent)
    , m_search(search)
    , m_open(std::move(open)) {
    setObjectName(u"headerSearch"_s);
    setAccessibleName(u"搜索商品、模板、任务"_s);
    setPlaceholderText(u"搜索商品、模板、任务"_s);
    setToolTip(u"搜索商品、模板、任务"_s);
    setFixedSize(280, 42);
    setClearButtonEnabled(true);
    setTextMargins(30, 0, 4, 0);
    AppTheme::applyRole(this, AppTheme::Role::HeaderSearch);
    m_model = new QStandardItemModel(this);
    // textEdited fires for the user's edits but not for clear() or setText(), so emptying the box
    // from code is left to the textChanged handler below. The query is set first because
    // showResults() reads the results straight after.
    connect(this, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_search->setQuery(text);
        showResults();
    });
    connect(this, &QLineEdit::textChanged, this, [this](const QString& text) {
        // The clear button empties the box without an edit.
        if (text.isEmpty()) {
            m_search->setQuery(text);
            hideDropDown();
        }
    });
    connect(m_search, &HeaderSearch::resultsChanged, this, [this] {
        // Lists can arrive after the user has left the box or emptied it; without this test the
        // frame would open by itself.
        if (hasFocus() && !text().trimmed().isEmpty())
            showResults();
    });
}

HeaderSearchBox::~HeaderSearchBox() {
    // The drop-down belongs to the window, which may outlive the shell.
    delete m_dropDown;
}

bool HeaderSearchBox::isDropDownShown() const {
    return m_dropDown && m_dropDown->isVisible();
}

void HeaderSearchBox::paintEvent(QPaintEvent* event) {
    QLineEdit::paintEvent(event);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn after the base class so that the field's background does not cover it. The glyph spans
    // x = 14 to 32, and the left text margin set in the constructor keeps the typed text clear of
    // it.
    GlyphIcon::paint(p, u"search"_s, QRectF(14, (height() - 18) / 2.0, 18, 18), QColor(0x8C, 0x9A, 0xB8));
}

void HeaderSearchBox::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    m_search->activate();
    // Text left from an earlier visit brings its results back as soon as the box has focus again.
    if (!text().trimmed().isEmpty())
        showResults();
}

void HeaderSearchBox::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    hideDropDown();
}

void HeaderSearchBox::showResults() {
    if (text().trimmed().isEmpty()) {
        hideDropDown();
        return;
    }
    // m_list and m_hint are plain pointers that live as long as this frame, so use them only after
    // this block or while the frame is shown. If the window takes the frame down with it, the
    // QPointer becomes null and the next call builds a new one.
    if (!m_dropDown) {
        m_window = window();
        m_dropDown = new QFrame(m_window);
        m_dropDown->setObjectName(u"headerSearchResults"_s);
        AppTheme::applyRole(m_dropDown, AppTheme::Role::SearchResults);
        auto* column = new QVBoxLayout(m_dropDown);
        column->setContentsMargins(8, 8, 8, 8);
        column->setSpacing(4);
        m_list = new QListView(m_dropDown);
        m_list->setObjectName(u"headerSearchResultList"_s);
        m_list->setAccessibleName(u"搜索结果"_s);
        m_list->setModel(m_model);
        // A view does not take ownership of its delegate, hence the list as its parent.
        m_list->setItemDelegate(new ResultDelegate(m_list));
        // Clicks pick a result without taking the keyboard from the box.
        m_list->setFocusPolicy(Qt::NoFocus);
        m_list->setMouseTracking(true);
        m_list->setFrameShape(QFrame::NoFrame);
        m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
        m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        AppTheme::applyRole(m_list, AppTheme::Role::PlainList);
        m_list->viewport()->setAutoFillBackground(false);
        connect(m_list, &QListView::clicked, this,
                [this](const QModelIndex& index) { openRow(index.row()); });
        column->addWidget(m_list);
        m_hint = new QLabel(m_dropDown);
        m_hint->setObjectName(u"headerSearchHint"_s);
        AppTheme::applyRole(m_hint, AppTheme::Role::SearchHint);
        column->addWidget(m_hint);
        // No layout of the window manages the frame, so a resize has to reach place() through this
        // filter.
        m_window->installEventFilter(this);
    }

    const auto& results = m_search->results();
    QList<HeaderSearch::Result> shown;
    // The rows are read back into results and compared, so an unchanged answer leaves the model
    // and the selected row alone. The initializer follows the field order of Result; a field added
    // there needs its own role here, or the comparison would miss its value.
    for (int i = 0; i < m_model->rowCount(); ++i) {
        const QStandardItem* item = m_model->item(i);
        shown.append({HeaderSearch::Result::Kind(item->data(KindRole).toInt()),
                      item->data(Qt::UserRole).toString(), item->text(), item->data(SubtitleRole).toString(),
                      item->data(LocationRole).toString()});
    }
    if (shown != results) {
        // Read before clear(), which drops the current index. The old row is then clamped to the
        // new list: row 4 with two results left becomes row 1, and -1 (no row) becomes row 0.
        const int current = m_list->currentIndex().row();
        m_model->clear();
        for (const auto& result : results) {
            auto* item = new QStandardItem(result.title);
            item->setData(result.id, Qt::UserRole);
            item->setData(int(result.kind), KindRole);
            item->setData(result.subtitle, SubtitleRole);
            item->setData(result.location, LocationRole);
            // The delegate paints the kind and subtitle itself, so a screen reader gets them
            // through this text.
            item->setData(QString(kindLabel(result.kind) + u" "_s + result.title + u"，"_s + result.subtitle),
                          Qt::AccessibleTextRole);
            m_model->appendRow(item);
        }
        if (m_model->rowCount() > 0)
            m_list->setCurrentIndex(m_model->index(qBound(0, current, m_model->rowCount() - 1), 0));
    }
    m_list->setVisible(m_model->rowCount() > 0);
    // Tall enough for all rows, since the list cannot show scroll bars: three results take 156 px.
    m_list->setFixedHeight(m_model->rowCount() * kRowHeight);
    m_hint->setVisible(m_model->rowCount() == 0);
    m_hint->setText(m_search->searching() ? u"正在搜索..."_s : u"没有找到匹配的商品、任务或模板。"_s);
    // Comes after the visibility, height and hint text are set, because place() takes the frame's
    // height from its layout.
    place();
    m_dropDown->show();
    m_dropDown->raise();
}

void HeaderSearchBox::place() {
    if (!m_dropDown || !m_window)
        return;
    m_dropDown->adjustSize();
    const int width = qMax(kDropDownWidth, this->width());
    const int height = m_dropDown->layout()->sizeHint().height();
    QPoint below = mapTo(m_window, QPoint(0, this->height() + 6));
    // Kept inside the window: near the right edge it grows to the left.
    below.setX(qBound(8, below.x(), qMax(8, m_window->width() - width - 8)));
    m_dropDown->setGeometry(below.x(), below.y(), width, height);
}

void HeaderSearchBox::hideDropDown() {
    if (m_dropDown)
        m_dropDown->hide();
}

void HeaderSearchBox::openRow(int row) {
    if (row < 0 || row >= m_model->rowCount())
        return;
    // Copied out before the box is reset, since clear() also empties the query through
    // textChanged. The callback runs last, when the frame is hidden and the focus is gone.
    const QString location = m_model->item(row)->data(LocationRole).toString();
    hideDropDown();
    clear();
    clearFocus();
    if (m_open)
        m_open(location);
}

void HeaderSearchBox::keyPressEvent(QKeyEvent* event) {
    const bool shown = isDropDownShown();
    switch (event->key()) {
    case Qt::Key_Escape:
        if (shown)
            hideDropDown();
        else
            clear();
        return;
    case Qt::Key_Down:
    case Qt::Key_Up:
        // With the frame hidden, the first arrow press just opens it and does not move the
        // selection.
        if (!shown) {
            showResults();
            return;
        }
        if (m_model->rowCount() > 0) {
            const int step = event->key() == Qt::Key_Down ? 1 : -1;
            // Adding the row count keeps the left side of % from going negative, so the selection
            // wraps: with four rows, Up from row 0 gives (0 - 1 + 4) % 4 = 3, and Down from row 3
            // gives 0.
            const int row = (m_list->currentIndex().row() + step + m_model->rowCount()) % m_model->rowCount();
            m_list->setCurrentIndex(m_model->index(row, 0));
        }
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (shown && m_model->rowCount() > 0) {
            // With no current row the index is -1, and Enter then opens the first result.
            openRow(qMax(0, m_list->currentIndex().row()));
            return;
        }
        break;
    default:
        break;
    }
    QLineEdit::keyPressEvent(event);
}

bool HeaderSearchBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window && event->type() == QEvent::Resize)
        place();
    // The resize is only observed; the window still receives it.
    return QLineEdit::eventFilter(watched, event);
}
