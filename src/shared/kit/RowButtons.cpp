/*
 * Builds the tree assistive technology reads for a view whose rows paint their own buttons: the
 * list hands out row items, and each row item hands out its buttons. Children are made when first
 * asked for and registered with QAccessible; the parent keeps their ids and deletes them in its
 * destructor. Names, rectangles and states are not stored but read from the view, its model and
 * its RowButtons functions at each query. A press travels the other way, from the button's action
 * to pressRowButton. RowButtons::expose starts it all by marking the view, because the factory
 * builds this tree for marked views only.
 */
#include "shared/kit/RowButtons.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QHash>
#include <QItemSelectionModel>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QWindow>

namespace {

// The factory serves the whole process, so this mark separates the views that asked for the list
// from other item views.
constexpr const char* kExposedProperty = "vornaluxRowButtons";

// Accessibility clients work in screen coordinates, while views and RowButtons give rectangles
// relative to the viewport.
QRect globalRect(const QAbstractItemView* view, const QRect& viewportRect) {
    return {view->viewport()->mapToGlobal(viewportRect.topLeft()), viewportRect.size()};
}

// Out of the list's own view (it may scroll): still in the tree, marked as off screen.
bool offscreen(const QAbstractItemView* view, const QRect& viewportRect) {
    // One shared pixel is enough to count as on screen: in a viewport 300 high, a row at y 290 is
    // visible and a row at y 300 is not.
    return !viewportRect.intersects(view->viewport()->rect());
}

class RowItemAccessible;

// One painted button of a row. Everything it says is asked of the view when asked, so a poll that changes a
// row (a cancel that started, a busy card) needs no event to stay true.
class RowButtonAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    // `row` is a plain pointer because the row item deletes its buttons before it goes. `index`
    // follows its row through inserts and moves, but `number` is just a place in the row's current
    // button list.
    RowButtonAccessible(QAccessibleInterface* row, QAbstractItemView* view,
                        const QPersistentModelIndex& index, int number)
        : m_row(row)
        , m_view(view)
        , m_index(index)
        , m_number(number) {}

    // The gate for what this class reports: it is empty once the view or the row is gone, or when
    // the row now draws fewer buttons. Number 1 in a row that dropped from two buttons to one
    // gives nothing, so isValid() turns false.
    std::optional<RowButtons::Button> button() const {
        if (!m_view || !m_index.isValid())
            return std::nullopt;
        const QList<RowButtons::Button> buttons = source()->rowButtons(m_index);
        if (m_number >= buttons.size())
            return std::nullopt;
        return buttons[m_number];
    }

    bool isValid() const override { return button().has_value(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return m_row; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text t) const override {
        const auto b = button();
        return b && t == QAccessible::Name ? b->name : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        const auto b = button();
        return b ? globalRect(m_view, b->rect) : QRect();
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override {
        QAccessible::State s;
        const auto b = button();
        if (!b) {
            s.invalid = true;
            return s;
        }
        // A disabled button stays in the tree and is reported as such; it merely offers no action.
        s.disabled = !b->enabled;
        s.offscreen = offscreen(m_view, b->rect);
        return s;
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        // The class has two bases, so the cast must move the pointer to the action base; a bare
        // `this` turned into void* would point at the wrong one.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }
    QStringList actionNames() const override {
        const auto b = button();
        return b && b->enabled ? QStringList{pressAction()} : QStringList{};
    }
    void doAction(const QString& name) override {
        // The button is read again at the moment of the press, so one that was disabled or
        // vanished since the client listed its actions is not pressed.
        const auto b = button();
        if (name == pressAction() && b && b->enabled)
            source()->pressRowButton(m_index, m_number);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    // A cross cast from the view to its other base. It relies on the factory having accepted only
    // views that are also RowButtons, and callers first make sure that the view still exists.
    RowButtons* source() const { return dynamic_cast<RowButtons*>(m_view.data()); }

    QAccessibleInterface* m_row;
    QPointer<QAbstractItemView> m_view;
    QPersistentModelIndex m_index;
    int m_number;
};

// One row: a list item named by the model's accessible text, holding the row's buttons.
class RowItemAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    RowItemAccessible(QAbstractItemView* view, const QModelIndex& index)
        : m_view(view)
        , m_index(index) {}

    ~RowItemAccessible() override {
        // Deleting by id also takes the button out of QAccessible's registry, so a client that
        // still holds the id finds nothing.
        for (const QAccessible::Id id : std::as_const(m_buttons))
            QAccessible::deleteAccessibleInterface(id);
    }

    const QPersistentModelIndex& index() const { return m_index; }
    QAbstractItemView* view() const { return m_view; }

    bool isValid() const override { return m_view && m_index.isValid(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override {
        // Asked of QAccessible each time instead of stored, so a list interface that was replaced
        // leaves no dangling pointer here.
        return m_view ? QAccessible::queryAccessibleInterface(m_view) : nullptr;
    }
    int childCount() const override { return isValid() ? int(source()->rowButtons(m_index).size()) : 0; }
    QAccessibleInterface* child(int number) const override {
        // The current count is checked before the cache: a button the row no longer draws is
        // withheld even though its interface is kept, and the same interface serves again if that
        // number comes back.
        if (number < 0 || number >= childCount())
            return nullptr;
        auto known = m_buttons.constFind(number);
        if (known != m_buttons.constEnd())
            return QAccessible::accessibleInterface(*known);
        auto* button = new RowButtonAccessible(const_cast<RowItemAccessible*>(this), m_view, m_index, number);
        m_buttons.insert(number, QAccessible::registerAccessibleInterface(button));
        return button;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (auto it = m_buttons.constBegin(); it != m_buttons.constEnd(); ++it) {
            // Compares interfaces already handed out, so a lookup creates nothing; a kept button
            // beyond the current count gives -1.
            if (QAccessible::accessibleInterface(it.value()) == child)
                return it.key() < childCount() ? it.key() : -1;
        }
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        if (!isValid())
            return nullptr;
        const QList<RowButtons::Button> buttons = source()->rowButtons(m_index);
        for (int i = 0; i < buttons.size(); ++i) {
            // The rectangles are tested in list order, so where two overlap the earlier button
            // wins. A point on the row outside its buttons gives null.
            if (globalRect(m_view, buttons[i].rect).contains(x, y))
                return child(i);
        }
        return nullptr;
    }

    QString text(QAccessible::Text t) const override {
        if (!isValid())
            return {};
        if (t == QAccessible::Name) {
            const QString name = m_index.data(Qt::AccessibleTextRole).toString();
            // Models without an accessible text still get a spoken name, from the text they
            // display.
            return name.isEmpty() ? m_index.data(Qt::DisplayRole).toString() : name;
        }
        if (t == QAccessible::Description)
            return m_index.data(Qt::AccessibleDescriptionRole).toString();
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        return isValid() ? globalRect(m_view, m_view->visualRect(m_index)) : QRect();
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.focusable = true;
        // Keyboard focus belongs to the view, so a row counts as focused only while the view has
        // focus and the row is current.
        s.focused = m_view->hasFocus() && m_view->currentIndex() == m_index;
        s.selectable = m_view->selectionMode() != QAbstractItemView::NoSelection;
        s.selected = m_view->selectionModel() && m_view->selectionModel()->isSelected(m_index);
        s.offscreen = offscreen(m_view, m_view->visualRect(m_index));
        return s;
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }
    QStringList actionNames() const override {
        return isValid() ? QStringList{setFocusAction()} : QStringList{};
    }
    void doAction(const QString& name) override {
        if (name != setFocusAction() || !isValid())
            return;
        m_view->setFocus(Qt::OtherFocusReason);
        // Going through the view's current index also selects the row, unless the selection mode
        // forbids it.
        m_view->setCurrentIndex(m_index);
        m_view->scrollTo(m_index);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    RowButtons* source() const { return dynamic_cast<RowButtons*>(m_view.data()); }

    QPointer<QAbstractItemView> m_view;
    QPersistentModelIndex m_index;
    // Button number to registered id. It is mutable because the const child() fills it on demand.
    mutable QHash<int, QAccessible::Id> m_buttons;
};

// The view: a list whose children are its rows (not its viewport and scroll bars).
class RowListAccessible : public QAccessibleWidget {
public:
    explicit RowListAccessible(QAbstractItemView* view)
        : QAccessibleWidget(view, QAccessible::List) {}

    ~RowListAccessible() override {
        for (const QAccessible::Id id : std::as_const(m_rows))
            QAccessible::deleteAccessibleInterface(id);
    }

    QAbstractItemView* view() const { return static_cast<QAbstractItemView*>(widget()); }

    int childCount() const override {
        const QAbstractItemModel* model = view()->model();
        return model ? model->rowCount(view()->rootIndex()) : 0;
    }

    QAccessibleInterface* child(int row) const override {
        if (row < 0 || row >= childCount())
            return nullptr;
        // A row's interface follows its row through inserts and moves; a slot whose row went or moved gets
        // a fresh one, so what the list hands out always stands at the row asked for.
        auto known = m_rows.find(row);
        if (known != m_rows.end()) {
            // The cast holds because the ids in m_rows come from the registration below, which
            // only stores row items.
            auto* item = static_cast<RowItemAccessible*>(QAccessible::accessibleInterface(*known));
            if (item && item->isValid() && item->index().row() == row &&
                item->index().model() == view()->model())
                return item;
            // After one insert at the top, the item kept in slot 0 reports row 1, so it is deleted
            // here, together with its buttons, and slot 0 gets a new one.
            QAccessible::deleteAccessibleInterface(*known);
            m_rows.erase(known);
        }
        const QModelIndex index = view()->model()->index(row, 0, view()->rootIndex());
        auto* item = new RowItemAccessible(view(), index);
        m_rows.insert(row, QAccessible::registerAccessibleInterface(item));
        return item;
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        const auto* item = dynamic_cast<const RowItemAccessible*>(child);
        // Turns away foreign interfaces and rows of another list. The answer then comes from the
        // item's own index, not from its slot in m_rows, which may be out of date.
        if (!item || !item->isValid() || item->view() != view())
            return -1;
        return item->index().row();
    }

    QAccessibleInterface* childAt(int x, int y) const override {
        // indexAt expects viewport coordinates; a point below the last row yields an invalid index
        // and so null.
        const QModelIndex index = view()->indexAt(view()->viewport()->mapFromGlobal(QPoint(x, y)));
        return index.isValid() ? child(index.row()) : nullptr;
    }

    QAccessibleInterface* focusChild() const override {
        const QModelIndex current = view()->currentIndex();
        return view()->hasFocus() && current.isValid() ? child(current.row()) : nullptr;
    }

private:
    mutable QHash<int, QAccessible::Id> m_rows;
};

// Returning null lets Qt go on to its other factories, so unmarked views keep their usual
// interface. An interface returned here passes into QAccessible's care.
QAccessibleInterface* factory(const QString& key, QObject* object) {
    Q_UNUSED(key);
    auto* view = qobject_cast<QAbstractItemView*>(object);
    if (view && view->property(kExposedProperty).toBool() && dynamic_cast<RowButtons*>(view))
        return new RowListAccessible(view);
    return nullptr;
}

} // namespace

void RowButtons::expose(QAbstractItemView* view) {
    // A static initialiser runs once, so the factory is installed a single time however many views
    // are exposed.
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed);
    // Must come before the query below, which may call the factory at once; without the mark the
    // factory would decline the view.
    view->setProperty(kExposedProperty, true);
    // A name set while the view was built already made Qt's own table interface; that one goes.
    QAccessibleInterface* existing = QAccessible::queryAccessibleInterface(view);
    // Once the old interface is deleted, the next query finds none registered and reaches the
    // factory.
    if (existing && !dynamic_cast<RowListAccessible*>(existing))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(existing));
}
