// The product copy state against the stand-in service over real HTTP: a plan written for a product, shown in
// its list and in full, paid once when the request goes out twice with one key; and a balance too small for
// a plan, refused before anything is sent.
#include "features/product_copy/application/ProductCopyPageState.h"
#include "features/product_copy/domain/CopyPlanRules.h"
#include "features/studio/data/StudioRepository.h"
#include "service/ServiceHarness.h"
#include "support/AwaitTask.h"
#include "support/SignedInClient.h"

#include <QCoroTask>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using vornalux::service::test::HarnessOptions;
using vornalux::service::test::ServiceHarness;

namespace {

// A signed-in client of the stand-in, whose page reads the balance as the service keeps it.
struct Client : support::SignedInClient {
    using SignedInClient::SignedInClient;

    StudioProject createProduct(const QString& name) {
        CreateProjectInput input;
        input.name = name;
        input.productName = name;
        input.category = u"食品饮料 / 茶咖饮品"_s;
        input.sellingPoints = u"冷水速溶、醇厚回甘"_s;
        return awaitTask(studio()->createProject(input));
    }
};

} // namespace

class ProductCopyServiceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void planGeneratedOnceForARepeatedKey() {
        Client client;
        ServiceHarness& service = client.service;
        const StudioProject other = client.createProduct(u"云感四件套"_s);
        const StudioProject coffee = client.createProduct(u"山野冷萃咖啡"_s);

        ProductCopyPageState state(ProductCopyCalls::of(client.studio()), client.serviceCredit(), coffee.id);
        state.setClock([] { return qint64(1765800000000001); });
        state.load();
        QTRY_VERIFY_WITH_TIMEOUT(!state.loading() && state.shelf().isReady(), 15000);
        QCOMPARE(state.selectedProductId(), std::optional<QString>(coffee.id));
        QVERIFY(state.contents().isEmpty());
        QVERIFY(!state.selectedContent());

        const qint64 before = service.remaining(client.license());
        state.setKeywords(u" 办公室咖啡 "_s);
        QSignalSpy notices(&state, &ProductCopyPageState::notice);
        awaitTask(state.generate());
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.first().first().toString(), u"文案方案已生成。"_s);
        QCOMPARE(state.contents().size(), 1);
        const StudioContent* shown = state.selectedContent();
        QVERIFY(shown);
        QCOMPARE(shown->id, state.contents().first().id);
        QVERIFY(shown->createdAt.has_value());
        // In full: every section the service wrote arrives, the title first.
        QVERIFY(CopyPlanRules::sectionText(*shown, CopyPlanRules::sections().first()).has_value());
        qsizetype filled = 0;
        for (const auto& section : CopyPlanRules::sections())
            filled += CopyPlanRules::sectionText(*shown, section) ? 1 : 0;
        QVERIFY2(filled >= 10, qPrintable(QString::number(filled)));
        QCOMPARE(service.remaining(client.license()), before - 5);
        const QString shownId = shown->id; // the list is replaced by the next answer

        // The same key again (a retried click): the service answers with the plan it made, and charges
        // nothing.
        notices.clear();
        awaitTask(state.generate());
        QCOMPARE(notices.size(), 1);
        QCOMPARE(state.contents().size(), 1);
        QCOMPARE(state.selectedContent()->id, shownId);
        QCOMPARE(service.remaining(client.license()), before - 5);
        QCOMPARE(client.refreshes, 2);

        // The plan belongs to its product alone.
        state.changeProduct(other.id);
        QVERIFY(state.contents().isEmpty());
        QTRY_VERIFY(state.contents().isEmpty() && !state.selectedContent());
        const auto otherPlans = awaitTask(client.studio()->listContents(other.id));
        QVERIFY(otherPlans.isEmpty());
    }

    void creditShortfallSendsNothing() {
        HarnessOptions options;
        options.config.initialCredits = 4;
        Client client(options);
        ServiceHarness& service = client.service;
        const StudioProject coffee = client.createProduct(u"山野冷萃咖啡"_s);
        ProductCopyPageState state(ProductCopyCalls::of(client.studio()), client.serviceCredit());
        state.load();
        QTRY_VERIFY_WITH_TIMEOUT(state.shelf().isReady(), 15000);
        QCOMPARE(state.selectedProductId(), std::optional<QString>(coffee.id));

        QSignalSpy notices(&state, &ProductCopyPageState::notice);
        awaitTask(state.generate());
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.first().first().toString(), u"服务额度不足，生成一套商品文案需要 5 点。"_s);
        QCOMPARE(service.remaining(client.license()), 4);
        QVERIFY(awaitTask(client.studio()->listContents(coffee.id)).isEmpty());
        QCOMPARE(client.refreshes, 0);
    }
};

QTEST_GUILESS_MAIN(ProductCopyServiceTest)
#include "ProductCopyServiceTest.moc"
