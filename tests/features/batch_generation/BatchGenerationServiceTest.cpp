// The batch page against the stand-in service over real HTTP, watched through its own polling: an image run
// over three products of which one has no photo, a copy run cancelled before its products start, and a
// balance too small for the estimate.
#include "features/batch_generation/application/BatchGenerationPageState.h"
#include "features/batch_generation/presentation/models/BatchRunListModel.h"
#include "features/batch_generation/presentation/pages/BatchGenerationPage.h"
#include "features/studio/data/StudioRepository.h"
#include "service/ServiceHarness.h"
#include "shared/kit/Poller.h"
#include "shared/theme/AppTheme.h"
#include "support/AwaitTask.h"
#include "support/SignedInClient.h"

#include <QApplication>
#include <QCoroTask>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using vornalux::service::test::HarnessOptions;
using vornalux::service::test::ServiceHarness;

namespace {

// A signed-in client of the stand-in, with products to batch over and the page on its balance as the service
// keeps it.
struct Client : support::SignedInClient {
    using SignedInClient::SignedInClient;

    // Creates the product through the real repository and blocks until the service has answered.
    // The returned value is the answer to the create call, taken before any upload, so it does not
    // reflect the photo; the tests use its id. The photo is drawn here, a dark red block on a pale
    // ground, so no image files have to be kept beside the tests.
    StudioProject createProduct(const QString& name, bool withPhoto) {
        CreateProjectInput input;
        input.name = name;
        input.productName = name;
        input.category = u"食品饮料 / 茶咖饮品"_s;
        const StudioProject product = awaitTask(studio()->createProject(input));
        if (withPhoto) {
            QImage image(240, 320, QImage::Format_RGB32);
            image.fill(QColor(0xF4, 0xF4, 0xF2));
            QPainter painter(&image);
            painter.fillRect(QRect(80, 60, 80, 200), Qt::darkRed);
            // QPainter holds the image as its paint device until it ends, so painting is closed
            // before the image is saved.
            painter.end();
            const QString path = dir.filePath(product.id + u".png"_s);
            image.save(path, "PNG");
            awaitTask(studio()->uploadOriginal(path, product.id));
        }
        return product;
    }

    // The caller owns the page. Each test wraps it in a unique_ptr declared after the client, so
    // the page and its poller go before the repository they call. Polling every 100 ms keeps the
    // timed waits in the tests short.
    BatchGenerationPage* openPage() {
        auto* page = new BatchGenerationPage(BatchGenerationCalls::of(studio()), serviceCredit(),
                                             {.pollInterval = std::chrono::milliseconds(100)});
        page->resize(1084, 1200);
        page->show();
        return page;
    }
};

// Screenshots go under VORNALUX_TEST_OUTPUT, or the temp directory when it is unset. mkpath() also
// succeeds when the folder already exists, so repeated runs reuse it.
QString outputPath(const QString& name) {
    const QString dir =
        qEnvironmentVariable("VORNALUX_TEST_OUTPUT", QDir::tempPath()) + u"/batch_generation"_s;
    QDir().mkpath(dir);
    return dir + u"/"_s + name + u".png"_s;
}

} // namespace

class BatchGenerationServiceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        AppTheme::light().apply(*static_cast<QApplication*>(QCoreApplication::instance()));
    }

    void imageRunOverThreeProductsOneWithoutPhoto() {
        HarnessOptions options;
        options.config.renderDelayMs = 0;
        Client client(options);
        ServiceHarness& service = client.service;
        const StudioProject coffee = client.createProduct(u"山野冷萃咖啡"_s, true);
        // The product without a photo sits in the middle, so the run has to carry on past a
        // failure to reach the third one.
        const StudioProject chair = client.createProduct(u"折叠露营椅"_s, false);
        const StudioProject bedding = client.createProduct(u"云感四件套"_s, true);

        std::unique_ptr<BatchGenerationPage> page(client.openPage());
        BatchGenerationPageState& state = page->state();
        QTRY_VERIFY_WITH_TIMEOUT(state.board().isReady(), 15000);
        QCOMPARE(state.products().size(), 3);
        // Polling is already on before any run exists; the wait for the end of the run below
        // relies on it and never reloads by hand.
        QVERIFY(page->poller().isActive());
        for (const auto& product : {coffee, chair, bedding})
            state.toggle(product.id, true);
        // Four images at 9 points make 36 per product, and 3 × 36 = 108. The estimate includes the
        // product that will fail; only 72 of it is charged in the end.
        QCOMPARE(state.estimatedCoins(), 108);
        const qint64 before = service.remaining(client.license());

        // This returns once the run is started, not once it is finished, hence the separate wait
        // for hasActiveRun() to turn false.
        awaitTask(state.startRun());
        QCOMPARE(state.runs().size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!state.hasActiveRun(), 60000);

        const StudioBatchRun& run = state.runs().first();
        QCOMPARE(run.status, u"PARTIAL_SUCCESS"_s);
        QCOMPARE(run.successCount, 2);
        QCOMPARE(run.failedCount, 1);
        // Per product, in the order they were ticked, as the card shows them.
        auto* model = page->findChild<BatchRunListModel*>(u"batchRunModel"_s);
        QCOMPARE(model->rowCount(), 1);
        const BatchRunRow& row = model->row(0);
        QCOMPARE(row.statusLabel, u"部分完成"_s);
        QVERIFY(!row.cancellable);
        QCOMPARE(row.items.size(), 3);
        QCOMPARE(row.items[0].text(), u"山野冷萃咖啡 · 完成"_s);
        QCOMPARE(row.items[1].text(), u"折叠露营椅 · 失败"_s);
        QCOMPARE(int(row.items[1].mark), int(BatchItemChip::Mark::failed));
        QCOMPARE(row.items[1].tip, u"该商品还没有商品图，请先上传商品图。"_s);
        QCOMPARE(row.items[2].text(), u"云感四件套 · 完成"_s);
        // Progress counts failed products as dealt with: (2 + 1) / 3 = 1.0. Counting successes
        // alone would leave the bar at two thirds.
        QCOMPARE(row.progress, 1.0);
        // Four images each for the two products with photos; the one that failed costs nothing.
        QCOMPARE(service.remaining(client.license()), before - 72);
        // Reloaded when the points were set aside and when the run ended.
        QCOMPARE(client.refreshes, 2);
        page->grab().save(outputPath(u"batch-service-finished"_s));
    }

    void cancelledCopyRunChargesNothingForWhatDidNotRun() {
        HarnessOptions options;
        // Each product waits this long before its plan is written: time to cancel.
        options.config.renderDelayMs = 3000;
        Client client(options);
        ServiceHarness& service = client.service;
        QList<StudioProject> products;
        for (const QString& name : {u"山野冷萃咖啡"_s, u"折叠露营椅"_s, u"云感四件套"_s})
            products.append(client.createProduct(name, false));

        std::unique_ptr<BatchGenerationPage> page(client.openPage());
        BatchGenerationPageState& state = page->state();
        QTRY_VERIFY_WITH_TIMEOUT(state.board().isReady(), 15000);
        state.setOperation(u"COPY"_s);
        state.selectAll();
        // Read before the start, so points set aside for the run would show up as a difference at
        // the end.
        const qint64 before = service.remaining(client.license());
        awaitTask(state.startRun());
        // The three-second delay per product is what keeps the run active here; with no delay it
        // could be over before the cancel is sent.
        QVERIFY(state.hasActiveRun());
        // A copy of the id, independent of the run list, which may be refreshed while the cancel
        // is under way.
        const QString runId = state.runs().first().id;

        awaitTask(state.cancelRun(runId));
        // The cancel call returning does not have to mean the run has stopped, so its end is
        // awaited separately before the final state is read.
        QTRY_VERIFY_WITH_TIMEOUT(!state.hasActiveRun(), 30000);
        const StudioBatchRun& run = state.runs().first();
        QCOMPARE(run.status, u"CANCELLED"_s);
        QCOMPARE(run.successCount, 0);
        for (const auto& item : run.items)
            QCOMPARE(item.status, u"CANCELLED"_s);
        auto* model = page->findChild<BatchRunListModel*>(u"batchRunModel"_s);
        QCOMPARE(model->row(0).statusLabel, u"已取消"_s);
        for (const auto& chip : model->row(0).items)
            QVERIFY2(chip.text().endsWith(u" · 已取消"_s), qPrintable(chip.text()));
        QCOMPARE(service.remaining(client.license()), before);
        // Asked of the service itself rather than the page: no product may have gained any content
        // from the cancelled run.
        for (const auto& product : products)
            QVERIFY(awaitTask(client.studio()->listContents(product.id)).isEmpty());
    }

    // The balance is one point under the cost of a single product, 35 against 36, so the check is
    // tried right at its edge.
    void creditShortfallSendsNothing() {
        HarnessOptions options;
        options.config.initialCredits = 35;
        Client client(options);
        ServiceHarness& service = client.service;
        const StudioProject coffee = client.createProduct(u"山野冷萃咖啡"_s, true);
        std::unique_ptr<BatchGenerationPage> page(client.openPage());
        BatchGenerationPageState& state = page->state();
        QTRY_VERIFY_WITH_TIMEOUT(state.board().isReady(), 15000);
        state.toggle(coffee.id, true);

        // A spy records only what is emitted after it is made, so it has to exist before the
        // click.
        QSignalSpy notices(&state, &BatchGenerationPageState::notice);
        page->findChild<QPushButton*>(u"startBatch"_s)->click();
        QTRY_COMPARE(notices.size(), 1);
        QCOMPARE(notices.first().first().toString(), u"服务额度不足：预计需要 36 点，当前剩余 35 点。"_s);
        // The service's own list of runs is empty, which shows the refusal came before a run was
        // created and not after.
        QVERIFY(awaitTask(client.studio()->listBatchRuns()).isEmpty());
        QCOMPARE(service.remaining(client.license()), 35);
        QVERIFY(!state.submitting());
    }
};

QTEST_MAIN(BatchGenerationServiceTest)
#include "BatchGenerationServiceTest.moc"
