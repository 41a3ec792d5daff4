/*
 * Puts the application shell on screen and reads back its labels, geometry, requests and stored
 * state. ShownShell joins the parts: a harness with a scripted HTTP server, a session controller
 * made from it, a navigator that records where it is sent, and the shell built over the latter
 * two. A test opens the shell at a location, changes what the server answers or triggers a
 * control, then checks that badges, navigator and controller follow. Route lookup and the message
 * bar are tested without a shell.
 */
#include "app/router/RouteTable.h"
#include "app/shell/AppShell.h"
#include "core/network/ServiceReachability.h"
#include "features/auth/SessionHarness.h"
#include "shared/navigation/Navigator.h"
#include "shared/theme/AppTheme.h"
#include "shared/widgets/MessageBar.h"
#include "shared/widgets/StatusBadge.h"
#include "shared/widgets/VornaluxSidebar.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWidgetAction>

#include <atomic>

using namespace harness;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

// Navigation without a router: go() records the location and announces it, and no page is swapped.
// Assigning current directly emits no signal, so that is only fit for setting the start location
// before a shell exists.
class FixedNavigator : public Navigator {
public:
    QString current;
    QStringList visited;
    QString location() const override { return current; }
    void go(const QString& location) override {
        visited.append(location);
        // Updated before the signal, so a slot that asks location() gets the new place and not the
        // one being left.
        current = location;
        Q_EMIT locationChanged(location);
    }
};

// Flattens a menu into strings that one comparison can check. A widget action becomes its label
// texts joined by a bar, so a disabled one holding "138****8000" and "120 点可用" reads
// "138****8000|120 点可用 (disabled)". Only widget actions get the disabled mark, and each needs a
// default widget.
QStringList menuTexts(QMenu& menu) {
    QStringList texts;
    for (QAction* action : menu.actions()) {
        if (action->isSeparator())
            texts.append(u"--"_s);
        else if (auto* info = qobject_cast<QWidgetAction*>(action)) {
            const auto labels = info->defaultWidget()->findChildren<QLabel*>();
            QStringList lines;
            for (auto* label : labels)
                lines.append(label->text());
            texts.append(lines.join(u'|') + (action->isEnabled() ? u""_s : u" (disabled)"_s));
        } else
            texts.append(action->text());
    }
    return texts;
}

// A shell on screen at a location, over a session controller against the scripted service.
struct ShownShell {
    // Declaration order matters: the controller is made from the harness, and destruction runs
    // backwards, so the shell goes first, while the navigator and controller it was given still
    // exist.
    Harness h;
    std::shared_ptr<AppSessionController> controller = h.makeController();
    FixedNavigator navigator;
    std::unique_ptr<AppShell> shell;

    // Designated initialisers must follow this field order. The default page is created only when
    // the caller names none; the pointer is then handed to the shell by setPage and not deleted
    // here.
    struct Options {
        bool signedIn = true;
        QSize size{1480, 940};
        QWidget* page = new QWidget;
        std::chrono::milliseconds healthProbe{0}; // > 0: follow the service's reach, probing this often
    };

    // Sign-in and location come before the shell is built, so the shell has to pick up state that
    // already exists instead of waiting for a change signal. The reachability watch starts even
    // earlier, so it is in place when sign-in sends its requests.
    ShownShell(const QString& location, Options options) {
        if (options.healthProbe.count() > 0)
            controller->watchReachability(h.container->read(serviceReachabilityProvider),
                                          options.healthProbe);
        if (options.signedIn)
            h.signIn(*controller);
        navigator.current = location;
        shell = std::make_unique<AppShell>(controller, navigator);
        shell->resize(options.size);
        shell->show();
        shell->setPage(options.page);
    }
};

} // namespace

class ShellTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Applied once before any widget exists, so the widths measured and the screenshots belong to
    // the themed client.
    void initTestCase() { AppTheme::light().apply(*qApp); }

    void forRoute_data() {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("label");
        QTest::newRow("query ignored") << u"/product-images?productId=p-1"_s << u"算法生成商品图"_s;
        QTest::newRow("billing") << u"/billing"_s << u"服务额度"_s;
        QTest::newRow("unknown falls back to the first") << u"/nowhere"_s << u"工作台"_s;
        // "/product" begins both "/product-images" and "/product-copy", so a lookup by leading
        // characters could pick one of those. It has to fall back to the first item instead.
        QTest::newRow("prefix is not a match") << u"/product"_s << u"工作台"_s;
    }

    void forRoute() {
        QFETCH(QString, location);
        QFETCH(QString, label);
        QCOMPARE(VornaluxSidebar(sidebarItems()).forRoute(location).label, label);
    }

    void headerFollowsSessionAndLocation_data() {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("highlight");
        QTest::addColumn<QStringList>("badges");  // service, balance, engine
        QTest::addColumn<QStringList>("account"); // phone, device

        QTest::newRow("signed in, product images with id")
            << true << u"/product-images?productId=p-3"_s << u"算法生成商品图"_s << u"/product-images"_s
            << QStringList{u"服务正常"_s, u"120 点"_s, u"Quenvo 流程引擎"_s}
            << QStringList{u"138****8000"_s, u"studio-mac"_s};
        // Without a session the header still shows text everywhere: a zero balance and general
        // names for engine, account and device, not empty labels.
        QTest::newRow("no session yet") << false << u"/settings"_s << u"设置"_s << u"/settings"_s
                                        << QStringList{u"服务异常"_s, u"0 点"_s, u"Vornalux 自研算法引擎"_s}
                                        << QStringList{u"Quenvo 账户"_s, u"当前设备"_s};
        // An unknown path borrows the first item's title but highlights nothing, so title and
        // highlight need separate columns.
        QTest::newRow("unknown path") << true << u"/old-page"_s << u"工作台"_s << QString()
                                      << QStringList{u"服务正常"_s, u"120 点"_s, u"Quenvo 流程引擎"_s}
                                      << QStringList{u"138****8000"_s, u"studio-mac"_s};
    }

    void headerFollowsSessionAndLocation() {
        QFETCH(bool, signedIn);
        QFETCH(QString, location);
        QFETCH(QString, title);
        QFETCH(QString, highlight);
        QFETCH(QStringList, badges);
        QFETCH(QStringList, account);

        ShownShell shown(location, {.signedIn = signedIn, .page = new QLabel(u"page"_s)});
        auto& h = shown.h;
        auto& shell = *shown.shell;

        QCOMPARE(shell.title(), title);
        QCOMPARE(shell.sidebar()->highlightedRoute(), highlight);
        QCOMPARE((QStringList{shell.serviceBadge()->label(), shell.balanceBadge()->label(),
                              shell.engineBadge()->label()}),
                 badges);
        QCOMPARE((QStringList{shell.accountPhoneText(), shell.accountDeviceText()}), account);
        // The route is stored as given, with its query, and also when it is unknown or nobody is
        // signed in. A route that was not stored reads as an empty string and fails the
        // comparison.
        QCOMPARE(h.preferences->getLastRoute().value_or(QString()), location);
        // At the default window size no badge may be cut. The narrower windows tested below do
        // allow it, provided the tooltip carries the whole text.
        for (auto* badge : {shell.serviceBadge(), shell.balanceBadge(), shell.engineBadge()})
            QVERIFY2(badge->width() >= badge->sizeHint().width(), qPrintable(badge->label()));
        if (signedIn && highlight == u"/product-images"_s)
            QVERIFY(shell.grab().save(screenshotPath(u"shell-product-images"_s)));
    }

    // At every window size the client allows, the header's right side shows whole: no sideways scrolling,
    // no cut account button, even with the longest page title.
    void headerFitsAtTheWindowSizesAllowed_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        // 1920 x 1080 at 150 % leaves 1280 x 720 logical pixels, less than the usual 1360 x 860
        // minimum, which makes this the tightest header of the three.
        QTest::newRow("1080p at 150 %, 1280 x 720") << 1280 << 720;
        QTest::newRow("minimum 1360 x 860") << 1360 << 860;
        QTest::newRow("default 1480 x 940") << 1480 << 940;
    }

    void headerFitsAtTheWindowSizesAllowed() {
        QFETCH(int, width);
        QFETCH(int, height);
        ShownShell shown(u"/product-copy"_s, {.size = QSize(width, height), .page = new QLabel(u"page"_s)});
        auto& shell = *shown.shell;
        // Layout work arrives as posted events, and handling one resize can cause another. A few
        // rounds let the geometry settle before it is measured.
        for (int pass = 0; pass < 4; ++pass)
            QCoreApplication::processEvents();
        auto* account = shell.accountButton();
        const QRect inShell(account->mapTo(&shell, QPoint(0, 0)), account->size());
        // QRect::right() is the last column inside the rectangle, so at width 1280 the button may
        // reach column 1279 and still be whole.
        QVERIFY2(inShell.right() < shell.width(), "the account button is cut");
        QVERIFY(account->width() >= account->sizeHint().width());
        // Whole inside what the header shows of its right side, not clipped by it.
        QCOMPARE(account->visibleRegion().boundingRect(), account->rect());
        // A badge cut short keeps its whole text for the tooltip and for screen readers.
        for (auto* badge : shell.findChildren<StatusBadge*>()) {
            QCOMPARE(badge->accessibleName(), badge->label());
            if (badge->width() < badge->naturalWidth())
                QCOMPARE(badge->toolTip(), badge->label());
        }
        for (auto* scroller : shell.findChildren<QScrollArea*>())
            QVERIFY2(!scroller->horizontalScrollBar()->isVisible(), "the header scrolls sideways");
        QVERIFY(shell.grab().save(screenshotPath(u"shell-%1x%2"_s.arg(width).arg(height))));
    }

    // Through an outage the badge says so, the user stays where they are, "health" is probed until it
    // answers, and then the badge turns back by itself.
    void serviceBadgeFollowsAnOutage() {
        ShownShell shown(u"/dashboard"_s, {.healthProbe = 50ms});
        auto& h = shown.h;
        auto& controller = shown.controller;
        auto& shell = *shown.shell;
        QCOMPARE(shell.serviceBadge()->label(), u"服务正常"_s);

        // Both handlers hold a share of the flag because the server, declared earlier with the
        // shell, outlives this function's later locals. Being atomic, it can be read from
        // whichever thread answers requests.
        auto down = std::make_shared<std::atomic<bool>>(true);
        const auto dropWhileDown = [down](const TestHttpServer::Request&) {
            Response answer = TestHttpServer::envelope(QJsonObject{{u"status"_s, u"ok"_s}});
            // Read on every request, so flipping the flag ends the outage without registering the
            // handlers again.
            answer.dropConnection = down->load();
            return answer;
        };
        h.server.on("GET", "/api/license/quota", dropWhileDown);
        h.server.on("GET", "/api/health", dropWhileDown);
        const int healthBefore = h.requestCount(u"/api/health"_s);
        // The refresh is expected to fail. Whether that surfaces as an exception does not matter
        // here, only what badge and controller show afterwards.
        try {
            awaitTask(controller->refreshQuotaState());
        } catch (...) {
        }
        QCOMPARE(shell.serviceBadge()->label(), u"服务异常"_s);
        QVERIFY(!controller->shouldShowLaunchScreen());
        // Two more requests than before the outage prove that probing repeats; one alone could be
        // a single check after the failure.
        QTRY_VERIFY(h.requestCount(u"/api/health"_s) >= healthBefore + 2);

        down->store(false);
        // Nothing refreshes the quota here, so only a successful probe can turn the badge back.
        QTRY_COMPARE(shell.serviceBadge()->label(), u"服务正常"_s);
        const int probes = h.requestCount(u"/api/health"_s);
        // Four probe intervals of 50 ms. An unchanged count after that shows that probing stopped
        // once the service answered.
        QTest::qWait(200);
        QCOMPARE(h.requestCount(u"/api/health"_s), probes);
    }

    void pageAreaIsCentredAndBounded() {
        auto* page = new QWidget;
        ShownShell shown(u"/jobs"_s, {.signedIn = false, .size = QSize(2400, 1000), .page = page});
        auto& shell = *shown.shell;
        QTRY_VERIFY(page->width() > 0);
        QCOMPARE(page->width(), AppShell::kPageMaxWidth);
        const QRect inShell(page->mapTo(&shell, QPoint(0, 0)), page->size());
        const int mainLeft = VornaluxSidebar::kWidth;
        // Compares the free space left of the page, counted from the sidebar's edge, with the
        // space right of it. The extra 1 makes up for right() being inclusive, and one pixel of
        // difference is allowed because an odd remainder such as 101 splits into 50 and 51.
        QVERIFY(qAbs((inShell.left() - mainLeft) - (shell.width() - inShell.right() - 1)) <= 1);
    }

    void sidebarAndMenuNavigate() {
        ShownShell shown(u"/dashboard"_s, {});
        auto& h = shown.h;
        auto& controller = shown.controller;
        auto& navigator = shown.navigator;
        auto& shell = *shown.shell;

        QTest::mouseClick(shell.sidebar()->buttonFor(u"/materials"_s), Qt::LeftButton);
        QCOMPARE(navigator.visited, QStringList{u"/materials"_s});

        // Created without a parent, so the test owns the menu and deletes it. It is never opened;
        // its actions are triggered directly.
        std::unique_ptr<QMenu> menu(shell.createAccountMenu(nullptr));
        // This also guards the positions used below: the account row is 0, a separator 1, settings
        // 2, billing 3, and signing out comes last.
        QCOMPARE(menuTexts(*menu), (QStringList{u"138****8000|120 点可用 (disabled)"_s, u"--"_s, u"设置"_s,
                                                u"服务额度"_s, u"--"_s, u"退出登录"_s}));
        menu->actions().at(2)->trigger();
        menu->actions().at(3)->trigger();
        QCOMPARE(navigator.visited, (QStringList{u"/materials"_s, u"/settings"_s, u"/billing"_s}));

        // Zero points still read as a number.
        h.server.on("GET", "/api/license/quota", [](const auto&) {
            // The entry gives a total of 300 and no other figure. The badge must not take that
            // total for the available balance.
            return TestHttpServer::envelope(
                QJsonArray{QJsonObject{{u"quota_type"_s, u"Q_COIN"_s}, {u"total"_s, 300}}});
        });
        awaitTask(controller->refreshQuotaState());
        QCOMPARE(shell.balanceBadge()->label(), u"0 点"_s);
        // A new menu is built after the refresh, and its first row must carry the new balance.
        // Only the start is compared, as menuTexts adds the disabled mark.
        std::unique_ptr<QMenu> after(shell.createAccountMenu(nullptr));
        QVERIFY(menuTexts(*after).first().startsWith(u"138****8000|0 点可用"_s));

        // Signing out works even when the service does not answer.
        h.server.on("POST", "/api/account/auth/logout", [](const auto&) {
            Response dropped;
            dropped.dropConnection = true;
            return dropped;
        });
        after->actions().last()->trigger();
        QTRY_COMPARE(controller->state(), SessionState::accountRequired);
        // The state alone is not enough: a session left in storage would still be there for the
        // next start to read.
        QVERIFY(!awaitTask(h.storage->readAccountSession()));
    }

    // Newest replaces oldest; the bar leaves by itself.
    void messageBar() {
        QWidget window;
        window.resize(1200, 800);
        auto* child = new QWidget(&window);
        window.show();
        // Shown through a child but looked up through the window further down: both must lead to
        // the same bar, which is compared by pointer.
        MessageBar::showMessage(child, u"第一条"_s);
        MessageBar* bar = MessageBar::of(child);
        QVERIFY(bar);
        QCOMPARE(bar->duration(), std::chrono::milliseconds(4000));
        MessageBar::showMessage(&window, u"服务额度不足，请先充值"_s);
        QCOMPARE(MessageBar::of(&window), bar);
        // Counts hidden bars too, so a second one stacked behind the first would be noticed.
        QCOMPARE(window.findChildren<MessageBar*>().size(), 1);
        QCOMPARE(bar->text(), u"服务额度不足，请先充值"_s);
        QVERIFY(bar->isVisible());
        // In a window 800 high the bar's lower edge must lie below 720.
        QVERIFY(bar->geometry().bottom() > window.height() - 80);
        QVERIFY(window.grab().save(screenshotPath(u"message-bar"_s)));
        // Set before the next message so that its showing uses 30 ms instead of 4 s. The bar must
        // hide and not be deleted, because the pointer is still read in the wait that follows.
        bar->setDuration(std::chrono::milliseconds(30));
        MessageBar::showMessage(&window, u"已保存"_s);
        QTRY_VERIFY(!bar->isVisible());
    }
};

// Widgets need a QApplication, which this main creates. The moc file is included because the
// Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(ShellTest)
#include "ShellTest.moc"
