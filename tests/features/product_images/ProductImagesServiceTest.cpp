// The workbench state against the stand-in service over real HTTP: a product with two photos, a run of two
// images watched through the periodic reload, and the results it leaves behind.
#include "core/storage/AppPreferences.h"
#include "features/product_images/application/ProductImagesBackend.h"
#include "features/product_images/application/ProductImagesPageState.h"
#include "features/studio/data/StudioRepository.h"
#include "service/ServiceHarness.h"
#include "support/AwaitTask.h"
#include "support/SignedInClient.h"

#include <QApplication>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using vornalux::service::test::HarnessOptions;
using vornalux::service::test::ServiceHarness;

namespace {

QString writePhoto(const QTemporaryDir& dir, const QString& name, QColor colour) {
    QImage image(320, 420, QImage::Format_RGB32);
    image.fill(QColor(0xF4, 0xF4, 0xF2));
    QPainter painter(&image);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawRoundedRect(QRectF(100, 60, 120, 300), 24, 24);
    painter.end();
    const QString path = dir.filePath(name);
    image.save(path, "PNG");
    return path;
}

} // namespace

class ProductImagesServiceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void twoPhotosTwoImagesWatchedToTheEnd() {
        HarnessOptions options;
        // Slow enough that a reload catches the run half way, quick enough for a test.
        options.config.renderDelayMs = 400;
        support::SignedInClient client(options);
        QVERIFY(client.signedIn());
        ServiceHarness& service = client.service;
        const QTemporaryDir& dir = client.dir;
        auto preferences = client.preferences;
        auto studio = client.studio();

        CreateProjectInput input;
        input.name = u"山野冷萃咖啡"_s;
        input.productName = input.name;
        input.category = u"食品饮料"_s;
        input.brand = u"山野"_s;
        input.sellingPoints = u"冷水速溶、醇厚回甘"_s;
        const StudioProject product = awaitTask(studio->createProject(input));
        awaitTask(studio->uploadOriginal(writePhoto(dir, u"front.png"_s, Qt::darkRed), product.id));
        awaitTask(studio->uploadOriginal(writePhoto(dir, u"side.png"_s, Qt::darkBlue), product.id));

        const QString license = client.license();
        int quotaRefreshes = 0;
        auto backend = makeProductImagesBackend(
            studio,
            CreditAccess{.remaining = [&service, license] { return service.remaining(license); },
                         .refresh = [&quotaRefreshes]() -> QCoro::Task<void> {
                             ++quotaRefreshes;
                             co_return;
                         }},
            preferences);
        ProductImagesPageState state(backend, product.id, {.pollInterval = std::chrono::milliseconds(150)});
        QSignalSpy notice(&state, &ProductImagesPageState::notice);
        QTRY_VERIFY_WITH_TIMEOUT(!state.loading(), 15000);
        QCOMPARE(state.selectedProjectId(), product.id);
        QVERIFY(state.imageProject());
        QCOMPARE(state.imageProject()->originalAssets.size(), 2);
        QCOMPARE(state.productContextFields(), (QStringList{u"brand"_s, u"selling_points"_s}));

        // Everything the reloads show while the request is open.
        QList<int> progress;
        connect(&state, &ProductImagesPageState::changed, &state, [&] {
            if (const auto job = state.activeImageJob(); job && !state.pendingGenerations().isEmpty())
                progress << job->progress;
        });

        const qint64 before = service.remaining(license);
        state.adjustOutputCount(u"LIFESTYLE_SCENE"_s, 1);
        QCOMPARE(state.outputCount(), 2);
        state.generate();
        QCOMPARE(state.pendingGenerations().size(), 1);
        QCOMPARE(state.visiblePendingGenerations().first().outputCount(), 2);
        QVERIFY(state.hasActiveGeneration());

        QTRY_VERIFY_WITH_TIMEOUT(state.pendingGenerations().isEmpty(), 60000);
        QVERIFY2(!progress.isEmpty(), "no reload showed the running job");
        QCOMPARE(notice.size(), 1);
        QCOMPARE(notice.first().first().toString(), u"已生成 2 张候选图。"_s);
        QCOMPARE(quotaRefreshes, 1);
        QCOMPARE(service.remaining(license), before - 18);

        QCOMPARE(state.visibleResultAssets().size(), 2);
        QVERIFY(!state.activeImageJob());
        qsizetype grouped = 0;
        for (const auto& group : state.creativeAssetGroups())
            grouped += group.assets.size();
        QCOMPARE(grouped, 2);
        for (const auto& result : state.visibleResultAssets())
            QVERIFY(!studio->resolveAssetUrl(result.publicUrl).isEmpty());
        // The settings of the run are remembered for the product.
        QCOMPARE(preferences->getText(ProductImageSettings::lastProductKey()), product.id);

        // Both results saved as whole images into a folder, then one deleted on the service.
        QTemporaryDir saveDir;
        state.setFolderChooser(
            [path = saveDir.path()]() -> QCoro::Task<std::optional<QString>> { co_return path; });
        notice.clear();
        awaitTask(state.downloadSelectedAssets(state.visibleResultAssets()));
        QCOMPARE(notice.size(), 1);
        // The download address is asked for with a POST that carries no body (sent with "Content-Length: 0").
        QCOMPARE(notice.first().first().toString(),
                 u"已保存 2 张算法生成商品图到“%1”。"_s.arg(saveDir.path()));
        const QStringList saved = QDir(saveDir.path()).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(saved.size(), 2);
        for (const QString& name : saved)
            QVERIFY2(!QImage(saveDir.filePath(name)).isNull(), qPrintable(name));

        state.setConfirmer([](QString, QString) -> QCoro::Task<bool> { co_return true; });
        notice.clear();
        awaitTask(state.deleteGeneratedAsset(state.visibleResultAssets().first()));
        QCOMPARE(notice.first().first().toString(), u"已删除生成图片。"_s);
        // The page's own poll may have started after the delete's reload and so have the last word: the
        // image is gone once the newest reload lands.
        QTRY_COMPARE(state.visibleResultAssets().size(), 1);
    }
    // What a seller may pick by mistake, or lose on the way: each is refused with a message that says what
    // happened, nothing is stored on the service, no marker stays set, and the next upload works.
    void badUploads_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message"); // empty: any clear message
        QTest::newRow("not an image")
            << u"text"_s << u"“notes.png”不是图片文件，请选择 PNG、JPEG 或 WebP 图片。"_s;
        QTest::newRow("over the size limit") << u"huge"_s << u"文件超过 20 MB，请压缩后再上传。"_s;
        QTest::newRow("gone before it was sent")
            << u"vanished"_s << u"找不到所选图片“gone.png”，它可能已被移动或删除。"_s;
        QTest::newRow("connection dropped mid-upload") << u"drop"_s << QString();
    }
    void badUploads() {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        HarnessOptions options;
        if (kind == u"drop"_s) {
            options.config.faultRate = 1;
            options.config.faultKinds = {u"drop"_s};
            options.config.faultPaths = {u"product-images/products/*/upload-original"_s};
        }
        support::SignedInClient client(options);
        const QTemporaryDir& dir = client.dir;
        auto preferences = client.preferences;
        auto studio = client.studio();
        CreateProjectInput input;
        input.name = u"竹纤维毛巾"_s;
        input.productName = input.name;
        input.category = u"家居日用"_s;
        const StudioProject product = awaitTask(studio->createProject(input));

        QString path;
        if (kind == u"text"_s) {
            path = dir.filePath(u"notes.png"_s);
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("shopping list: towels, soap\n");
        } else if (kind == u"huge"_s) {
            path = writePhoto(dir, u"huge.png"_s, Qt::darkGreen);
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.resize(21 * 1024 * 1024)); // sparse: a valid head and a body too big to send
        } else if (kind == u"vanished"_s) {
            path = dir.filePath(u"gone.png"_s);
        } else {
            path = writePhoto(dir, u"front.png"_s, Qt::darkRed);
        }

        auto backend =
            makeProductImagesBackend(studio,
                                     CreditAccess{.remaining = [] { return qint64(1000); },
                                                  .refresh = []() -> QCoro::Task<void> { co_return; }},
                                     preferences);
        ProductImagesPageState state(backend, product.id, {.pollInterval = std::chrono::milliseconds(0)});
        QTRY_VERIFY_WITH_TIMEOUT(!state.loading(), 15000);
        state.setPhotoChooser(
            [path](QString) -> QCoro::Task<std::optional<QStringList>> { co_return QStringList{path}; });
        QSignalSpy notice(&state, &ProductImagesPageState::notice);

        awaitTask(state.uploadOriginal());

        QCOMPARE(notice.size(), 1);
        const QString shown = notice.first().first().toString();
        if (message.isEmpty())
            QVERIFY2(!shown.isEmpty() && !shown.contains(u"127.0.0.1"_s), qPrintable(shown));
        else
            QCOMPARE(shown, message);
        QVERIFY(!state.busy());
        QVERIFY(state.imageProject());
        QVERIFY(state.imageProject()->originalAssets.isEmpty());
        QVERIFY(awaitTask(studio->getImageProject(product.id)).originalAssets.isEmpty());

        // Still usable: an image material of the same product goes up.
        state.setImageFileChooser([&dir]() {
            const QString good = writePhoto(dir, u"scene.png"_s, Qt::darkBlue);
            return [good](QString) -> QCoro::Task<std::optional<QString>> { co_return good; };
        }());
        notice.clear();
        awaitTask(state.uploadCreativeMaterial());
        QCOMPARE(notice.first().first().toString(), u"图片素材已加入当前商品素材库。"_s);
        QCOMPARE(state.creativeMaterials().size(), 1);
    }
};

QTEST_MAIN(ProductImagesServiceTest)
#include "ProductImagesServiceTest.moc"
