/*
 * Builds the workbench's small modal dialogs and its large image preview on Qt widgets. A dialog
 * awaited through runDialog outlives its closing, so an answer such as selection() can still be
 * read from it. In the preview, showEntry is the one road to another picture: it clears the old
 * one and starts load under a new ticket, and load shows its result only while that ticket is the
 * latest. Each such change ends in followCompare, which decides from the entry, the reference
 * address and the user's toggle which of the two stacked views is seen.
 */
#include "features/product_images/presentation/dialogs/WorkbenchDialogs.h"

#include "core/logging/GuardedZone.h"
#include "shared/kit/NetworkImage.h"
#include "shared/theme/AppTheme.h"
#include "shared/widgets/GlyphIcon.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QCoroSignal>
#include <QCoroTask>
#include <QGraphicsPixmapItem>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QWheelEvent>

#include <cmath>
#include <functional>

using namespace Qt::StringLiterals;

// open() makes the dialog window-modal and returns at once, so the event loop keeps running while
// the coroutine waits for finished and its result code (1 accepted, 0 rejected). The dialog must
// stay alive until then; deleting it afterwards is left to the caller.
QCoro::Task<int> runDialog(QDialog* dialog) {
    // With delete-on-close set, the dialog could be gone before the awaiting code reads its
    // answer.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->open();
    const int result = co_await qCoro(dialog, &QDialog::finished);
    co_return result;
}

namespace {

// The text doubles as the accessible name; a button that shows only a glyph needs that name
// replaced afterwards, as the preview's toolbar does.
QPushButton* dialogButton(const QString& text, const QString& name, AppTheme::ButtonStyle style,
                          QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setAccessibleName(text);
    button->setCursor(Qt::PointingHandCursor);
    AppTheme::applyButtonStyle(button, style);
    return button;
}

// The leading stretch pushes the buttons to the right edge. The row has no parent until the caller
// adds it to a layout, which then owns it; the buttons already belong to their dialog.
QHBoxLayout* actionRow(std::initializer_list<QPushButton*> buttons) {
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    for (QPushButton* button : buttons)
        row->addWidget(button);
    return row;
}

} // namespace

// --- confirm ----------------------------------------------------------------------------------------------

ConfirmDeleteDialog::ConfirmDeleteDialog(const QString& title, const QString& text, QWidget* parent)
    : QDialog(parent) {
    setObjectName(u"confirmDeleteDialog"_s);
    setWindowTitle(title);
    setMinimumWidth(420);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 22, 24, 20);
    column->setSpacing(14);
    auto* heading = new QLabel(title, this);
    AppTheme::applyTextStyle(heading, AppTheme::TextStyle::TitleLarge);
    column->addWidget(heading);
    auto* body = new QLabel(text, this);
    body->setObjectName(u"confirmText"_s);
    body->setWordWrap(true);
    column->addWidget(body);
    auto* cancel = dialogButton(u"取消"_s, u"confirmCancel"_s, AppTheme::ButtonStyle::Text, this);
    auto* remove = dialogButton(u"删除"_s, u"confirmDelete"_s, AppTheme::ButtonStyle::Filled, this);
    // Has to follow dialogButton: a widget holds one style sheet, and a later call replaces it.
    remove->setStyleSheet(
        u"QPushButton { background-color: %1; color: black; }"_s.arg(AppTheme::cssColor(AppTheme::error)));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(remove, &QPushButton::clicked, this, &QDialog::accept);
    column->addLayout(actionRow({cancel, remove}));
    // The safe answer is the default one.
    cancel->setDefault(true);
    // Push buttons in a dialog are auto-default, so the focused one takes Return; with the focus
    // here, Return cancels and does not delete.
    cancel->setFocus();
}

// --- text material editor ---------------------------------------------------------------------------------

TextMaterialEditorDialog::TextMaterialEditorDialog(TextMaterial material, QWidget* parent)
    : QDialog(parent)
    , m_material(std::move(material)) {
    setObjectName(u"textMaterialEditor"_s);
    setWindowTitle(u"编辑文字素材"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 22, 24, 20);
    column->setSpacing(12);
    auto* heading = new QLabel(u"编辑文字素材"_s, this);
    AppTheme::applyTextStyle(heading, AppTheme::TextStyle::TitleLarge);
    column->addWidget(heading);

    auto* content = new QWidget(this);
    content->setFixedWidth(520);
    auto* fields = new QVBoxLayout(content);
    fields->setContentsMargins(0, 0, 0, 0);
    fields->setSpacing(6);
    auto* label = new QLabel(u"文字内容"_s, content);
    label->setStyleSheet(u"font-weight: 600; color: %1;"_s.arg(AppTheme::cssColor(AppTheme::labelText)));
    fields->addWidget(label);
    m_content = new QLineEdit(content);
    m_content->setObjectName(u"textMaterialContent"_s);
    m_content->setAccessibleName(u"文字内容"_s);
    m_content->setPlaceholderText(u"输入要由自研算法融入画面的文字"_s);
    // Applies to text set from code too: a stored text of 100 characters appears cut to its first
    // 80, and saving then keeps only those.
    m_content->setMaxLength(80);
    m_content->setText(m_material.content);
    label->setBuddy(m_content);
    fields->addWidget(m_content);
    m_counter = new QLabel(content);
    m_counter->setObjectName(u"textMaterialCounter"_s);
    m_counter->setAlignment(Qt::AlignRight);
    m_counter->setStyleSheet(u"font-size: 12px;"_s);
    // Counts what is in the field, outer blanks included, although save() trims them. size()
    // counts UTF-16 units, as the length limit does, so most emoji take two of the 80.
    const auto count = [this] { m_counter->setText(u"%1/80"_s.arg(m_content->text().size())); };
    connect(m_content, &QLineEdit::textChanged, this, count);
    // The text was set before the connection existed, so the first count is made by hand.
    count();
    fields->addWidget(m_counter);
    auto* note = new QLabel(
        u"文字的字体、色彩、动势与层级由自研算法根据商品、平台和封面构图自由设计，不在本地限制样式。"_s,
        content);
    note->setWordWrap(true);
    note->setStyleSheet(u"font-size: 12px;"_s);
    fields->addWidget(note);
    column->addWidget(content);

    auto* cancel = dialogButton(u"取消"_s, u"textMaterialCancel"_s, AppTheme::ButtonStyle::Text, this);
    auto* save = dialogButton(u"保存"_s, u"textMaterialSave"_s, AppTheme::ButtonStyle::Filled, this);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(save, &QPushButton::clicked, this, &TextMaterialEditorDialog::save);
    connect(m_content, &QLineEdit::returnPressed, this, &TextMaterialEditorDialog::save);
    column->addLayout(actionRow({cancel, save}));
    m_content->setFocus();
}

// Leaves the result in m_result before accept() emits finished, so that whoever waits for the
// dialog finds it filled. The material keeps its id: "  Sale " is stored as "Sale" under the same
// id, and selections that refer to it by id still hold.
void TextMaterialEditorDialog::save() {
    const QString text = m_content->text().trimmed();
    // Blanks alone are no text: the dialog stays open.
    if (text.isEmpty())
        return;
    m_result = m_material.copyWith(text);
    accept();
}

// --- batch download picker --------------------------------------------------------------------------------

namespace {

// A row of the picker: its labels and thumbnail take no clicks, so a click anywhere lands here.
class PickerRow : public QWidget {
public:
    using QWidget::QWidget;
    // Set by the picker for each row; an empty function makes the row ignore clicks.
    std::function<void()> onClick;

protected:
    // Acts on release, and only when the pointer is still inside the row, so a press can be called
    // off by dragging away, as with a button. The checkbox handles its own clicks and does not
    // pass them on, so one click never toggles twice.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClick)
            onClick();
        QWidget::mouseReleaseEvent(event);
    }
};

// The preview image with the rounded corners of the workbench's cards, the same on screen at every zoom.
class RoundedPixmapItem : public QGraphicsPixmapItem {
public:
    // In screen pixels, not image pixels; paint() converts it.
    static constexpr qreal kRadius = 14;

    // The painter's transform already holds the view's zoom, so the radius is divided by it. A
    // uniform scale s has the determinant s², hence the root: at zoom 0.25 the determinant is
    // 0.0625, the radius becomes 14 / 0.25 = 56 image pixels, and that is 14 on screen. The lower
    // limit of 0.01 keeps a degenerate transform from dividing by zero.
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override {
        const qreal scale = std::max(0.01, std::sqrt(std::abs(painter->worldTransform().determinant())));
        QPainterPath rounded;
        rounded.addRoundedRect(boundingRect(), kRadius / scale, kRadius / scale);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // Intersecting keeps whatever clip the view has already set for this repaint; replacing it
        // could paint outside the exposed area.
        painter->setClipPath(rounded, Qt::IntersectClip);
        QGraphicsPixmapItem::paint(painter, option, widget);
        painter->restore();
    }
};

} // namespace

// Starts with every image ticked. The resolver turns stored image addresses into loadable ones and
// is needed only while the rows are built.
DownloadPickerDialog::DownloadPickerDialog(QList<StudioAsset> assets, Resolver resolver, QWidget* parent)
    : QDialog(parent)
    , m_assets(std::move(assets)) {
    setObjectName(u"downloadPicker"_s);
    setWindowTitle(u"选择要下载的图片"_s);
    resize(520, 460);
    // Filled here because the checkboxes below are ticked before their signal is connected and so
    // never report their first state.
    for (const auto& asset : m_assets)
        m_selected.insert(asset.id);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 22, 24, 20);
    column->setSpacing(12);
    auto* heading = new QLabel(u"选择要下载的图片"_s, this);
    AppTheme::applyTextStyle(heading, AppTheme::TextStyle::TitleLarge);
    column->addWidget(heading);
    m_count = new QLabel(this);
    m_count->setObjectName(u"pickerCount"_s);
    column->addWidget(m_count);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(u"pickerList"_s);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget(scroll);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 8, 0);
    rows->setSpacing(0);
    for (qsizetype i = 0; i < m_assets.size(); ++i) {
        const StudioAsset& asset = m_assets[i];
        if (i > 0) {
            auto* divider = new QFrame(list);
            AppTheme::makeDivider(divider);
            rows->addWidget(divider);
        }
        auto* row = new PickerRow(list);
        row->setCursor(Qt::PointingHandCursor);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 6, 0, 6);
        line->setSpacing(10);
        const QString title = asset.creativeRole.value_or(asset.fileName);
        auto* tick = new QCheckBox(row);
        tick->setObjectName(u"pickerTick_"_s + asset.id);
        tick->setAccessibleName(title);
        // Must come before the connection: toggled would call follow(), which uses m_confirm, and
        // that button is created only after the list.
        tick->setChecked(true);
        // The id is captured by value, since the handler runs long after the loop's reference to
        // the asset is gone.
        connect(tick, &QCheckBox::toggled, this, [this, id = asset.id](bool on) {
            if (on)
                m_selected.insert(id);
            else
                m_selected.remove(id);
            follow();
        });
        line->addWidget(tick);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* titleLabel = new QLabel(row);
        // Cut to 300 pixels so that a long name cannot push the thumbnail out of the row, as the
        // list has no horizontal scroll bar; the checkbox keeps the full title as its accessible
        // name.
        titleLabel->setText(titleLabel->fontMetrics().elidedText(title, Qt::ElideRight, 300));
        titleLabel->setStyleSheet(u"color: %1;"_s.arg(AppTheme::cssColor(AppTheme::heading)));
        texts->addWidget(titleLabel);
        auto* subtitle = new QLabel(asset.creativeGroup.value_or(u"算法生成图"_s), row);
        subtitle->setStyleSheet(u"font-size: 12px;"_s);
        texts->addWidget(subtitle);
        line->addLayout(texts, 1);
        const QString thumb = resolver(asset.thumbnailUrl);
        auto* image = new NetworkImage(row);
        image->setFixedSize(48, 48);
        image->setCornerRadius(8);
        // Falls back to the full image when the thumbnail resolves to nothing.
        image->setUrl(QUrl(thumb.isEmpty() ? resolver(asset.publicUrl) : thumb));
        line->addWidget(image);
        // A click anywhere on the row ticks it, as on a dense list.
        titleLabel->setBuddy(tick);
        // Goes through the checkbox, so a click on the row and one on the tick run the same
        // toggled handler and m_selected stays in step with what is shown.
        row->onClick = [tick] { tick->toggle(); };
        rows->addWidget(row);
    }
    rows->addStretch(1);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);

    auto* cancel = dialogButton(u"取消"_s, u"pickerCancel"_s, AppTheme::ButtonStyle::Text, this);
    m_confirm = dialogButton(u"选择保存位置"_s, u"pickerConfirm"_s, AppTheme::ButtonStyle::Filled, this);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_confirm, &QPushButton::clicked, this, [this] {
        if (!m_selected.isEmpty())
            accept();
    });
    column->addLayout(actionRow({cancel, m_confirm}));
    // Needs both the count label and the confirm button, so it runs once everything is built.
    follow();
}

// Brings the count and the confirm button in line with m_selected; call it after every change to
// the set. With three images and one unticked the label reads 2/3, and with none ticked the button
// is disabled.
void DownloadPickerDialog::follow() {
    m_count->setText(u"已选 "_s + QString::number(m_selected.size()) + u"/"_s +
                     QString::number(m_assets.size()) + u" 张。确认后选择本地保存位置。"_s);
    m_confirm->setEnabled(!m_selected.isEmpty());
}

// Walks the assets, not the set, because a QSet has no fixed order. Unticking and reticking the
// first of a, b, c therefore still gives a, b, c.
QStringList DownloadPickerDialog::selection() const {
    QStringList ids;
    for (const auto& asset : m_assets)
        if (m_selected.contains(asset.id))
            ids << asset.id;
    return ids;
}

// --- viewer -----------------------------------------------------------------------------------------------

ImageViewer::ImageViewer(QWidget* parent)
    : QGraphicsView(parent)
    , m_item(new RoundedPixmapItem) {
    setObjectName(u"previewViewer"_s);
    setAccessibleName(u"图片预览"_s);
    auto* scene = new QGraphicsScene(this);
    // The scene takes ownership of the item, and the view owns the scene as its parent.
    scene->addItem(m_item);
    m_item->setTransformationMode(Qt::SmoothTransformation);
    setScene(scene);
    setDragMode(QGraphicsView::ScrollHandDrag);
    // Zooming keeps the image point under the pointer in place, while resizing the window keeps
    // the middle in place.
    setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    setResizeAnchor(QGraphicsView::AnchorViewCenter);
    setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    setFrameShape(QFrame::NoFrame);
    setBackgroundBrush(QColor(0x05, 0x07, 0x0D));
    // Hidden bars still carry the scroll position that dragging and centerOn() change. Bars that
    // came and went would alter the viewport size that fit() measures.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Keys belong to the dialog (previous, next, zoom); the pointer pans and zooms here.
    setFocusPolicy(Qt::NoFocus);
}

void ImageViewer::setPixmap(const QPixmap& pixmap) {
    m_item->setPixmap(pixmap);
    // Set explicitly because a scene's automatic rectangle only grows: after a large picture, a
    // small one would keep the large scroll area and sit off centre.
    scene()->setSceneRect(m_item->boundingRect());
    fit();
}

void ImageViewer::fit() {
    // Recorded before the early return, so that a viewport without a size yet is fitted by the
    // next resizeEvent.
    m_fitted = true;
    resetTransform();
    const QRectF bounds = m_item->boundingRect();
    if (bounds.isEmpty() || viewport()->width() <= 0)
        return;
    const QSizeF room = QSizeF(viewport()->size()) - QSizeF(16, 16);
    const qreal scale = std::min(room.width() / bounds.width(), room.height() / bounds.height());
    setTransform(QTransform::fromScale(scale, scale));
    centerOn(m_item);
}

void ImageViewer::actualSize() {
    // Ends the fitted state; otherwise the next resize would undo the chosen scale.
    m_fitted = false;
    resetTransform();
    centerOn(m_item);
}

// Limits the resulting scale, not the factor, to 0.05–16. scale() multiplies the present
// transform, so the limited target is turned back into a step: at 10, a factor of 2 asks for 20,
// is held at 16 and scales by 1.6.
void ImageViewer::zoomBy(qreal factor) {
    const qreal next = std::clamp(zoom() * factor, 0.05, 16.0);
    m_fitted = false;
    scale(next / zoom(), next / zoom());
}

void ImageViewer::wheelEvent(QWheelEvent* event) {
    const int delta = event->angleDelta().y();
    if (delta == 0)
        return;
    // Exponential, so that equal turns zoom by equal ratios: a usual notch of 120 gives about 1.2,
    // one of −120 about 0.84, and the two cancel out within the limits. The small deltas of a
    // touchpad add up to the same result.
    zoomBy(std::pow(1.0015, delta));
    event->accept();
}

void ImageViewer::resizeEvent(QResizeEvent* event) {
    // The base class adjusts the scroll position for the new size first; fit() then has the last
    // word.
    QGraphicsView::resizeEvent(event);
    if (m_fitted)
        fit();
}

// --- compare ----------------------------------------------------------------------------------------------

CompareView::CompareView(QWidget* parent)
    : QWidget(parent) {
    setObjectName(u"previewCompareView"_s);
    setAccessibleName(u"原图对比"_s);
    // Needed for keyPressEvent to receive the comma and full stop after a click or by tabbing.
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::SplitHCursor);
}

void CompareView::setImages(const QPixmap& reference, const QPixmap& generated) {
    m_reference = reference;
    m_generated = generated;
    update();
}

// Pointer and keys both change the divider through here, so the limit to 0–1 holds for either and
// they need no check of their own.
void CompareView::setSplit(qreal split) {
    m_split = std::clamp(split, 0.0, 1.0);
    update();
}

// The generated picture sets the frame, and the reference does so only while there is no generated
// one; without either the result is empty. In a 1016 × 616 view a 2000 × 1000 picture is shown as
// 1000 × 500 at (8, 58). Painting and pointer handling both use this rectangle, which keeps the
// divider under the pointer.
QRect CompareView::imageRect() const {
    const QPixmap& basis = m_generated.isNull() ? m_reference : m_generated;
    if (basis.isNull())
        return {};
    const QSize room = size() - QSize(16, 16);
    const QSize shown = basis.deviceIndependentSize().toSize().scaled(room, Qt::KeepAspectRatio);
    return {(width() - shown.width()) / 2, (height() - shown.height()) / 2, shown.width(), shown.height()};
}

void CompareView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0x05, 0x07, 0x0D));
    const QRect frame = imageRect();
    if (frame.isEmpty())
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath rounded;
    rounded.addRoundedRect(frame, 14, 14);
    painter.setClipPath(rounded);
    // Fills the frame and lets the clip cut off the excess evenly, so that two pictures of
    // different shape still cover the same area. In a 1000 × 500 frame, a square reference is
    // drawn 1000 × 1000, starting 250 above the frame, and its middle half is seen.
    const auto drawCovering = [&painter, &frame](const QPixmap& pixmap) {
        if (pixmap.isNull())
            return;
        const QSizeF cover =
            pixmap.deviceIndependentSize().scaled(frame.size(), Qt::KeepAspectRatioByExpanding);
        painter.drawPixmap(QRectF(frame.left() + (frame.width() - cover.width()) / 2,
                                  frame.top() + (frame.height() - cover.height()) / 2, cover.width(),
                                  cover.height()),
                           pixmap, QRectF(pixmap.rect()));
    };
    drawCovering(m_generated);
    const int x = frame.left() + qRound(frame.width() * m_split);
    // The reference goes over the generated picture, but only left of the divider. Intersecting
    // keeps the rounded frame clip; replacing it would give the reference square corners.
    painter.setClipRect(QRect(frame.left(), frame.top(), x - frame.left(), frame.height()),
                        Qt::IntersectClip);
    drawCovering(m_reference);
    // The round handle may reach past the frame when the split is near 0 or 1, so it is drawn
    // without the clip.
    painter.setClipping(false);

    painter.setPen(QPen(Qt::white, 2));
    painter.drawLine(x, frame.top(), x, frame.bottom());
    painter.setBrush(Qt::white);
    painter.drawEllipse(QPointF(x, frame.center().y()), 12, 12);
    painter.setPen(QPen(AppTheme::brandViolet, 2));
    painter.drawLine(QPointF(x - 5, frame.center().y()), QPointF(x - 2, frame.center().y() - 3));
    painter.drawLine(QPointF(x - 5, frame.center().y()), QPointF(x - 2, frame.center().y() + 3));
    painter.drawLine(QPointF(x + 5, frame.center().y()), QPointF(x + 2, frame.center().y() - 3));
    painter.drawLine(QPointF(x + 5, frame.center().y()), QPointF(x + 2, frame.center().y() + 3));

    const auto tag = [&painter](const QRect& at, const QString& text) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(7, 10, 18, 190));
        painter.drawRoundedRect(at, 10, 10);
        painter.setPen(Qt::white);
        painter.drawText(at, Qt::AlignCenter, text);
    };
    painter.setFont(AppTheme::font(AppTheme::TextStyle::LabelMedium));
    tag(QRect(frame.left() + 12, frame.top() + 12, 64, 26), u"原图"_s);
    tag(QRect(frame.right() - 12 - 72, frame.top() + 12, 72, 26), u"生成图"_s);
}

void CompareView::mousePressEvent(QMouseEvent* event) {
    // Lets a plain click move the divider, without a drag.
    mouseMoveEvent(event);
}

void CompareView::mouseMoveEvent(QMouseEvent* event) {
    // buttons() is the state of the held buttons; button() is empty for move events, so it could
    // not serve both press and move.
    if (!(event->buttons() & Qt::LeftButton))
        return;
    const QRect frame = imageRect();
    // The inverse of the divider position in paintEvent: with the frame at 8 and 1000 wide, a
    // pointer at 258 gives 0.25. setSplit limits a pointer outside the frame.
    if (frame.width() > 0)
        setSplit((event->position().x() - frame.left()) / frame.width());
}

// Keys not used here go to QWidget, which ignores them, so they travel on to the dialog.
void CompareView::keyPressEvent(QKeyEvent* event) {
    // Comma and full stop move the divider, so the view works without a pointer; arrows stay with the dialog.
    if (event->key() == Qt::Key_Comma)
        setSplit(m_split - 0.05);
    else if (event->key() == Qt::Key_Period)
        setSplit(m_split + 0.05);
    else
        QWidget::keyPressEvent(event);
}

// --- preview dialog ---------------------------------------------------------------------------------------

AssetPreviewDialog::AssetPreviewDialog(QList<Entry> entries, int current, QString referenceAddress,
                                       QWidget* parent)
    : QDialog(parent)
    , m_entries(std::move(entries))
    , m_referenceAddress(std::move(referenceAddress)) {
    setObjectName(u"assetPreviewDialog"_s);
    setWindowTitle(u"查看大图"_s);
    setStyleSheet(u"#assetPreviewDialog { background-color: #05070D; }"_s);
    if (QWidget* host = parent ? parent->window() : nullptr) {
        const QSize room = host->size() - QSize(48, 48);
        // Stays 48 pixels smaller than the host window but never exceeds 1100 × 820: a host of
        // 1000 × 900 gives 952 × 820.
        resize(std::min(1100, room.width()), std::min(820, room.height()));
    } else {
        resize(1100, 820);
    }

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 16);
    column->setSpacing(10);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    m_title = new QLabel(this);
    m_title->setObjectName(u"previewTitle"_s);
    AppTheme::applyTextStyle(m_title, AppTheme::TextStyle::TitleMedium);
    header->addWidget(m_title, 1);
    m_position = new QLabel(this);
    m_position->setObjectName(u"previewPosition"_s);
    header->addWidget(m_position);
    // The tip replaces the accessible name set by dialogButton, since a glyph such as "‹" says
    // nothing when read aloud.
    const auto tool = [this, header](const QString& text, const QString& name, const QString& tip) {
        auto* button = dialogButton(text, name, AppTheme::ButtonStyle::Text, this);
        button->setToolTip(tip);
        button->setAccessibleName(tip);
        header->addWidget(button);
        return button;
    };
    m_previous = tool(u"‹"_s, u"previewPrevious"_s, u"上一张"_s);
    m_next = tool(u"›"_s, u"previewNext"_s, u"下一张"_s);
    auto* fitButton = tool(u"适应窗口"_s, u"previewFit"_s, u"适应窗口"_s);
    auto* actual = tool(u"100%"_s, u"previewActual"_s, u"原始尺寸"_s);
    m_compareButton = tool(u"对比原图"_s, u"previewCompare"_s, u"对比原图"_s);
    m_compareButton->setCheckable(true);
    auto* download = tool(u"下载"_s, u"previewDownload"_s, u"下载图片"_s);
    auto* close = tool(u"×"_s, u"previewClose"_s, u"关闭"_s);
    // No check for the ends is needed here, as showEntry ignores an index outside the list.
    connect(m_previous, &QPushButton::clicked, this, [this] { showEntry(m_current - 1); });
    connect(m_next, &QPushButton::clicked, this, [this] { showEntry(m_current + 1); });
    connect(fitButton, &QPushButton::clicked, this, [this] { m_viewer->fit(); });
    connect(actual, &QPushButton::clicked, this, [this] { m_viewer->actualSize(); });
    connect(m_compareButton, &QPushButton::toggled, this, &AssetPreviewDialog::setCompare);
    connect(download, &QPushButton::clicked, this,
            [this] { Q_EMIT downloadRequested(m_entries.value(m_current).asset); });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    column->addLayout(header);

    m_stack = new QStackedWidget(this);
    m_viewer = new ImageViewer(m_stack);
    m_compareView = new CompareView(m_stack);
    m_stack->addWidget(m_viewer);
    m_stack->addWidget(m_compareView);
    column->addWidget(m_stack, 1);
    m_status = new QLabel(this);
    m_status->setObjectName(u"previewStatus"_s);
    m_status->setAlignment(Qt::AlignCenter);
    m_status->setStyleSheet(u"font-size: 12px;"_s);
    column->addWidget(m_status);

    const auto shortcut = [this](const QKeySequence& keys, auto&& action) {
        auto* sc = new QShortcut(keys, this);
        sc->setContext(Qt::WindowShortcut);
        connect(sc, &QShortcut::activated, this, std::forward<decltype(action)>(action));
    };
    shortcut(QKeySequence(Qt::Key_Left), [this] { showEntry(m_current - 1); });
    shortcut(QKeySequence(Qt::Key_Right), [this] { showEntry(m_current + 1); });
    // On many keyboards "+" is the shifted "=", so the bare key zooms in as well.
    for (const auto key : {Qt::Key_Plus, Qt::Key_Equal})
        shortcut(QKeySequence(key), [this] { m_viewer->zoomBy(1.25); });
    // The inverse of 1.25, so one step in and one step out return to the same scale.
    shortcut(QKeySequence(Qt::Key_Minus), [this] { m_viewer->zoomBy(0.8); });
    shortcut(QKeySequence(Qt::Key_0), [this] { m_viewer->fit(); });
    shortcut(QKeySequence::Save, [this] { Q_EMIT downloadRequested(m_entries.value(m_current).asset); });

    // Kept at the end because a task runs at once up to its first suspension and finishes in
    // followCompare, which uses the compare button, both views and the stack.
    if (!m_referenceAddress.isEmpty())
        GuardedZone::runDetached(loadReference());
    showEntry(std::clamp(current, 0, int(m_entries.size()) - 1));
}

void AssetPreviewDialog::showEntry(int index) {
    if (index < 0 || index >= m_entries.size())
        return;
    m_current = index;
    const Entry& entry = m_entries[index];
    m_title->setText(ProductImageRules::displayAssetTitle(entry.asset.fileName));
    m_position->setText(m_entries.size() > 1 ? u"%1 / %2"_s.arg(index + 1).arg(m_entries.size()) : QString());
    m_previous->setEnabled(index > 0);
    m_next->setEnabled(index + 1 < m_entries.size());
    // Emptied before followCompare, so that neither view shows the previous picture under the new
    // title while loading.
    m_shown = {};
    m_viewer->setPixmap({});
    m_status->setText(u"正在加载…"_s);
    followCompare();
    // Each load gets its own number, and raising it outdates every load still running. After two
    // quick steps forward, tickets 5 and 6 may both be under way; 5 is then dropped even if it
    // finishes last.
    GuardedZone::runDetached(load(index, ++m_ticket));
}

// The dialog can be destroyed or moved to another entry while the image is awaited, so nothing of
// it is touched after the await until both have been checked. Any exception leaves the image null
// and ends in the failure text.
QCoro::Task<void> AssetPreviewDialog::load(int index, quint64 ticket) {
    const QPointer<AssetPreviewDialog> self(this);
    const QString address = m_entries[index].address;
    QImage image;
    try {
        // The full picture for 100 %; the cache only ever scales down.
        auto task = ImageCache::shared().image(QUrl(address), QSize(8192, 8192), false);
        image = co_await std::move(task);
    } catch (...) {
    }
    // self comes first: reading m_ticket of a destroyed dialog would be invalid.
    if (!self || ticket != m_ticket)
        co_return;
    if (image.isNull()) {
        m_status->setText(u"图片加载失败"_s);
        co_return;
    }
    m_shown = QPixmap::fromImage(image);
    m_viewer->setPixmap(m_shown);
    m_status->setText(u"%1 × %2"_s.arg(image.width()).arg(image.height()));
    // Hands the new pixmap to the compare view as well, which may be the one on screen.
    followCompare();
}

// Runs without a ticket, because the reference is the same for all entries. A failure shows no
// message: m_reference stays null and the compare view simply leaves it out.
QCoro::Task<void> AssetPreviewDialog::loadReference() {
    const QPointer<AssetPreviewDialog> self(this);
    QImage image;
    try {
        auto task = ImageCache::shared().image(QUrl(m_referenceAddress), QSize(2400, 2400), false);
        image = co_await std::move(task);
    } catch (...) {
    }
    if (!self || image.isNull())
        co_return;
    m_reference = QPixmap::fromImage(image);
    followCompare();
}

// m_compare holds what the user wants, which can differ from what is shown when an entry has
// nothing to compare.
void AssetPreviewDialog::setCompare(bool on) {
    m_compare = on;
    followCompare();
}

// Comparing needs a reference address and a generated entry. Moving on to an entry that was not
// generated hides the button and shows the viewer, but m_compare stays on, so comparing resumes on
// the next generated one.
void AssetPreviewDialog::followCompare() {
    const bool possible = !m_referenceAddress.isEmpty() && m_entries.value(m_current).generated;
    m_compareButton->setVisible(possible);
    const bool comparing = possible && m_compare;
    {
        // Without the blocker, unchecking the button here would emit toggled, and
        // setCompare(false) would erase the user's wish.
        const QSignalBlocker block(m_compareButton);
        m_compareButton->setChecked(comparing);
    }
    m_compareView->setImages(m_reference, m_shown);
    // The cast gives both branches a common pointer type, which the conditional operator needs.
    m_stack->setCurrentWidget(comparing ? static_cast<QWidget*>(m_compareView) : m_viewer);
}

void AssetPreviewDialog::keyPressEvent(QKeyEvent* event) {
    // Arrows, zoom keys and saving are window shortcuts (below), so a focused button cannot swallow them.
    QDialog::keyPressEvent(event);
}
