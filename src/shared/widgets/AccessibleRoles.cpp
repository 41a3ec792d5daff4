/*
 * Makes buttons announce themselves to assistive technology as a page tab, a radio button or a
 * button with a menu. Marking a button stores its kind as a number in a dynamic property and
 * discards a standard interface Qt may already hold for it. The factory registered by the install
 * step reads that number when Qt next asks for an interface, and returns null for unmarked objects
 * so that Qt looks further. A button queried after marking but before installation gets an
 * interface without the marked role.
 */
#include "shared/widgets/AccessibleRoles.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QMenu>
#include <QToolButton>

namespace {

constexpr const char* kRoleProperty = "vornaluxAccessibleRole";

// Counting starts at 1 because a missing property converts to 0, which must not match a kind. The
// factory's range check relies on the first and last entries staying at the ends.
enum class Kind { pageTab = 1, choice, menuButton };

// One interface for the three kinds: a button whose role says what it is, whose one action is a click, and
// whose open menus are its children.
class ButtonAccessible : public QAccessibleWidget {
public:
    ButtonAccessible(QAbstractButton* button, Kind kind)
        : QAccessibleWidget(button, roleOf(button, kind))
        , m_kind(kind) {
        addControllingSignal(QStringLiteral("clicked(bool)"));
    }

    // The cast needs no check, since the constructor accepts nothing but a QAbstractButton.
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(object()); }

    QString text(QAccessible::Text t) const override {
        QString text = QAccessibleWidget::text(t);
        // An explicit accessible name wins; the caption is a fallback without its mnemonic marker,
        // so "&Open" is read as "Open".
        if (t == QAccessible::Name && text.isEmpty())
            text = button()->text().remove(QLatin1Char('&'));
        return text;
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        QAbstractButton* b = button();
        if (m_kind == Kind::choice) {
            s.checkable = true;
            s.checked = b->isChecked();
        } else if (m_kind == Kind::pageTab) {
            s.selectable = true;
            s.selected = b->isChecked();
        } else {
            s.hasPopup = true;
            s.expanded = openMenu() != nullptr;
            s.collapsed = !s.expanded;
        }
        s.pressed = b->isDown();
        return s;
    }

    // The child exists only while a menu is visible, so the count, the lookup by index and the
    // reverse lookup all ask openMenu() afresh.
    int childCount() const override { return openMenu() ? 1 : 0; }
    QAccessibleInterface* child(int index) const override {
        QMenu* menu = index == 0 ? openMenu() : nullptr;
        return menu ? QAccessible::queryAccessibleInterface(menu) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        QMenu* menu = openMenu();
        return menu && child && child->object() == menu ? 0 : -1;
    }

    QStringList actionNames() const override {
        if (!button()->isEnabled())
            return {};
        return {m_kind == Kind::menuButton ? showMenuAction() : pressAction()};
    }
    void doAction(const QString& name) override {
        QAbstractButton* b = button();
        if (!b->isEnabled())
            return;
        // Whatever the assistive technology calls it, the one action is what a click does: the page or the
        // state follows, never the checked mark alone.
        if (name == pressAction() || name == toggleAction() || name == showMenuAction())
            b->click();
    }

private:
    // Static because it runs while the base class is being constructed, before m_kind has a value.
    static QAccessible::Role roleOf(QAbstractButton* button, Kind kind) {
        switch (kind) {
        case Kind::pageTab:
            return QAccessible::PageTab;
        case Kind::choice:
            return QAccessible::RadioButton;
        case Kind::menuButton:
            break;
        }
        Q_UNUSED(button);
        return QAccessible::ButtonMenu;
    }

    // A tool button's menu is looked up first because setMenu() does not make the button its
    // parent, so the search through direct children could miss it.
    QMenu* openMenu() const {
        QAbstractButton* b = button();
        if (auto* tool = qobject_cast<QToolButton*>(b); tool && tool->menu() && tool->menu()->isVisible())
            return tool->menu();
        for (QMenu* menu : b->findChildren<QMenu*>(Qt::FindDirectChildrenOnly)) {
            if (menu->isVisible())
                return menu;
        }
        return nullptr;
    }

    Kind m_kind;
};

QAccessibleInterface* factory(const QString& key, QObject* object) {
    Q_UNUSED(key);
    auto* button = qobject_cast<QAbstractButton*>(object);
    if (!button)
        return nullptr;
    const int mark = button->property(kRoleProperty).toInt();
    if (mark >= int(Kind::pageTab) && mark <= int(Kind::menuButton))
        return new ButtonAccessible(button, Kind(mark));
    return nullptr;
}

// The property is set before the query, so an interface created by that query already sees the
// mark.
void mark(QAbstractButton* button, Kind kind) {
    button->setProperty(kRoleProperty, int(kind));
    // Setting a name or a tooltip while the widget is built already makes and keeps Qt's own interface; that
    // one goes, so the next reader gets the marked one.
    QAccessibleInterface* existing = QAccessible::queryAccessibleInterface(button);
    if (existing && !dynamic_cast<ButtonAccessible*>(existing))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(existing));
}

} // namespace

namespace AccessibleRoles {

void install() {
    // A static local is initialised once, so repeated calls register the factory a single time.
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed);
}

void markAsPageTab(QAbstractButton* button) {
    mark(button, Kind::pageTab);
}

void markAsChoice(QAbstractButton* button) {
    mark(button, Kind::choice);
}

void markAsMenuButton(QAbstractButton* button) {
    mark(button, Kind::menuButton);
}

} // namespace AccessibleRoles
