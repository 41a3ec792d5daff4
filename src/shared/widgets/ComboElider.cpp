/*
 * An application-wide event filter takes over the Paint event of plain, non-editable drop-downs
 * and draws them itself, so their own paintEvent never runs. The drawing fills a style option from
 * the combo's state, has the style draw frame and arrow, then shortens the text to the room left
 * in the edit field. Tooltip and accessible description are brought up to date in the same pass,
 * so they change when the combo is next painted, not when its text changes.
 */
#include "shared/widgets/ComboElider.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QStyleOptionComboBox>
#include <QStylePainter>

namespace {

// The tooltip this filter set, so one the page set itself is never replaced.
constexpr const char* kOwnTip = "vornaluxElidedTip";

void paintElided(QComboBox* combo) {
    QStylePainter painter(combo);
    painter.setPen(combo->palette().color(QPalette::Text));
    // What QComboBox's own (protected) option builder gives a non-editable drop-down.
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = false;
    option.frame = combo->hasFrame();
    option.subControls = QStyle::SC_All;
    option.activeSubControls = QStyle::SC_None;
    option.currentText = combo->currentText();
    option.iconSize = combo->iconSize();
    if (combo->currentIndex() >= 0)
        option.currentIcon = combo->itemIcon(combo->currentIndex());
    if (combo->view() && combo->view()->isVisible())
        option.state |= QStyle::State_On;
    if (combo->hasFocus())
        option.state |= QStyle::State_Selected;
    // The frame is drawn before the placeholder colour goes into the option's palette, so that
    // colour reaches the label only.
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    if (combo->currentIndex() < 0 && !combo->placeholderText().isEmpty()) {
        option.palette.setBrush(QPalette::ButtonText, option.palette.placeholderText());
        option.currentText = combo->placeholderText();
    }
    const QString full = option.currentText;
    QRect field =
        combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
    // For a field 120 wide with a 16-wide icon, the text gets 120 - 4 - 16 - 4 = 96.
    int room = field.width() - 4;
    if (!option.currentIcon.isNull())
        room -= option.iconSize.width() + 4;
    option.currentText = combo->fontMetrics().elidedText(full, Qt::ElideRight, qMax(0, room));
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);

    const bool cut = option.currentText != full;
    const QString ownTip = combo->property(kOwnTip).toString();
    // The tooltip is touched only when it is empty or equals the one stored here last time; any
    // other text belongs to the page.
    if (combo->toolTip().isEmpty() || combo->toolTip() == ownTip) {
        const QString tip = cut ? full : QString();
        if (tip != combo->toolTip()) {
            combo->setToolTip(tip);
            combo->setAccessibleDescription(tip);
            combo->setProperty(kOwnTip, tip);
        }
    }
}

} // namespace

void ComboElider::install(QCoreApplication& app) {
    if (app.findChild<ComboElider*>(QString(), Qt::FindDirectChildrenOnly))
        return;
    app.installEventFilter(new ComboElider(&app));
}

bool ComboElider::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Paint) {
        // Exactly the drop-down class: subclasses may paint their own way.
        if (auto* combo = qobject_cast<QComboBox*>(watched);
            combo && !combo->isEditable() && combo->metaObject() == &QComboBox::staticMetaObject) {
            paintElided(combo);
            // Returning true stops the event here; otherwise the combo would paint its uncut text
            // over this.
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
