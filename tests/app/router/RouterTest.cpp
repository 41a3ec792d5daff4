/*
 * Drives the real router, view and shell against a local test server to check which screen each
 * session state leads to. App wraps a Harness with a RouterView and a probe page that records the
 * product id it was given. Most tests sign in through the session controller, navigate with go()
 * and then look at the location and the page on show. The guard itself is also tested alone, as a
 * plain function of its inputs. Sign-in and sign-out finish asynchronously, so their results are
 * polled, while go() is checked right after the call.
 */
#include "app/router/AppRouter.h"
#include "app/router/RouterView.h"
#include "app/shell/AppShell.h"
#include "features/auth/SessionHarness.h"
#include "features/auth/presentation/pages/LaunchPage.h"
#include "shared/theme/AppTheme.h"
#include "shared/widgets/VornaluxSidebar.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

using namespace harness;
using namespace Qt::StringLiterals;

namespace {

// The object name of the sign-in screen's panel on show.
QString launchPanelOf(RouterView& view) {
    // The caller must make sure that the sign-in page exists, because neither the page nor the
    // stack is checked for null.
    return view.launchPage()->findChild<QStackedWidget*>(u"panelStack"_s)->currentWidget()->objectName();
}

struct App {
    // Held by reference: the Harness must outlive App, and restartReturnsToLastLocation builds two
    // App objects on one Harness in turn.
    Harness& h;
    std::unique_ptr<RouterView> view;
    // One entry per build of the probe page, with nullopt when the location had no productId.
    QList<std::optional<QString>> productIds;

    // The page factory captures this, so an App must stay where it was constructed for as long as
    // its view can build pages.
    explicit App(Harness& harness)
        : h(harness) {
        view = std::make_unique<RouterView>(*h.container);
        // A workspace page that records what the router handed it.
        view->pages().add(u"/product-images"_s, [this](const PageContext& context, QWidget* parent) {
            productIds.append(context.productId);
            auto* page = new QLabel(u"product images"_s, parent);
            page->setObjectName(u"productImagesProbe"_s);
            return page;
        });
        view->resize(1480, 940);
        view->show();
    }
    AppRouter& router() const { return view->router(); }
    QString location() const { return router().location(); }
    std::shared_ptr<AppSessionController> controller() const { return router().controller(); }
    void signIn() {
        // Start-up has to reach accountRequired before a code can be requested. A failed check
        // here leaves only signIn(), and the calling test carries on to its own checks.
        QTRY_COMPARE(controller()->state(), SessionState::accountRequired);
        awaitTask(controller()->sendPhoneCode(u"13800138000"_s));
        awaitTask(controller()->verifyPhoneCode(u"13800138000"_s, u"123456"_s));
    }
    // Writes a picture for people to look at. The check covers saving the file, not what the
    // picture shows.
    void snap(const QString& name) { QVERIFY(view->grab().save(screenshotPath(name))); }
};

} // namespace

class RouterTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { AppTheme::light().apply(*qApp); }

    void guard_data() {
        QTest::addColumn<bool>("showLaunch");
        QTest::addColumn<bool>("signedInWithDevice");
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("redirect"); // empty: stays

        QTest::newRow("starting, workspace") << true << false << u"/dashboard"_s << u"/launch"_s;
        QTest::newRow("starting, launch") << true << false << u"/launch"_s << QString();
        QTest::newRow("account required, query kept out")
            << true << false << u"/product-images?productId=p-1"_s << u"/launch"_s;
        // Both flags are set: showLaunch wins over a valid device session.
        QTest::newRow("service down while signed in") << true << true << u"/jobs"_s << u"/launch"_s;
        // Leaving the sign-in screen leads to the remembered location, with its query kept.
        QTest::newRow("signed in, launch")
            << false << true << u"/launch"_s << u"/product-copy?productId=p-7"_s;
        QTest::newRow("signed in, workspace") << false << true << u"/billing"_s << QString();
        // The guard does not judge whether a path exists; an unknown one passes through and ends
        // on the not-found page.
        QTest::newRow("signed in, unknown path") << false << true << u"/old-page"_s << QString();
    }

    void guard() {
        QFETCH(bool, showLaunch);
        QFETCH(bool, signedInWithDevice);
        QFETCH(QString, location);
        QFETCH(QString, redirect);
        // The remembered location is the same in every row, but it shows up only in the row that
        // leaves the sign-in screen while signed in.
        const AppRouter::GuardInput input{showLaunch, signedInWithDevice, u"/product-copy?productId=p-7"_s};
        // No redirect is folded into an empty string, which is how the table writes "stays".
        QCOMPARE(AppRouter::guardRedirect(input, location).value_or(QString()), redirect);
    }

    // A fresh install opens the sign-in screen, lands on the dashboard after signing in, follows
    // navigation inside the shell and returns to the sign-in screen on sign-out.
    void signInNavigateSignOut() {
        Harness h;
        App app(h);
        QCOMPARE(app.location(), u"/launch"_s);
        QVERIFY(app.view->launchPage());
        QCOMPARE(app.view->currentPage(), app.view->launchPage());

        // Workspace locations wait behind the sign-in screen until there is a device session.
        app.router().go(u"/jobs"_s);
        QCOMPARE(app.location(), u"/launch"_s);

        app.signIn();
        QTRY_COMPARE(app.location(), u"/dashboard"_s);
        QVERIFY(app.view->isShowingShell());
        QTRY_VERIFY(!app.view->launchPage()); // disposed with its ticker
        QCOMPARE(app.view->shell()->title(), u"工作台"_s);
        app.snap(u"shell-dashboard"_s);

        // An alias: /projects is replaced by /products in the location itself, not merely shown
        // with the same page.
        app.router().go(u"/projects"_s);
        QCOMPARE(app.location(), u"/products"_s);
        QCOMPARE(app.view->shell()->title(), u"商品中心"_s);

        app.router().go(u"/product-images?productId=p-9"_s);
        QCOMPARE(app.productIds, (QList<std::optional<QString>>{u"p-9"_s}));
        QCOMPARE(app.view->currentPage()->objectName(), u"productImagesProbe"_s);
        // The last route is stored with its query, which is what lets a restart reopen the same
        // product.
        QCOMPARE(h.preferences->getLastRoute().value_or(QString()), u"/product-images?productId=p-9"_s);
        // The same path without the query hands the page factory a missing id instead of keeping
        // p-9.
        app.router().go(u"/product-images"_s);
        QCOMPARE(app.productIds.last(), std::nullopt);

        // Signed in, the sign-in screen is never shown: back to where the user was.
        app.router().go(u"/launch"_s);
        // The location without p-9 is expected, since the previous go() replaced the remembered
        // one.
        QCOMPARE(app.location(), u"/product-images"_s);

        // The server drops the logout call unanswered, so the checks below require sign-out to
        // complete locally even then.
        h.server.on("POST", "/api/account/auth/logout", [](const auto&) {
            Response dropped;
            dropped.dropConnection = true;
            return dropped;
        });
        // Created without a parent, so the unique_ptr is the owner.
        std::unique_ptr<QMenu> menu(app.view->shell()->createAccountMenu(nullptr));
        for (QAction* action : menu->actions()) {
            // The entry is found by its visible label. If the label changes, nothing is triggered
            // and the wait for /launch below times out.
            if (action->text() == u"退出登录"_s)
                action->trigger();
        }
        QTRY_COMPARE(app.location(), u"/launch"_s);
        QCOMPARE(app.view->currentPage(), app.view->launchPage());
        QTRY_COMPARE(launchPanelOf(*app.view), u"formPanel"_s);
        QCOMPARE(h.leakedSecret(), QString());
    }

    // A restart with a valid stored account session lands on the last visited location, query included.
    void restartReturnsToLastLocation() {
        Harness h;
        {
            // The inner scope destroys the first view and router before the harness restarts
            // beneath them.
            App app(h);
            app.signIn();
            QTRY_COMPARE(app.location(), u"/dashboard"_s);
            app.router().go(u"/product-images?productId=p-42"_s);
        }
        h.restart();
        App again(h);
        // Even with a stored session the new run begins on the sign-in screen and moves on once
        // the session has been restored.
        QCOMPARE(again.location(), u"/launch"_s);
        QTRY_COMPARE(again.location(), u"/product-images?productId=p-42"_s);
        QCOMPARE(again.productIds.last(), std::optional<QString>(u"p-42"_s));
        QCOMPARE(again.view->shell()->sidebar()->highlightedRoute(), u"/product-images"_s);
    }

    void unknownLocationOffersTheWayBack() {
        Harness h;
        App app(h);
        app.signIn();
        QTRY_COMPARE(app.location(), u"/dashboard"_s);
        app.router().go(u"/old-page?x=1"_s);
        // The unknown address stays in the location, query included, while the not-found page is
        // shown.
        QCOMPARE(app.location(), u"/old-page?x=1"_s);
        QCOMPARE(app.view->currentPage()->objectName(), u"notFoundPage"_s);
        app.snap(u"not-found"_s);
        auto* back = app.view->currentPage()->findChild<QPushButton*>(u"backToDashboard"_s);
        QVERIFY(back);
        QTest::mouseClick(back, Qt::LeftButton);
        QCOMPARE(app.location(), u"/dashboard"_s);
        QVERIFY(app.view->isShowingShell());
    }

    // A remembered location that sends the guard round in circles ends on a page with a way out rather
    // than a sign-in screen that never leaves.
    void redirectLoopIsCut() {
        Harness h;
        // Once signed in, the guard sends /launch to the remembered location, which is /launch
        // again, so the redirect can never settle by itself.
        h.preferences->setLastRoute(u"/launch"_s);
        App app(h);
        app.signIn();
        QTRY_VERIFY(app.router().redirectLimitExceeded());
        QCOMPARE(app.view->currentPage()->objectName(), u"notFoundPage"_s);
        QTest::mouseClick(app.view->currentPage()->findChild<QPushButton*>(u"backToDashboard"_s),
                          Qt::LeftButton);
        // The button must work after the limit was hit, so the exceeded state may not block later
        // navigation.
        QCOMPARE(app.location(), u"/dashboard"_s);
    }

    // The service going away while the workspace is open shows the sign-in screen's error panel.
    void serviceLossShowsTheErrorPanel() {
        Harness h;
        App app(h);
        app.signIn();
        QTRY_COMPARE(app.location(), u"/dashboard"_s);
        // Replaces the health answer only after sign-in has succeeded, so the failure meets an
        // open workspace.
        h.server.on("GET", "/api/health", [](const auto&) {
            return TestHttpServer::failure(502, u"GATEWAY"_s, u"网关暂不可用"_s);
        });
        awaitTask(app.controller()->retryInitialization());
        QCOMPARE(app.location(), u"/launch"_s);
        QCOMPARE(launchPanelOf(*app.view), u"serviceErrorPanel"_s);
    }
};

QTEST_MAIN(RouterTest)
#include "RouterTest.moc"
