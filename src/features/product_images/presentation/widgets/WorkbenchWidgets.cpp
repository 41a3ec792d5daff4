/*
 * Builds the controls for choosing options, dropping files, starting a generation, watching it run
 * and handling reference photos. Data comes in through setters and user actions go out as signals,
 * so the owner decides what a press, drop or menu choice changes. Chips and reference tiles follow
 * one pattern: a setter compares the new data with what is shown and rebuilds the children only
 * when it differs. The generate button and the button spinner each redraw when their SpinAngle
 * turns, while the pending card rearms a single-shot timer for its waiting time.
 */
#include "features/product_images/presentation/widgets/WorkbenchWidgets.h"

#include "shared/kit/BusySpinner.h"
#include "shared/kit/FlowLayout.h"
#include "shared/kit/NetworkImage.h"
#include "shared/theme/AppTheme.h"
#include "shared/widgets/AccessibleRoles.h"
#include "shared/widgets/GlyphIcon.h"

#include <QBoxLayout>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

using namespace Qt::StringLiterals;

// --- choice chips -----------------------------------------------------------------------------------------

ChoiceChipRow::ChoiceChipRow(Mode mode, QString namePrefix, QWidget* parent)
    : QWidget(parent)
    , m_mode(mode)
    , m_prefix(std::move(namePrefix))
    , m_flow(new FlowLayout(this, 8, 8)) {
    // The chips wrap, so the row's height depends on its width. Without this flag on the policy, a
    // parent layout would not ask for that height and wrapped lines could be cut off. The policy
    // is a local copy and takes effect only through setSizePolicy.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Round pills: the application's chip rule asks for a radius larger than the button, which style sheets
    // drop altogether, leaving square corners.
    setStyleSheet(
        u"QPushButton { border: 1px solid %1; border-radius: 16px; padding: 6px 16px; min-height: 18px;"
        " background-color: rgba(255, 255, 255, 8); color: %2; font-weight: 600; }"
        " QPushButton:hover { border-color: %3; }"
        " QPushButton:checked { background-color: rgba(124, 72, 255, 80); border-color: %4; color: #FFFFFF; }"
        " QPushButton:focus { border-color: %5; }"
        " QPushButton:disabled { color: %6; background-color: rgba(255, 255, 255, 4); }"
        " QPushButton:checked:disabled { background-color: rgba(124, 72, 255, 40); }"_s.arg(
            AppTheme::cssColor(AppTheme::line), AppTheme::cssColor(AppTheme::labelText),
            AppTheme::cssColor(AppTheme::controlBorder), AppTheme::cssColor(AppTheme::brandViolet),
            AppTheme::cssColor(AppTheme::brandCyan), AppTheme::cssColor(AppTheme::mutedText)));
}

// Chips and options are parallel lists: m_chips[i] shows m_options[i], and setSelected and chip
// rely on that. Both lists are therefore replaced together here. The second half of the test lets
// a call through when the options match but the chips do not exist accordingly; two empty lists
// count as unchanged.
void ChoiceChipRow::setOptions(const QList<Option>& options) {
    if (options == m_options && !m_chips.isEmpty() == !options.isEmpty())
        return;
    m_options = options;
    m_flow->clearAll();
    m_chips.clear();
    for (const Option& option : options) {
        auto* chip = new QPushButton(option.label, this);
        // This name is how a single chip can be found from outside, so two options with the same
        // value would share one name.
        chip->setObjectName(m_prefix + option.value);
        chip->setAccessibleName(option.label);
        chip->setCheckable(true);
        chip->setCursor(Qt::PointingHandCursor);
        chip->setFocusPolicy(Qt::StrongFocus);
        if (m_mode == Mode::single)
            AccessibleRoles::markAsChoice(chip);
        const QString value = option.value;
        // Qt has already flipped the checkable button when clicked arrives, so `checked` is the
        // state the user asks for, not the accepted one. Programmatic setChecked calls do not emit
        // clicked, so putting the chip back cannot re-enter this handler.
        connect(chip, &QPushButton::clicked, this, [this, chip, value](bool checked) {
            if (m_mode == Mode::single) {
                // A chosen chip stays chosen; only another one changes the choice.
                chip->setChecked(m_selected.contains(value));
                if (!m_selected.contains(value))
                    Q_EMIT picked(value);
            } else {
                // The chip goes back to the recorded selection and the request goes out. With "a"
                // selected, pressing "b" unchecks "b" again and emits toggled("b", true); it shows
                // as chosen once the owner calls setSelected with both. An owner that ignores the
                // signal leaves the row as it was.
                chip->setChecked(m_selected.contains(value));
                Q_EMIT toggled(value, checked);
            }
        });
        m_flow->addWidget(chip);
        m_chips.append(chip);
    }
    // New chips start unchecked, so the remembered selection is applied again. A selected value
    // with no matching option stays in m_selected and marks its chip if a later option list brings
    // it back.
    setSelected(m_selected);
    // Another set of chips may wrap into a different number of lines, so the parent layout has to
    // ask for the size again.
    updateGeometry();
}

// Replaces the whole selection rather than adding to it. Neither picked nor toggled is emitted, so
// an owner can call this from its handler for those signals without a loop. Single mode does not
// cut the list to one value; passing at most one is up to the caller.
void ChoiceChipRow::setSelected(const QStringList& values) {
    m_selected = values;
    for (qsizetype i = 0; i < m_chips.size(); ++i)
        m_chips[i]->setChecked(values.contains(m_options[i].value));
}

// Affects the chips that exist now. A rebuild in setOptions creates enabled chips, so a row that
// must stay disabled needs this call again after its options change.
void ChoiceChipRow::setChipsEnabled(bool enabled) {
    for (QPushButton* chip : std::as_const(m_chips))
        chip->setEnabled(enabled);
}

// Gives the first match, or null for an unknown value. Do not keep the pointer across setOptions,
// which replaces the chips when the options differ.
QPushButton* ChoiceChipRow::chip(const QString& value) const {
    for (qsizetype i = 0; i < m_options.size(); ++i)
        if (m_options[i].value == value)
            return m_chips[i];
    return nullptr;
}

// --- drop frame -------------------------------------------------------------------------------------------

namespace {

// Keeps the order of the drag and skips addresses that are not local files, so a mixed drag yields
// just its local paths. Missing data or data without URLs gives an empty list, which both drag
// handlers take as "not for us".
QStringList localFiles(const QMimeData* mime) {
    QStringList paths;
    if (!mime || !mime->hasUrls())
        return paths;
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile())
            paths << url.toLocalFile();
    return paths;
}

} // namespace

FileDropFrame::FileDropFrame(QWidget* parent)
    : QFrame(parent) {
    setAcceptDrops(true);
}

void FileDropFrame::dragEnterEvent(QDragEnterEvent* event) {
    // Whether they are images is checked on drop, where the user can be told; here any local file will do.
    if (localFiles(event->mimeData()).isEmpty())
        return;
    event->acceptProposedAction();
    setHovered(true);
}

void FileDropFrame::dragLeaveEvent(QDragLeaveEvent* event) {
    QFrame::dragLeaveEvent(event);
    setHovered(false);
}

// Qt sends a drop instead of a leave event, so the highlight has to be switched off here too, and
// before the early return, or it would stay on after the drop.
void FileDropFrame::dropEvent(QDropEvent* event) {
    setHovered(false);
    const QStringList paths = localFiles(event->mimeData());
    if (paths.isEmpty())
        return;
    event->acceptProposedAction();
    Q_EMIT filesDropped(paths);
}

// The hover state lives in the dynamic property "dropHover", which style sheets can select on. Qt
// does not re-evaluate such selectors when a property changes, hence the unpolish and polish. An
// unset property reads as false, so a first call with false does nothing.
void FileDropFrame::setHovered(bool hovered) {
    if (property("dropHover").toBool() == hovered)
        return;
    setProperty("dropHover", hovered);
    style()->unpolish(this);
    style()->polish(this);
    update();
}

// --- switch ---------------------------------------------------------------------------------------------

SwitchToggle::SwitchToggle(QWidget* parent)
    : QCheckBox(parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

// Draws the whole control without the base class, so a text set on the check box would not appear.
// At the hinted 48 by 28 the track is 46 by 26 with radius 13 and the knob is 20 wide; its left
// edge is at 4 when off and at 47 - 3 - 20 = 24 when on. The inset of 1 keeps the 1.5 wide focus
// outline inside the widget.
void SwitchToggle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    const qreal radius = track.height() / 2;
    painter.setPen(hasFocus() ? QPen(AppTheme::brandCyan, 1.5) : QPen(AppTheme::controlBorder, 1));
    painter.setBrush(isChecked() ? AppTheme::brandViolet : QColor(255, 255, 255, 24));
    painter.drawRoundedRect(track, radius, radius);
    const qreal d = track.height() - 6;
    const qreal x = isChecked() ? track.right() - 3 - d : track.left() + 3;
    painter.setPen(Qt::NoPen);
    painter.setBrush(isEnabled() ? QColor(Qt::white) : QColor(255, 255, 255, 120));
    painter.drawEllipse(QRectF(x, track.top() + 3, d, d));
}

// Draws at double resolution for sharp edges on dense screens. At size 16 the pixmap is 32 by 32,
// the shaft runs from (8, 2) to (8, 11), the head starts at y = 7 and the tray lies at y = 14. The
// head's half-width of 4 is fixed and does not grow with the size.
QIcon downloadIcon(const QColor& colour, int size) {
    QPixmap pixmap(size * 2, size * 2);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(2, 2);
    p.setPen(QPen(colour, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const qreal c = size / 2.0;
    p.drawLine(QPointF(c, 2), QPointF(c, size - 5));
    p.drawLine(QPointF(c - 4, size - 9), QPointF(c, size - 5));
    p.drawLine(QPointF(c + 4, size - 9), QPointF(c, size - 5));
    p.drawLine(QPointF(2, size - 2), QPointF(size - 2, size - 2));
    p.end();
    // Set after painting on purpose: a painter on a pixmap that already has ratio 2 scales by
    // itself, and together with scale(2, 2) the drawing would come out four times as large.
    pixmap.setDevicePixelRatio(2);
    return QIcon(pixmap);
}

// --- generate button --------------------------------------------------------------------------------------

GenerateButton::GenerateButton(QWidget* parent)
    : QPushButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(AppTheme::heroMinHeight);
    setStyleSheet(AppTheme::heroFilledButtonStyle());
    connect(&m_spin, &SpinAngle::turned, this, qOverload<>(&QWidget::update));
}

// A repeated call with the same state returns early, so frequent status updates neither rebuild
// the style sheet nor restart the spinner. The 52px left padding reserves room for the ring that
// paintEvent draws. A style sheet's min-height covers the content alone, so the vertical padding
// is subtracted twice to keep the overall height at heroMinHeight.
void GenerateButton::setBusy(bool busy) {
    if (busy == m_busy)
        return;
    m_busy = busy;
    if (busy) {
        // The violet stays at 78 % with white text, so a running job does not look switched off.
        setStyleSheet(u"QPushButton { background-color: rgba(124, 72, 255, 199); color: #FFFFFF;"
                      " border: none; border-radius: %1px; padding: %2px %3px %2px 52px; font-size: %4px;"
                      " font-weight: 700; min-height: %5px; }"_s.arg(AppTheme::heroRadius)
                          .arg(AppTheme::heroPaddingV)
                          .arg(AppTheme::heroPaddingH)
                          .arg(AppTheme::heroTextSize)
                          .arg(AppTheme::heroMinHeight - 2 * AppTheme::heroPaddingV));
        m_spin.start();
    } else {
        setStyleSheet(AppTheme::heroFilledButtonStyle());
        m_spin.stop();
    }
    update();
}

// The base class paints the button and its label first, and the ring goes on top.
void GenerateButton::paintEvent(QPaintEvent* event) {
    QPushButton::paintEvent(event);
    if (!m_busy)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int d = 16;
    const QFontMetrics metrics(font());
    const int textWidth = metrics.horizontalAdvance(text());
    // The label is centred between the 52px left padding and heroPaddingH, so it starts at (width
    // + 52 - heroPaddingH - textWidth) / 2; the ring sits 10 to its left. If the padding were 24,
    // a 300 wide button with a 100 wide label would have its text at 114 and the ring from 88 to
    // 104. The minimum of 22 keeps the ring inside a narrow button. The 52 must match the padding
    // in setBusy.
    const int left = qMax(22, (width() + 52 - AppTheme::heroPaddingH - textWidth) / 2 - d - 10);
    const QRectF arc(left, (height() - d) / 2.0, d, d);
    BusySpinner::paintRing(painter, arc, m_spin.angle(), Qt::white, QColor(255, 255, 255, 70), 2);
}

// --- busy buttons
// -------------------------------------------------------------------------------------------

ButtonSpinner::ButtonSpinner(QAbstractButton* button, QColor arc)
    : QObject(button)
    , m_button(button)
    , m_arc(arc)
    , m_spin(new SpinAngle(this)) {
    // The spinner is a child of its button and dies with it, so m_button stays valid for each
    // turn.
    connect(m_spin, &SpinAngle::turned, this, &ButtonSpinner::paintIcon);
}

void ButtonSpinner::setSpinning(bool on) {
    if (on == m_spin->isTurning())
        return;
    if (on) {
        m_spin->start();
        // Puts the ring on the button at once instead of waiting for the first turn of the angle.
        paintIcon();
    } else {
        m_spin->stop();
    }
}

// Makes a fresh icon for each turn. The pixmap is sized in device pixels, for example 24 by 24 at
// ratio 1.5, and the ratio is set before the painter opens, so the drawing uses logical units from
// 0 to 16.
void ButtonSpinner::paintIcon() {
    const int size = 16;
    const qreal ratio = m_button->devicePixelRatioF();
    QPixmap ring(QSize(size, size) * ratio);
    ring.setDevicePixelRatio(ratio);
    ring.fill(Qt::transparent);
    QPainter painter(&ring);
    QColor track = m_arc;
    track.setAlpha(70);
    BusySpinner::paintRing(painter, QRectF(1.5, 1.5, size - 3, size - 3), m_spin->angle(), m_arc, track, 2);
    painter.end();
    m_button->setIcon(QIcon(ring));
}

// --- pending card -----------------------------------------------------------------------------------------

PendingCard::PendingCard(QWidget* parent)
    : QFrame(parent) {
    // The style sheet below selects by object name, so the border and fill apply to this card and
    // its panel and not to the labels inside. Renaming either object drops its look.
    setObjectName(u"pendingCard"_s);
    setStyleSheet(u"#pendingCard { background-color: rgba(255, 255, 255, 6); border: 1px solid %1;"
                  " border-radius: 18px; } #pendingPanel { background-color: rgba(124, 72, 255, 22);"
                  " border-radius: 14px; }"_s.arg(AppTheme::cssColor(AppTheme::line)));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    m_heading = new QLabel(this);
    m_heading->setObjectName(u"pendingHeading"_s);
    AppTheme::applyTextStyle(m_heading, AppTheme::TextStyle::TitleMedium);
    column->addWidget(m_heading);

    m_panel = new QFrame(this);
    m_panel->setObjectName(u"pendingPanel"_s);
    auto* inner = new QVBoxLayout(m_panel);
    inner->setContentsMargins(12, 12, 12, 12);
    inner->setSpacing(10);
    inner->addStretch(1);
    auto* spinner = new BusySpinner(36, m_panel);
    inner->addWidget(spinner, 0, Qt::AlignHCenter);
    m_line = new QLabel(m_panel);
    m_line->setObjectName(u"pendingLine"_s);
    m_line->setAlignment(Qt::AlignCenter);
    m_line->setWordWrap(true);
    m_line->setStyleSheet(u"color: %1; font-weight: 600;"_s.arg(AppTheme::cssColor(AppTheme::heading)));
    inner->addWidget(m_line);
    m_stage = new QLabel(m_panel);
    m_stage->setObjectName(u"pendingStage"_s);
    m_stage->setAlignment(Qt::AlignCenter);
    m_stage->setWordWrap(true);
    inner->addWidget(m_stage);
    m_bar = new QProgressBar(m_panel);
    m_bar->setObjectName(u"pendingProgress"_s);
    m_bar->setAccessibleName(u"生成进度"_s);
    m_bar->setRange(0, 100);
    m_bar->setTextVisible(false);
    m_bar->setFixedSize(132, 4);
    m_bar->setStyleSheet(
        u"QProgressBar { background: rgba(255, 255, 255, 30); border: none; border-radius: 2px; }"
        " QProgressBar::chunk { background: %1; border-radius: 2px; }"_s.arg(
            AppTheme::cssColor(AppTheme::brandCyan)));
    inner->addWidget(m_bar, 0, Qt::AlignHCenter);
    inner->addStretch(1);
    column->addWidget(m_panel);

    m_waited = new QLabel(this);
    m_waited->setObjectName(u"pendingWaited"_s);
    m_waited->setStyleSheet(u"font-size: 12px;"_s);
    column->addWidget(m_waited);
    m_clock = new QTimer(this);
    // Each tick works out the delay to the next one, so the timer must not repeat by itself.
    m_clock->setSingleShot(true);
    connect(m_clock, &QTimer::timeout, this, &PendingCard::tick);
    // Comes last because it sizes m_panel, which has to exist by then.
    setCardWidth(220);
}

// The text stood still while the card was hidden; this tick brings it up to date and starts the
// timer again.
void PendingCard::showEvent(QShowEvent* event) {
    QFrame::showEvent(event);
    tick();
}

void PendingCard::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    m_clock->stop();
}

// Refreshes the waiting time and arms the timer for the next change. It stops rearming when the
// card is hidden or has no valid start time, so no timer keeps running for nothing.
void PendingCard::tick() {
    const QDateTime now = QDateTime::currentDateTime().addMSecs(-m_lagMs);
    m_waited->setText(waitedText(m_startedAt, now));
    if (!isVisible() || !m_startedAt.isValid())
        return;
    // Armed for just past the next whole second of waiting, so the figure turns when it should.
    const qint64 elapsed = std::max<qint64>(0, m_startedAt.msecsTo(now));
    // With 3400 ms waited the delay is 1000 - 400 + 5 = 605 ms, which lands at 4005, just after
    // the figure becomes 4. The clamp above matters when the start lies in the future: a negative
    // remainder would push the delay beyond one second.
    m_clock->start(int(1000 - elapsed % 1000) + 5);
}

void PendingCard::setCardWidth(int width) {
    setFixedWidth(width);
    // The 24 is the card's left and right margin of 12 each, and the panel gets a 3:4 shape: a 220
    // wide card has a 196 wide panel that is 261 high. Change the margins in the constructor and
    // this number together.
    m_panel->setFixedHeight((width - 24) * 4 / 3);
}

// Fills the card but does not make it visible, and it hides QWidget::show() for callers holding a
// PendingCard; setVisible(true) still works. It may be called again for each status update.
void PendingCard::show(const QString& label, int count, const QDateTime& startedAt, const QString& stage,
                       std::optional<int> progress, const QDateTime& now) {
    m_heading->setText(label + u"-生成中"_s);
    m_line->setText(u"自研算法正在生成 "_s + QString::number(count) + u" 张商品图"_s);
    m_stage->setText(stage);
    m_bar->setVisible(progress.has_value());
    // QProgressBar ignores a value outside its range and would keep the old one, so 120 is drawn
    // as 100.
    if (progress)
        m_bar->setValue(std::clamp(*progress, 0, 100));
    m_startedAt = startedAt;
    // If the given moment is 2 seconds behind the clock, the lag is 2000 and tick subtracts it
    // each time, so the count goes on from the caller's figure without a jump. An invalid moment
    // means no lag.
    m_lagMs = now.isValid() ? now.msecsTo(QDateTime::currentDateTime()) : 0;
    m_waited->setText(waitedText(startedAt, now));
    // Restarts the timer for the new start time. A hidden card leaves this to showEvent.
    if (isVisible())
        tick();
    setAccessibleName(m_heading->text());
}

// Whole seconds are cut, not rounded: 999 ms still reads as just submitted and 1000 ms as 1s. An
// invalid start, or one later than now, also gives the just-submitted text.
QString PendingCard::waitedText(const QDateTime& startedAt, const QDateTime& now) {
    const qint64 seconds = startedAt.isValid() ? startedAt.msecsTo(now) / 1000 : 0;
    return seconds >= 1 ? u"已等待 "_s + QString::number(seconds) + u"s"_s : u"刚刚提交"_s;
}

// --- reference strip --------------------------------------------------------------------------------------

ReferenceTile::ReferenceTile(const QString& label, const StudioAsset& asset, const QUrl& thumbnail,
                             bool canDelete, bool canMakeMain, QWidget* parent)
    : QFrame(parent)
    , m_asset(asset) {
    setObjectName(u"referenceTile"_s);
    setAccessibleName(label);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setToolTip(label);
    setStyleSheet(u"#referenceTile:focus { border: 1px solid %1; border-radius: 10px; }"_s.arg(
        AppTheme::cssColor(AppTheme::brandViolet)));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(2, 2, 2, 2);
    column->setSpacing(4);
    auto* image = new NetworkImage(this);
    image->setObjectName(u"referenceImage"_s);
    image->setFixedSize(90, 82);
    image->setCornerRadius(10);
    image->setUrl(thumbnail);
    column->addWidget(image);
    auto* caption = new QLabel(label, this);
    caption->setObjectName(u"referenceLabel"_s);
    caption->setAlignment(Qt::AlignCenter);
    caption->setStyleSheet(u"font-size: 12px;"_s);
    column->addWidget(caption);

    if (canDelete || canMakeMain) {
        // The button is a child of the image and outside any layout, so it floats over the
        // picture. Its x position is 90 - 24 - 3 = 63, which puts it 3 from the top right corner;
        // it depends on the fixed image width set above.
        auto* menuButton = new QToolButton(image);
        menuButton->setObjectName(u"referenceMenu"_s);
        menuButton->setToolTip(u"参考图操作"_s);
        menuButton->setAccessibleName(u"参考图操作"_s);
        menuButton->setText(u"⋯"_s);
        menuButton->setPopupMode(QToolButton::InstantPopup);
        menuButton->setFixedSize(24, 24);
        menuButton->move(90 - 24 - 3, 3);
        menuButton->setStyleSheet(
            u"QToolButton { background: rgba(7, 10, 18, 170); color: white; border: none;"
            " border-radius: 12px; font-weight: 800; } QToolButton::menu-indicator {"
            " image: none; width: 0px; }"_s);
        auto* menu = new QMenu(menuButton);
        menu->setObjectName(u"referenceMenuList"_s);
        if (canMakeMain) {
            QAction* primary = menu->addAction(u"设为主参考"_s);
            primary->setObjectName(u"primary"_s);
            primary->setData(u"primary"_s);
            // The signals carry the tile's own copy of the asset, so they do not depend on the
            // caller's list still existing.
            connect(primary, &QAction::triggered, this, [this] { Q_EMIT makeMainRequested(m_asset); });
        }
        QAction* remove = menu->addAction(u"删除原图"_s);
        remove->setObjectName(u"delete"_s);
        remove->setData(u"delete"_s);
        connect(remove, &QAction::triggered, this, [this] { Q_EMIT deleteRequested(m_asset); });
        menuButton->setMenu(menu);
        AccessibleRoles::markAsMenuButton(menuButton);
    }
}

// Counts as a click only if the left button is released over the tile; dragging off before letting
// go cancels it.
void ReferenceTile::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT previewRequested(m_asset);
    QFrame::mouseReleaseEvent(event);
}

// Gives keyboard users the same preview as a click. Other keys go to the base class so that focus
// movement and shortcuts keep working.
void ReferenceTile::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        Q_EMIT previewRequested(m_asset);
        return;
    }
    QFrame::keyPressEvent(event);
}

// The resolver turns a stored address into one that can be loaded. It is called for each tile
// built, so it must be callable; an empty std::function would throw there.
ReferenceStrip::ReferenceStrip(Resolver resolver, QWidget* parent)
    : QWidget(parent)
    , m_resolver(std::move(resolver)) {
    setObjectName(u"referenceStrip"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* heading = new QLabel(u"商品原图与参考素材"_s, this);
    AppTheme::applyTextStyle(heading, AppTheme::TextStyle::TitleMedium);
    column->addWidget(heading);
    auto* note = new QLabel(u"仅供自研算法参考，不会出现在生成结果中。点击缩略图查看大图。"_s, this);
    note->setWordWrap(true);
    note->setStyleSheet(u"font-size: 12px;"_s);
    column->addWidget(note);
    m_tiles = new QWidget(this);
    m_row = new QHBoxLayout(m_tiles);
    m_row->setContentsMargins(0, 4, 0, 0);
    m_row->setSpacing(12);
    // This stretch keeps the tiles to the left and stays the last item of the row; setPhotos
    // relies on it.
    m_row->addStretch(1);
    column->addWidget(m_tiles);
}

void ReferenceStrip::setPhotos(const QList<StudioAsset>& photos, const std::optional<StudioAsset>& cutout) {
    // m_built lets the first call through even when it brings no photos and so equals the initial
    // empty state.
    if (m_built && photos == m_photos && cutout == m_cutout)
        return;
    m_built = true;
    m_photos = photos;
    m_cutout = cutout;
    // Takes items from the front until just the trailing stretch is left.
    while (m_row->count() > 1) {
        QLayoutItem* item = m_row->takeAt(0);
        if (QWidget* widget = item->widget()) {
            widget->hide();
            // A tile's own signal may have led to this rebuild, for example a delete request, so
            // deleting it at once could destroy an object that is still emitting. It is hidden
            // first because it lives on until control returns to the event loop.
            widget->deleteLater();
        }
        // takeAt hands over the layout item, which does not own the tile, so the two are released
        // separately.
        delete item;
    }
    // Prefers the thumbnail and falls back to the public address when the resolver returns nothing
    // for it.
    const auto thumbnailOf = [this](const StudioAsset& asset) {
        const QString address = m_resolver(asset.thumbnailUrl);
        return QUrl(address.isEmpty() ? m_resolver(asset.publicUrl) : address);
    };
    int index = 0;
    const auto add = [&](ReferenceTile* tile) {
        connect(tile, &ReferenceTile::previewRequested, this, &ReferenceStrip::previewRequested);
        connect(tile, &ReferenceTile::deleteRequested, this, &ReferenceStrip::deleteRequested);
        connect(tile, &ReferenceTile::makeMainRequested, this, &ReferenceStrip::makeMainRequested);
        // Inserting at a rising index keeps the tiles in order and in front of the stretch.
        m_row->insertWidget(index++, tile);
    };
    // The first photo is the main reference, so it is the one without the menu entry to become it.
    // Three photos and a cut-out give 主参考, 角度 1, 角度 2 and 去底参考.
    for (qsizetype i = 0; i < photos.size(); ++i) {
        const QString label = i == 0 ? u"主参考"_s : u"角度 "_s + QString::number(i);
        add(new ReferenceTile(label, photos[i], thumbnailOf(photos[i]), true, i > 0, m_tiles));
    }
    // The cut-out comes after the photos and can be neither deleted nor made the main reference
    // here, so its tile has no menu, just the preview.
    if (cutout)
        add(new ReferenceTile(u"去底参考"_s, *cutout, thumbnailOf(*cutout), false, false, m_tiles));
}
