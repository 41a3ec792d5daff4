// The client as a seller lives in it: every page inside the shell at 1280 × 720 with a product whose name is
// 67 characters long, the wheel over controls without focus, what assistive technology sees and can do, and
// Qt's own texts in Chinese. Against the in-process stand-in; screenshots go to the test output.
#include "app/DesktopIntegration.h"
#include "app/router/RouteTable.h"
#include "app/shell/AppShell.h"
#include "features/billing/StandInClient.h"
#include "shared/kit/StatePanelStack.h"
#include "shared/theme/AppTheme.h"
#include "shared/widgets/VornaluxSidebar.h"
#include "shared/widgets/WheelGuard.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSpontaneKeyEvent>
#include <QTest>
#include <QTranslator>
#include <QWheelEvent>

using namespace Qt::StringLiterals;

namespace {

// 67 characters, opening with a bracket, as marketplace listings often are.
const QString kLongName =
    u"【官方旗舰店】2025春季新款冷萃咖啡豆意式浓缩深度烘焙阿拉比卡500g家庭装送磨豆机礼盒限量版套装超值组合装办公室下午茶必备精选好物"_s;

QString writePhoto(const QString& path) {
    QImage image(320, 420, QImage::Format_RGB32);
    image.fill(QColor(0xF4, 0xF4, 0xF2));
    QPainter painter(&image);
    painter.setBrush(Qt::darkRed);
    painter.drawRoundedRect(QRectF(100, 60, 120, 300), 24, 24);
    painter.end();
    image.save(path, "PNG");
    return path;
}

// A signed-in client with two products (one with the long name and a photo) and the shell at a size.
struct Studio {
    standin::Client client;
    StudioProject longProduct;
    StudioProject shortProduct;
    std::unique_ptr<AppShell> shell;

    explicit Studio(QSize size = {1280, 720}) {
        auto studio = client.studio();
        CreateProjectInput input;
        input.name = kLongName;
        input.productName = kLongName;
        input.category = u"食品饮料"_s;
        longProduct = awaitTask(studio->createProject(input));
        awaitTask(studio->uploadOriginal(writePhoto(client.dir.filePath(u"front.png"_s)), longProduct.id));
        input.name = input.productName = u"山野冷萃咖啡"_s;
        shortProduct = awaitTask(studio->createProject(input));
        shell = std::make_unique<AppShell>(client.controller, client.navigator);
        shell->resize(size);
        shell->show();
    }

    // Builds the page of a location through its own factory, as the router does, and waits until nothing on
    // it is loading any more.
    QWidget* open(const QString& location) {
        const RouteEntry* route = findRoute(location.section(u'?', 0, 0));
        Q_ASSERT(route && route->factory);
        client.navigator.current = location;
        QWidget* page = route->factory(client.context(location), nullptr);
        shell->setPage(page);
        const auto settled = [page] {
            for (auto* panels : page->findChildren<StatePanelStack*>()) {
                if (panels->isVisibleTo(page) && panels->panel() == StatePanelStack::Panel::loading)
                    return false;
            }
            return true;
        };
        for (int i = 0; i < 200 && !settled(); ++i)
            QTest::qWait(25);
        for (int pass = 0; pass < 4; ++pass)
            QCoreApplication::processEvents();
        return page;
    }
};

QString describe(const QWidget* w) {
    return QString::fromLatin1(w->metaObject()->className()) + u" '"_s + w->objectName() + u'\'';
}

// Visible widgets that stick out past the right edge of what holds them: cut off, since nothing scrolls
// sideways there. Content of a scroll area may be wider only where its horizontal bar shows.
QStringList cutOff(const QWidget* root) {
    QStringList found;
    for (const QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(root) || w->isWindow() || w->width() <= 0)
            continue;
        const QWidget* parent = w->parentWidget();
        // A viewport's place is its scroll area's business (margins may reach under the frame).
        if (qobject_cast<const QAbstractScrollArea*>(parent) &&
            w->objectName() == u"qt_scrollarea_viewport"_s)
            continue;
        if (auto* area = parent ? qobject_cast<const QAbstractScrollArea*>(parent->parentWidget()) : nullptr;
            area && area->viewport() == parent) {
            if (!area->horizontalScrollBar()->isVisible() && w->width() > parent->width() + 1)
                found << describe(w) + u" %1 wide in a %2 wide view"_s.arg(w->width()).arg(parent->width());
            continue;
        }
        if (w->geometry().right() > parent->width() + 1)
            found << describe(w) + u" reaches %1 of %2"_s.arg(w->geometry().right()).arg(parent->width());
    }
    return found;
}

bool isControl(QAccessible::Role role) {
    switch (role) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::PageTab:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::SpinBox:
    case QAccessible::Slider:
    case QAccessible::Link:
        return true;
    default:
        return false;
    }
}

// Controls in the accessibility tree under an interface that a screen reader would read out without a name.
void unnamedControls(QAccessibleInterface* iface, QStringList& found, int depth = 0) {
    if (!iface || depth > 40 || iface->state().invisible)
        return;
    if (isControl(iface->role()) && iface->text(QAccessible::Name).trimmed().isEmpty()) {
        QObject* o = iface->object();
        found << (o ? QString::fromLatin1(o->metaObject()->className()) + u" '"_s + o->objectName() + u'\''
                    : u"role %1"_s.arg(int(iface->role())));
    }
    for (int i = 0; i < iface->childCount(); ++i)
        unnamedControls(iface->child(i), found, depth + 1);
}

QAccessibleInterface* accessible(QObject* object) {
    return QAccessible::queryAccessibleInterface(object);
}

// Turns the wheel over a widget by notches, as the window system would: only a wheel from the window system
// travels on to the parents when the widget leaves it.
void wheel(QWidget* target, int notches) {
    const QPointF local(target->width() / 2.0, target->height() / 2.0);
    QWheelEvent event(local, target->mapToGlobal(local), QPoint(), QPoint(0, -120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // sendEvent() would mark it as the application's own.
    QSpontaneKeyEvent::setSpontaneous(&event);
    qApp->notify(target, &event);
}

QScrollBar* pageScrollBarAround(QWidget* widget) {
    for (QWidget* w = widget->parentWidget(); w; w = w->parentWidget()) {
        if (auto* area = qobject_cast<QAbstractScrollArea*>(w);
            area && area->verticalScrollBar()->maximum() > 0)
            return area->verticalScrollBar();
    }
    return nullptr;
}

} // namespace

class DesktopTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        DesktopIntegration::apply(*qApp);
        AppTheme::light().apply(*qApp);
    }

    void qtTextsSpeakChinese() {
        QVERIFY(qApp->findChild<QTranslator*>(u"qtTranslations"_s));
        // The text fields' context menu and the dialogs' standard buttons.
        QCOMPARE(QCoreApplication::translate("QLineEdit", "&Copy").remove(u'&'), u"复制(C)"_s);
        QCOMPARE(QCoreApplication::translate("QLineEdit", "&Paste").remove(u'&'), u"粘贴(P)"_s);
        QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        QVERIFY2(box.button(QDialogButtonBox::Cancel)->text().contains(u"取消"_s),
                 qPrintable(box.button(QDialogButtonBox::Cancel)->text()));
    }

    void wheelOverUnfocusedDropDownScrollsThePage_data() {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("combo");
        QTest::addColumn<QString>("chosenFirst"); // a drop-down the seller fills in before, when any
        QTest::newRow("products form, sub-category")
            << u"/products"_s << u"secondaryCategory"_s << u"primaryCategory"_s;
        QTest::newRow("workbench, product") << u"/product-images"_s << u"productSelector"_s << QString();
    }

    void wheelOverUnfocusedDropDownScrollsThePage() {
        QFETCH(QString, location);
        QFETCH(QString, combo);
        QFETCH(QString, chosenFirst);
        Studio studio;
        QWidget* page = studio.open(location);
        if (auto* first = page->findChild<QComboBox*>(chosenFirst)) {
            first->setCurrentIndex(0);
            Q_EMIT first->activated(0);
        }
        auto* box = page->findChild<QComboBox*>(combo);
        QVERIFY(box);
        QTRY_VERIFY(box->count() >= 2);
        if (box->currentIndex() < 0)
            box->setCurrentIndex(0);
        const int before = box->currentIndex();
        QScrollBar* bar = pageScrollBarAround(box);
        QVERIFY2(bar, "the page does not scroll at 1280 x 720");

        bar->setValue(0);
        QVERIFY(!box->hasFocus());
        QCOMPARE(box->focusPolicy(), Qt::StrongFocus);

        wheel(box, 1);
        QCOMPARE(box->currentIndex(), before);
        QVERIFY(bar->value() > 0);

        // Once the seller picks it, the wheel is the control's again.
        box->setFocus();
        QTRY_VERIFY(box->hasFocus());
        const int scrolled = bar->value();
        wheel(box, before + 1 < box->count() ? 1 : -1);
        QVERIFY(box->currentIndex() != before);
        QCOMPARE(bar->value(), scrolled);
    }

    // Every page in the shell at 1280 × 720 with the long product name: nothing wider than the window, no
    // control without a name, and a screenshot to look at.
    void everyPageFitsAndNamesItsControls_data() {
        QTest::addColumn<QString>("location");
        for (const QString& path : {u"/dashboard"_s, u"/products"_s, u"/product-images"_s, u"/product-copy"_s,
                                    u"/batch-generation"_s, u"/poster-editor"_s, u"/materials"_s, u"/jobs"_s,
                                    u"/billing"_s, u"/settings"_s})
            QTest::newRow(qPrintable(path)) << path;
    }

    void everyPageFitsAndNamesItsControls() {
        QFETCH(QString, location);
        Studio studio;
        QWidget* page = studio.open(location);
        AppShell& shell = *studio.shell;
        standin::shot(shell, u"desktop"_s, u"page"_s + location.mid(1) + u"-1280x720"_s);

        QCOMPARE(shell.size(), QSize(1280, 720));
        QVERIFY2(shell.minimumSizeHint().width() <= 1280,
                 qPrintable(u"the shell needs %1 px"_s.arg(shell.minimumSizeHint().width())));
        QVERIFY(page->geometry().right() < page->parentWidget()->width() + 1);
        const QStringList cut = cutOff(&shell);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(u"; "_s)));

        QStringList unnamed;
        unnamedControls(accessible(&shell), unnamed);
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(u"; "_s)));
    }

    void sidebarItemsArePageTabsThatNavigate() {
        Studio studio;
        studio.open(u"/dashboard"_s);
        VornaluxSidebar* sidebar = studio.shell->sidebar();
        QAbstractButton* products = sidebar->buttonFor(u"/products"_s);
        QAccessibleInterface* item = accessible(products);
        QCOMPARE(item->role(), QAccessible::PageTab);
        QCOMPARE(item->text(QAccessible::Name), u"商品中心"_s);
        QVERIFY(!item->state().selected);
        QVERIFY(accessible(sidebar->buttonFor(u"/dashboard"_s))->state().selected);
        QAccessibleActionInterface* actions = item->actionInterface();
        QVERIFY(actions);
        QCOMPARE(actions->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
        actions->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(studio.client.navigator.visited.last(), u"/products"_s);

        // From the keyboard: Tab reaches the item, Enter goes to its page.
        QAbstractButton* billing = sidebar->buttonFor(u"/billing"_s);
        billing->setFocus();
        QTest::keyClick(billing, Qt::Key_Return);
        QCOMPARE(studio.client.navigator.visited.last(), u"/billing"_s);
    }

    void choiceChipsAreRadioButtonsThatSelect() {
        Studio studio;
        QWidget* page = studio.open(u"/product-images?productId="_s + studio.longProduct.id);
        const QList<QPushButton*> chips =
            page->findChildren<QPushButton*>(QRegularExpression(u"^platform_"_s));
        QVERIFY(chips.size() >= 2);
        QPushButton* other = nullptr;
        for (QPushButton* chip : chips) {
            QAccessibleInterface* iface = accessible(chip);
            QCOMPARE(iface->role(), QAccessible::RadioButton);
            QVERIFY(!iface->text(QAccessible::Name).isEmpty());
            if (!chip->isChecked() && !other)
                other = chip;
        }
        QVERIFY(other);
        QAccessibleInterface* iface = accessible(other);
        iface->actionInterface()->doAction(iface->actionInterface()->actionNames().first());
        // Selected as a click selects: the page's state follows, so exactly one chip is chosen.
        QTRY_VERIFY(other->isChecked());
        QVERIFY(iface->state().checked);
        int chosen = 0;
        for (QPushButton* chip : chips)
            chosen += chip->isChecked() ? 1 : 0;
        QCOMPARE(chosen, 1);
    }

    void openMenusArePartOfTheTree() {
        Studio studio;
        QWidget* page = studio.open(u"/product-images?productId="_s + studio.longProduct.id);

        QAbstractButton* account = studio.shell->accountButton();
        QAccessibleInterface* button = accessible(account);
        QCOMPARE(button->role(), QAccessible::ButtonMenu);
        QCOMPARE(button->childCount(), 0);
        account->click();
        QMenu* menu = nullptr;
        QTRY_VERIFY((menu = account->findChild<QMenu*>(u"accountMenu"_s)) && menu->isVisible());
        QCOMPARE(button->childCount(), 1);
        QAccessibleInterface* menuIface = button->child(0);
        QCOMPARE(menuIface->role(), QAccessible::PopupMenu);
        QStringList entries;
        for (int i = 0; i < menuIface->childCount(); ++i)
            entries << menuIface->child(i)->text(QAccessible::Name);
        QVERIFY2(entries.contains(u"退出登录"_s), qPrintable(entries.join(u'|')));
        menu->close();

        // The photo tile's "⋯" menu on the workbench.
        QAbstractButton* photoMenu = nullptr;
        QTRY_VERIFY((photoMenu = page->findChild<QAbstractButton*>(u"referenceMenu"_s)));
        QAccessibleInterface* photo = accessible(photoMenu);
        QCOMPARE(photo->role(), QAccessible::ButtonMenu);
        QVERIFY(!photo->text(QAccessible::Name).isEmpty());
        QTimer::singleShot(0, [photo] {
            QTRY_COMPARE(photo->childCount(), 1);
            QAccessibleInterface* list = photo->child(0);
            QStringList names;
            for (int i = 0; i < list->childCount(); ++i)
                names << list->child(i)->text(QAccessible::Name);
            QVERIFY(names.contains(u"删除原图"_s));
            static_cast<QMenu*>(list->object())->close();
        });
        photo->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
        QCOMPARE(photo->childCount(), 0);
    }
};

QTEST_MAIN(DesktopTest)
#include "DesktopTest.moc"
