// The dashboard and the products page against the stand-in service over real HTTP: a new account, one
// product created with selling points and extra information, and a paid selling-point suggestion.
#include "features/dashboard/application/DashboardPageState.h"
#include "features/dashboard/data/DashboardRepository.h"
#include "features/dashboard/presentation/pages/DashboardPage.h"
#include "features/projects/application/ProjectsPageState.h"
#include "features/projects/presentation/models/ProductListModel.h"
#include "features/projects/presentation/pages/ProjectsPage.h"
#include "features/projects/presentation/widgets/ProductListView.h"
#include "features/studio/data/StudioRepository.h"
#include "service/ServiceHarness.h"
#include "shared/kit/StatePanelStack.h"
#include "shared/theme/AppTheme.h"
#include "support/SignedInClient.h"

#include <QApplication>
#include <QCoroTask>
#include <QDir>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using Field = ProjectsPageState::Field;
using vornalux::service::test::ServiceHarness;

// A single scenario whose steps build on each other: the points and the product left by one step
// are what the next one measures, so reordering them changes the expected numbers.
class PagesServiceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this slot once before the scenario. The downcast holds because QTEST_MAIN
    // creates a QApplication when widgets are in use.
    void initTestCase() {
        AppTheme::light().apply(*static_cast<QApplication*>(QCoreApplication::instance()));
    }

    void newAccountCreatesAProductAndSeesItOnTheDashboard() {
        support::SignedInClient client;
        QVERIFY(client.signedIn());
        ServiceHarness& service = client.service;
        auto dashboardRepository = client.dashboard();
        auto studio = client.studio();

        // A new account has nothing to show yet.
        const auto fetchSummary = [dashboardRepository] { return dashboardRepository->fetchSummary(); };
        // Finds the stack and asks it on each call, so the QTRY macros see the panel change while
        // they spin the event loop.
        const auto dashboardPanel = [](DashboardPage& page) {
            return page.findChild<StatePanelStack*>(u"dashboardPanels"_s)->panel();
        };
        {
            // The inner scope destroys this page before a product exists; the content seen at the
            // end then has to come from a second page and a second fetch.
            DashboardPage dashboard(new DashboardPageState(fetchSummary, {}), {});
            QTRY_COMPARE_WITH_TIMEOUT(dashboardPanel(dashboard), StatePanelStack::Panel::empty, 15000);
        }

        const QString license = client.license();
        ProjectsPage page(ProductCatalogueCalls::of(studio), client.serviceCredit(), {});
        auto* panels = page.findChild<StatePanelStack*>(u"productListPanels"_s);
        QVERIFY(panels);
        QTRY_COMPARE_WITH_TIMEOUT(panels->panel(), StatePanelStack::Panel::empty, 15000);
        auto& state = *page.findChild<ProjectsPageState*>(u"projectsPageState"_s);
        state.setText(Field::Name, u"冷榨山茶油"_s);
        state.setPrimaryCategory(u"食品饮料"_s);
        state.setSecondaryCategory(u"粮油调味"_s);
        state.setText(Field::Brand, u"山野"_s);
        state.setText(Field::NewSellingPoint, u"低温冷榨"_s);
        state.addSellingPoint();
        state.setExtraInput(u"visual_tones"_s, u"自然"_s);
        state.addExtraInfo(u"visual_tones"_s);

        // The suggestion is charged once, 3 points, and its texts join the list.
        const qint64 before = service.remaining(license);
        // With fewer than 3 points the suggestion could not be paid for and the subtraction below
        // would mean nothing, so stop here.
        QVERIFY(before >= 3);
        // The task makes progress while QTRY_VERIFY spins the event loop; the local keeps it at
        // hand to poll.
        auto suggest = state.suggestSellingPoints();
        QTRY_VERIFY_WITH_TIMEOUT(suggest.isReady(), 30000);
        QCOMPARE(state.errorMessage(), std::nullopt);
        QVERIFY(state.sellingPoints().size() > 1);
        // The typed point must keep the first place; suggestions come in behind it.
        QCOMPARE(state.sellingPoints().first(), u"低温冷榨"_s);
        QCOMPARE(service.remaining(license), before - 3);
        QCOMPARE(client.refreshes, 1);
        // Copied now because a successful create empties the form, and the stored text is compared
        // with this list below.
        const QStringList points = state.sellingPoints();

        auto create = state.create();
        QTRY_VERIFY_WITH_TIMEOUT(create.isReady(), 30000);
        QCOMPARE(state.errorMessage(), std::nullopt);
        // No waiting here: create() finishes only once the list has been loaded again.
        QCOMPARE(panels->panel(), StatePanelStack::Panel::content);
        const auto* rows = page.findChild<ProductListView*>(u"productList"_s)->model();
        QCOMPARE(rows->rowCount(), 1);
        QCOMPARE(rows->index(0, 0).data(ProductListModel::NameRole).toString(), u"冷榨山茶油"_s);
        QCOMPARE(rows->index(0, 0).data(ProductListModel::CategoryRole).toString(), u"食品饮料 / 粮油调味"_s);

        // Reads the product back from the service, independent of what the page's model shows.
        const auto products = QCoro::waitFor(studio->listProjects());
        QCOMPARE(products.size(), 1);
        // Points are stored as one string joined with U+3001, so two points a and b read a、b.
        QCOMPARE(products[0].sellingPoints.value_or(QString()), points.join(QChar(0x3001)));
        QCOMPARE(products[0].brand.value_or(QString()), u"山野"_s);
        QCOMPARE(products[0].rawData.value(u"visual_tones"_s).toArray(), QJsonArray{u"自然"_s});

        // Opened again, the dashboard fetches afresh and lists the product.
        DashboardPage dashboard(new DashboardPageState(fetchSummary, {}), {});
        QTRY_COMPARE_WITH_TIMEOUT(dashboardPanel(dashboard), StatePanelStack::Panel::content, 15000);
        QCOMPARE(dashboard.findChildren<QWidget*>(u"dashboardProjectRow"_s).size(), 1);
    }
};

QTEST_MAIN(PagesServiceTest)
#include "PagesServiceTest.moc"
