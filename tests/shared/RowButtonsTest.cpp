// Painted row buttons as assistive technology sees them, while rows come, go and move: what the list hands
// out for a row always stands at that row, and an interface of a row that went says so.
#include "shared/kit/RowButtons.h"

#include <QAccessible>
#include <QListView>
#include <QStringListModel>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Every row draws one button, named after the row, 24 px square at its right end.
class OneButtonRows : public QListView, public RowButtons {
public:
    QStringList pressed;

    OneButtonRows() {
        setAccessibleName(u"rows"_s); // makes Qt's own interface before expose() replaces it
        RowButtons::expose(this);
    }

    QList<Button> rowButtons(const QModelIndex& index) const override {
        const QRect row = visualRect(index);
        return {{u"remove "_s + index.data().toString(), QRect(row.right() - 24, row.top(), 24, row.height()),
                 index.data().toString() != u"locked"_s}};
    }
    void pressRowButton(const QModelIndex& index, int) override { pressed.append(index.data().toString()); }
};

} // namespace

class RowButtonsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rowsFollowTheModel() {
        QStringListModel model({u"a"_s, u"b"_s, u"locked"_s});
        OneButtonRows view;
        view.setModel(&model);
        view.resize(300, 200);
        view.show();
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&view);
        QCOMPARE(list->role(), QAccessible::List);
        QCOMPARE(list->text(QAccessible::Name), u"rows"_s);
        QCOMPARE(list->childCount(), 3);
        QCOMPARE(list->child(1)->text(QAccessible::Name), u"b"_s);
        QCOMPARE(list->child(1)->child(0)->text(QAccessible::Name), u"remove b"_s);

        // A row inserted above: each position names its own row, and a press reaches the row it names.
        model.insertRows(0, 1);
        model.setData(model.index(0), u"new"_s);
        QCOMPARE(list->childCount(), 4);
        QStringList names;
        for (int i = 0; i < list->childCount(); ++i) {
            QAccessibleInterface* row = list->child(i);
            QCOMPARE(list->indexOfChild(row), i);
            QCOMPARE(row->child(0)->parent(), row);
            names << row->text(QAccessible::Name);
        }
        QCOMPARE(names, (QStringList{u"new"_s, u"a"_s, u"b"_s, u"locked"_s}));
        list->child(2)->child(0)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        list->child(3)->child(0)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(view.pressed, QStringList{u"b"_s});

        // Hit testing finds the button under a point, the row elsewhere on it.
        QAccessibleInterface* row = list->child(1);
        const QPoint onButton = row->child(0)->rect().center();
        QCOMPARE(list->childAt(onButton.x(), onButton.y()), row);
        QCOMPARE(row->childAt(onButton.x(), onButton.y()), row->child(0));
        QCOMPARE(row->childAt(row->rect().left() + 2, row->rect().center().y()), nullptr);

        // A row removed: the interface handed out for it is no longer valid, and nothing stands past the end.
        QAccessibleInterface* last = list->child(3);
        QAccessibleInterface* lastButton = last->child(0);
        model.removeRows(3, 1);
        QVERIFY(!last->isValid());
        QVERIFY(!lastButton->isValid());
        QCOMPARE(list->childCount(), 3);
        QCOMPARE(list->child(3), nullptr);
    }
};

QTEST_MAIN(RowButtonsTest)
#include "RowButtonsTest.moc"
