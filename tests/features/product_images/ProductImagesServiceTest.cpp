// The workbench state against the stand-in service over real HTTP: a product with two photos, a run of two
// images watched through the periodic reload, and the results it leaves behind.
#include "core/config/AppConfig.h"
#include "core/network/ApiClient.h"
#include "core/network/SessionInvalidationNotifier.h"
#include "core/storage/AppPreferences.h"
#include "core/storage/FakeKeyStores.h"
#include "core/storage/SecureTokenStorage.h"
#include "domain/Credits.h"
#include "features/product_images/application/ProductImagesCalls.h"
#include "features/product_images/application/ProductImagesPageState.h"
#include "features/studio/data/StudioRepository.h"
#include "features/studio/data/UploadFiles.h"
#include "service/ServiceHarness.h"
#include "shared/kit/Poller.h"
#include "store/Database.h"
#include "support/AwaitTask.h"

#include <QApplication>
#include <QBuffer>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

using namespace Qt::StringLiterals;
using vornalux::service::test::HarnessOptions;
using vornalux::service::test::ServiceHarness;

namespace {

// Writes a 320×420 PNG named name into dir and returns its full path: one rounded block of the
// given colour on a light ground. Different colours give the photos of one product different
// contents.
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

// A picture whose two halves tell its orientation: red on the left, blue on the right.
QImage halves(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QPainter painter(&image);
    // The split falls at half the width, rounded down: for a width of 300, columns 0 to 149 are
    // red and 150 to 299 stay blue. The colour checks after an upload sample the middle of each
    // half.
    painter.fillRect(QRect(0, 0, size.width() / 2, size.height()), Qt::red);
    return image;
}

// A JPEG as a phone writes a portrait shot: the pixels lie on their side and the EXIF orientation (6)
// says to turn them a quarter clockwise.
QByteArray sidewaysJpeg(const QImage& image) {
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    // The length is passed explicitly because the data holds zero bytes; without it the array
    // would end at the first one. The pieces add up to 8 + 2 + 8 + 4 + 4 = 26.
    const QByteArray tiff("MM\x00\x2a\x00\x00\x00\x08"       // big-endian header, first IFD at 8
                          "\x00\x01"                         // one entry
                          "\x01\x12\x00\x03\x00\x00\x00\x01" // Orientation, SHORT, one value
                          "\x00\x06\x00\x00"                 // 6
                          "\x00\x00\x00\x00",                // no next IFD
                          26);
    // Here 6 bytes of Exif prefix and 26 of TIFF make a payload of 32. A JPEG segment length
    // counts its own two bytes as well, so the length comes to 34.
    const QByteArray payload = QByteArray("Exif\x00\x00", 6) + tiff;
    const int length = int(payload.size()) + 2;
    QByteArray app1("\xFF\xE1", 2);
    // The length goes in high byte first, as JPEG requires: 34 becomes 00 22.
    app1.append(char(length >> 8)).append(char(length & 0xFF)).append(payload);
    // The first two bytes are the start-of-image marker, which has to stay in front. The Exif
    // segment goes right behind it, before the segments the encoder wrote.
    return jpeg.left(2) + app1 + jpeg.mid(2);
}

// Creates or overwrites the file and returns false when it can't be opened or the write comes up
// short. The file is closed on return, so a caller may reopen it at once.
bool writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

// Each test builds its own service, preferences file, in-memory key store, API client and product,
// so none depends on what another left behind. The steps keep one order: start the service, write
// its address into the preferences, save the session, then make calls through StudioRepository.
// ProductImagesPageState loads asynchronously, so each test waits for loading() to turn false
// before it acts. Results are checked through the notice signal, the page state and, in several
// tests, a fresh read from the service.
class ProductImagesServiceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Follows one run from the form to the saved files. The poller keeps reloading the state
    // throughout, so each step after it starts has to hold while reloads come in between.
    void twoPhotosTwoImagesWatchedToTheEnd() {
        HarnessOptions options;
        // Slow enough that a reload catches the run half way, quick enough for a test.
        options.config.renderDelayMs = 400;
        ServiceHarness service(options);
        const auto signedIn = service.signIn();
        QVERIFY(!signedIn.licenseToken.isEmpty());

        QTemporaryDir dir;
        auto preferences = std::make_shared<AppPreferences>(dir.filePath(u"preferences.ini"_s));
        // The port is known only once the harness is running, so the address is put together here
        // and stored before the client makes its first request.
        preferences->setText(QString::fromLatin1(AppPreferences::kServerBaseUrl),
                             u"http://127.0.0.1:%1/api"_s.arg(service.port()));
        auto storage = std::make_shared<SecureTokenStorage>(std::make_shared<MemoryKeyStore>(), preferences);
        // The session must be in the storage before createProject, since the client is handed this
        // same storage and the calls below are made as the signed-in account.
        awaitTask(storage->saveSession(DeviceSession::fromJson(signedIn.deviceSession)));
        auto api = std::make_shared<ApiClient>(AppConfig::fromEnvironmentName(u"testing"_s), preferences,
                                               storage, std::make_shared<SessionInvalidationNotifier>());
        auto studio = std::make_shared<StudioRepository>(api);

        CreateProjectInput input;
        input.name = u"山野冷萃咖啡"_s;
        input.productName = input.name;
        input.category = u"食品饮料"_s;
        input.brand = u"山野"_s;
        input.sellingPoints = u"冷水速溶、醇厚回甘"_s;
        const StudioProject product = awaitTask(studio->createProject(input));
        awaitTask(studio->uploadOriginal(writePhoto(dir, u"front.png"_s, Qt::darkRed), product.id));
        awaitTask(studio->uploadOriginal(writePhoto(dir, u"side.png"_s, Qt::darkBlue), product.id));

        const QString license = signedIn.licenseToken;
        int quotaRefreshes = 0;
        // The balance is read straight from the service, while refresh only counts its calls. That
        // lets the test check that one finished run asks for exactly one credit reload.
        auto backend = ProductImagesCalls::of(
            studio,
            CreditAccess{.remaining = [&service, license] { return service.remaining(license); },
                         .refresh = [&quotaRefreshes]() -> QCoro::Task<void> {
                             ++quotaRefreshes;
                             co_return;
                         }},
            preferences);
        ProductImagesPageState state(backend, product.id);
        // The page's poll, as the page runs it while it is shown.
        QWidget page;
        page.show();
        // A poll every 150 ms is shorter than the 400 ms render delay, so a reload can find the
        // job still running. The callback holds a reference to state; the poller is declared later
        // and is therefore destroyed first.
        Poller poller(std::chrono::milliseconds(150), &page, [&state] { return state.poll(); });
        poller.start();
        // Listening starts before the first load is waited for, so the single notice expected
        // after the run also shows that polling reported nothing of its own.
        QSignalSpy notice(&state, &ProductImagesPageState::notice);
        QTRY_VERIFY_WITH_TIMEOUT(!state.loading(), 15000);
        QCOMPARE(state.catalogue().selectedProjectId(), product.id);
        QVERIFY(state.catalogue().imageProject());
        QCOMPARE(state.catalogue().imageProject()->originalAssets.size(), 2);
        // Both fields were filled in when the product was created. The comparison covers the order
        // too: brand first, then selling points.
        QCOMPARE(state.settings().productContextFields(), (QStringList{u"brand"_s, u"selling_points"_s}));

        // Everything the reloads show while the request is open.
        QList<int> progress;
        // Connected before generate() so that no reload of the run is missed. A value is recorded
        // only when a job is active and a request is still pending, which leaves out changes
        // before the start and after the end.
        connect(&state, &ProductImagesPageState::changed, &state, [&] {
            if (const auto job = state.generation().activeImageJob();
                job && !state.generation().pendingGenerations().isEmpty())
                progress << job->progress;
        });

        // Read before the request goes out, so the difference at the end covers the whole charge.
        const qint64 before = service.remaining(license);
        // One more lifestyle scene brings the total to 2, so one image was already planned before
        // this step.
        state.settings().adjustOutputCount(u"LIFESTYLE_SCENE"_s, 1);
        QCOMPARE(state.settings().outputCount(), 2);
        state.generation().generate();
        // No event loop runs between generate() and this check, so the pending entry has to be
        // there as soon as the call returns. The button state and the placeholders can rely on it
        // without waiting for the service.
        QCOMPARE(state.generation().pendingGenerations().size(), 1);
        QCOMPARE(state.generation().visiblePendingGenerations().first().outputCount(), 2);
        QVERIFY(state.generation().hasActiveGeneration());

        // The pending entry goes away when the run is over. The macro keeps the event loop running
        // meanwhile, which the poller and the network replies need.
        QTRY_VERIFY_WITH_TIMEOUT(state.generation().pendingGenerations().isEmpty(), 60000);
        QVERIFY2(!progress.isEmpty(), "no reload showed the running job");
        QCOMPARE(notice.size(), 1);
        QCOMPARE(notice.first().first().toString(), u"已生成 2 张候选图。"_s);
        QCOMPARE(quotaRefreshes, 1);
        // Two images at 9 credits each make 18; the test with a single image expects a charge of
        // 9.
        QCOMPARE(service.remaining(license), before - 18);

        QCOMPARE(state.catalogue().visibleResultAssets().size(), 2);
        QVERIFY(!state.generation().activeImageJob());
        // The groups have to contain the same two results as the flat list. A sum of 2 would not
        // come out if a result were dropped from its group or listed twice.
        qsizetype grouped = 0;
        for (const auto& group : state.catalogue().creativeAssetGroups())
            grouped += group.assets.size();
        QCOMPARE(grouped, 2);
        for (const auto& result : state.catalogue().visibleResultAssets())
            QVERIFY(!studio->resolveAssetUrl(result.publicUrl).isEmpty());
        // The settings of the run are remembered for the product.
        QCOMPARE(preferences->getText(ProductImageSettings::lastProductKey()), product.id);

        // Both results saved as whole images into a folder, then one deleted on the service.
        QTemporaryDir saveDir;
        // Answers the folder question without a dialog. The path is copied into the lambda, so the
        // answer doesn't depend on saveDir being reachable from it.
        state.downloads().setFolderChooser(
            [path = saveDir.path()]() -> QCoro::Task<std::optional<QString>> { co_return path; });
        // The notice of the finished run is still recorded; without clearing it the count of 1
        // below would not hold.
        notice.clear();
        awaitTask(state.downloads().downloadSelectedAssets(state.catalogue().visibleResultAssets()));
        QCOMPARE(notice.size(), 1);
        // The download address is asked for with a POST that carries no body (sent with "Content-Length: 0").
        QCOMPARE(notice.first().first().toString(),
                 u"已保存 2 张算法生成商品图到“%1”。"_s.arg(saveDir.path()));
        // Hidden files are listed too, so a leftover dot file in the folder would raise the count
        // above 2 and fail the test.
        const QStringList saved = QDir(saveDir.path()).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(saved.size(), 2);
        // Each file is decoded, not just counted: a file that can't be read as an image gives a
        // null QImage, and its name is printed with the failure.
        for (const QString& name : saved)
            QVERIFY2(!QImage(saveDir.filePath(name)).isNull(), qPrintable(name));

        // Stands in for the question before deleting and answers yes, so the delete goes through
        // to the service.
        state.downloads().setConfirmer([](QString, QString) -> QCoro::Task<bool> { co_return true; });
        notice.clear();
        awaitTask(state.downloads().deleteGeneratedAsset(state.catalogue().visibleResultAssets().first()));
        QCOMPARE(notice.first().first().toString(), u"已删除生成图片。"_s);
        // The page's own poll may have started after the delete's reload and so have the last word: the
        // image is gone once the newest reload lands.
        QTRY_COMPARE(state.catalogue().visibleResultAssets().size(), 1);
    }
    // The credit reload after a paid call fails (the quota route answers 500 every time): the run and the
    // cut-out, both made and charged, are reported as done, once, and the balance is retried quietly.
    void paidWorkIsReportedWhenTheCreditReloadFails_data() {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("message");
        // The first column picks the branch of the test below, the second is the exact notice
        // expected from it.
        QTest::newRow("generation") << u"generate"_s << u"已生成 1 张候选图。"_s;
        QTest::newRow("background removal") << u"cutout"_s << u"去底完成。"_s;
    }
    void paidWorkIsReportedWhenTheCreditReloadFails() {
        QFETCH(QString, call);
        QFETCH(QString, message);
        HarnessOptions options;
        // This test doesn't watch progress, so the images may be ready without delay.
        options.config.renderDelayMs = 0;
        options.config.faultRate = 1;
        options.config.faultKinds = {u"500"_s};
        // The rate of 1 applies to the quota route alone. Creating the product, uploading and
        // generating still work, so the credit reload is the one step that fails.
        options.config.faultPaths = {u"license/quota"_s};
        ServiceHarness service(options);
        const auto signedIn = service.signIn();
        QTemporaryDir dir;
        auto preferences = std::make_shared<AppPreferences>(dir.filePath(u"preferences.ini"_s));
        preferences->setText(QString::fromLatin1(AppPreferences::kServerBaseUrl),
                             u"http://127.0.0.1:%1/api"_s.arg(service.port()));
        auto storage = std::make_shared<SecureTokenStorage>(std::make_shared<MemoryKeyStore>(), preferences);
        awaitTask(storage->saveSession(DeviceSession::fromJson(signedIn.deviceSession)));
        auto api = std::make_shared<ApiClient>(AppConfig::fromEnvironmentName(u"testing"_s), preferences,
                                               storage, std::make_shared<SessionInvalidationNotifier>());
        auto studio = std::make_shared<StudioRepository>(api);
        CreateProjectInput input;
        input.name = u"山野冷萃咖啡"_s;
        input.productName = input.name;
        input.category = u"食品饮料"_s;
        const StudioProject product = awaitTask(studio->createProject(input));
        awaitTask(studio->uploadOriginal(writePhoto(dir, u"front.png"_s, Qt::darkRed), product.id));

        // The balance is read from the service's ledger: its quota route is the one failing.
        QString accountId;
        {
            // The upload above has already stored an asset, and it belongs to the one account
            // signed in here, so any row gives the right account. The braces release the database
            // handle before the test goes on.
            auto db = service.context().database().acquire();
            auto row = db->prepare("SELECT account_id FROM studio_assets LIMIT 1");
            QVERIFY(row.step());
            accountId = row.text(0);
        }
        // Takes the account by value and the service by reference; it serves both as the page's
        // balance and as the test's own measure of the charge.
        const auto balance = [&service, accountId] {
            return service.context().credits().balance(accountId).remaining;
        };
        int reloads = 0;
        auto backend = ProductImagesCalls::of(
            studio,
            CreditAccess{.remaining = balance,
                         // What the session controller does: reads the balances from the quota route.
                         .refresh = [api, &reloads]() -> QCoro::Task<void> {
                             // Counted before the request is sent, so attempts that end in the
                             // error are counted as well.
                             ++reloads;
                             auto read = api->getJson(u"license/quota"_s);
                             co_await std::move(read);
                         }},
            preferences);
        // With a retry after 50 ms the second attempt comes well within the default wait of the
        // last check.
        ProductImagesPageState state(backend, product.id,
                                     {.creditRetryDelay = std::chrono::milliseconds(50)});
        QTRY_VERIFY_WITH_TIMEOUT(!state.loading(), 15000);
        QSignalSpy notice(&state, &ProductImagesPageState::notice);
        const qint64 before = balance();
        if (call == u"generate"_s) {
            // No Poller is set up in this test, so the pending entry has to clear through the
            // state's own calls, without the page's periodic reload.
            state.generation().generate();
            QCOMPARE(state.generation().pendingGenerations().size(), 1);
            QTRY_VERIFY_WITH_TIMEOUT(state.generation().pendingGenerations().isEmpty(), 30000);
            QCOMPARE(state.catalogue().visibleResultAssets().size(), 1);
        } else {
            // The cut-out is awaited to its end, so its asset must already be in the loaded
            // project on the next line, with no further waiting.
            awaitTask(state.inputs().removeBackground());
            QVERIFY(state.catalogue().imageProject()->cutoutAsset);
        }
        // Exactly one notice, and it is the success message: a second one about the failed credit
        // reload, or an error in its place, would fail here.
        QCOMPARE(notice.size(), 1);
        QCOMPARE(notice.first().first().toString(), message);
        if (call == u"generate"_s)
            QCOMPARE(balance(), before - 9);
        // Checked before the retries are waited for: quiet retries must not keep the page busy.
        QVERIFY(!state.busy());
        // The first attempt and at least one retry. The quota route never succeeds here, so a
        // second call can only come from trying again.
        QTRY_VERIFY(reloads >= 2);
    }

    // A photo upload tells how many of its bytes went out, and stops when the seller asks: what went up
    // before stays, nothing of the stopped one is stored, and the button is free again.
    void photoUploadsReportProgressAndStop() {
        ServiceHarness service;
        const auto signedIn = service.signIn();
        QTemporaryDir dir;
        auto preferences = std::make_shared<AppPreferences>(dir.filePath(u"preferences.ini"_s));
        preferences->setText(QString::fromLatin1(AppPreferences::kServerBaseUrl),
                             u"http://127.0.0.1:%1/api"_s.arg(service.port()));
        auto storage = std::make_shared<SecureTokenStorage>(std::make_shared<MemoryKeyStore>(), preferences);
        awaitTask(storage->saveSession(DeviceSession::fromJson(signedIn.deviceSession)));
        auto api = std::make_shared<ApiClient>(AppConfig::fromEnvironmentName(u"testing"_s), preferences,
                                               storage, std::make_shared<SessionInvalidationNotifier>());
        auto studio = std::make_shared<StudioRepository>(api);
        CreateProjectInput input;
        input.name = u"竹纤维毛巾"_s;
        input.productName = input.name;
        input.category = u"家居日用"_s;
        const StudioProject product = awaitTask(studio->createProject(input));
        ProductImagesPageState state(
            ProductImagesCalls::of(studio,
                                   CreditAccess{.remaining = [] { return qint64(1000); },
                                                .refresh = []() -> QCoro::Task<void> { co_return; }},
                                   preferences),
            product.id);
        QTRY_VERIFY_WITH_TIMEOUT(!state.loading(), 15000);
        QSignalSpy notice(&state, &ProductImagesPageState::notice);
        WorkbenchInputs& inputs = state.inputs();

        QList<int> seen;
        // The percentage is an optional that has a value only during an upload, so signals without
        // one are passed over.
        auto watching = connect(&inputs, &WorkbenchInputs::uploadProgressed, &state, [&] {
            if (const auto percent = inputs.photoUploadPercent())
                seen << *percent;
        });
        awaitTask(inputs.uploadOriginalFiles({writePhoto(dir, u"front.png"_s, Qt::darkRed)}));
        QCOMPARE(notice.last().first().toString(), u"已上传 1 张商品原图。"_s);
        // The value 100 has to be reported before the percentage is cleared. When it is missing,
        // the failure prints how many values were seen.
        QVERIFY2(seen.contains(100), qPrintable(QString::number(seen.size())));
        QVERIFY(!inputs.photoUploadPercent());
        // The recorder has done its part; from here on the only handler on this signal is the one
        // that cancels.
        disconnect(watching);

        // Cancels from inside the progress signal, so the stop arrives while an upload is under
        // way and not before it starts. Further signals would simply ask again.
        connect(&inputs, &WorkbenchInputs::uploadProgressed, &state,
                [&inputs] { inputs.cancelPhotoUpload(); });
        notice.clear();
        // Two files are chosen, and the stop falls at the first progress signal of the batch.
        // Neither may be stored, so the count below stays at the one photo from the earlier
        // upload.
        awaitTask(inputs.uploadOriginalFiles(
            {writePhoto(dir, u"side.png"_s, Qt::darkBlue), writePhoto(dir, u"back.png"_s, Qt::darkGreen)}));
        QCOMPARE(notice.size(), 1);
        QCOMPARE(notice.first().first().toString(), u"已取消上传。"_s);
        QVERIFY(!state.busy());
        QVERIFY(!inputs.uploadingPhotos());
        // The page's own copy and a fresh read from the service must agree on one photo, so the
        // stopped files show up in neither.
        QCOMPARE(state.catalogue().imageProject()->originalAssets.size(), 1);
        QCOMPARE(awaitTask(studio->getImageProject(product.id)).originalAssets.size(), 1);
    }

    // Photos as sellers have them go up without a detour through another program: a WebP or a phone's HEIC
    // arrives as JPEG, a picture with more pixels than the service works with or a file over the limit is
    // scaled or compressed to fit (and the seller told so), and a sideways phone shot arrives upright.
    void photosAsSellersHaveThem_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("fileName"); // as chosen
        QTest::addColumn<QString>("storedName");
        QTest::addColumn<QSize>("storedSize");
        QTest::addColumn<QString>("message");
        // At 300×200 the picture keeps its size, so only the format and the file ending change,
        // and the notice has nothing to add.
        QTest::newRow("WebP") << u"webp"_s << u"shot.webp"_s << u"shot.jpg"_s << QSize(300, 200)
                              << u"已上传 1 张商品原图。"_s;
        QTest::newRow("HEIC from a phone") << u"heic"_s << u"IMG_0001.HEIC"_s << u"IMG_0001.jpg"_s
                                           << QSize(320, 240) << u"已上传 1 张商品原图。"_s;
        // The longer side is brought down to 2048 and the other follows: 3000×1500 becomes
        // 2048×1024.
        QTest::newRow("more pixels than the service uses")
            << u"wide"_s << u"wide.png"_s << u"wide.jpg"_s << QSize(2048, 1024)
            << u"已上传 1 张商品原图。照片“wide.png”较大，已缩小为 2048×1024 后上传。"_s;
        // Scaled like the row before, but the stored name keeps its .png ending, because JPEG
        // can't hold transparency.
        QTest::newRow("see-through, more pixels than the service uses")
            << u"clear"_s << u"logo.png"_s << u"logo.png"_s << QSize(2048, 1024)
            << u"已上传 1 张商品原图。照片“logo.png”较大，已缩小为 2048×1024 后上传。"_s;
        // The pixel size stays 320×420, as only the file is too big. The notice therefore speaks
        // of compressing and gives no new dimensions.
        QTest::newRow("over 20 MB") << u"huge"_s << u"huge.png"_s << u"huge.jpg"_s << QSize(320, 420)
                                    << u"已上传 1 张商品原图。照片“huge.png”超过 20 MB，已压缩后上传。"_s;
        // The file holds 2400×1200 pixels lying on their side. Upright that is 1200×2400, and with
        // the longer side at 2048 it becomes 1024×2048.
        QTest::newRow("sideways phone shot, scaled")
            << u"sideways"_s << u"portrait.jpg"_s << u"portrait.jpg"_s << QSize(1024, 2048)
            << u"已上传 1 张商品原图。照片“portrait.jpg”较大，已缩小为 1024×2048 后上传。"_s;
    }
    void photosAsSellersHaveThem() {
        QFETCH(QString, kind);
        QFETCH(QString, fileName);
        QFETCH(QString, storedName);
        QFETCH(QSize, storedSize);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString path = dir.filePath(fileName);
        if (kind == u"webp"_s) {
            // WebP support comes from an image plugin that an installation may lack; the row is
            // then skipped, not failed.
            if (!QImageWriter::supportedImageFormats().contains("webp"))
                QSKIP("no WebP image plugin");
            QVERIFY(halves({300, 200}).save(path, "WEBP"));
        } else if (kind == u"heic"_s) {
            const QString encoder = QStandardPaths::findExecutable(u"heif-enc"_s);
            // An encoder is needed to make the sample and a decoder to read it again, so the row
            // is skipped if either is absent.
            if (encoder.isEmpty() || !UploadFiles::readsHeic())
                QSKIP("no HEIC encoder or decoder here");
            const QString source = dir.filePath(u"source.png"_s);
            QVERIFY(halves({320, 240}).save(source, "PNG"));
            QProcess encode;
            encode.start(encoder, {u"-q"_s, u"80"_s, source, u"-o"_s, path});
            QVERIFY(encode.waitForFinished(30000));
            QCOMPARE(encode.exitCode(), 0);
        } else if (kind == u"wide"_s) {
            QVERIFY(halves({3000, 1500}).save(path, "PNG"));
        } else if (kind == u"clear"_s) {
            // RGB32 has no usable alpha channel, so the image needs a format with one before a
            // part of it can be made transparent.
            QImage image = halves({3000, 1500}).convertToFormat(QImage::Format_ARGB32);
            QPainter painter(&image);
            // Source mode replaces the pixels. With the default mode, painting a fully transparent
            // colour would leave the picture as it was.
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            // Scaled from 3000 to 2048 pixels wide, the clear corner still measures about 204
            // pixels, so the pixel sampled at (10, 10) lies well inside it.
            painter.fillRect(QRect(0, 0, 300, 300), Qt::transparent);
            painter.end();
            QVERIFY(image.save(path, "PNG"));
        } else if (kind == u"huge"_s) {
            // A small picture in a file over the limit (a PNG with data after its end, as some tools leave).
            QVERIFY(halves({320, 420}).save(path, "PNG"));
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            // ReadWrite keeps the existing content, so the PNG stays intact at the front while the
            // file grows to 21 MiB, past the 20 MB limit.
            QVERIFY(file.resize(21 * 1024 * 1024));
        } else {
            QVERIFY(writeBytes(path, sidewaysJpeg(halves({2400, 1200}))));
        }

        // Started only once the picture exists, so a skipped row doesn't start a service for
        // nothing.
        ServiceHarness service;
        const auto signedIn = service.signIn();
        auto preferences = std::make_shared<AppPreferences>(dir.filePath(u"preferences.ini"_s));
        preferences->setText(QString::fromLatin1(AppPreferences::kServerBaseUrl),
                             u"http://127.0.0.1:%1/api"_s.arg(service.port()));
        auto storage = std::make_shared<SecureTokenStorage>(std::make_shared<MemoryKeyStore>(), preferences);
        awaitTask(storage->saveSession(DeviceSession::fromJson(signedIn.deviceSession)));
        auto api = std::make_shared<ApiClient>(AppConfig::fromEnvironmentName(u"testing"_s), preferences,
                                               storage, std::make_shared<SessionInvalidationNotifier>());
        auto studio = std::make_shared<StudioRepository>(api);
        CreateProjectInput input;
        input.name = u"竹纤维毛巾"_s;
        input.productName = input.name;
        input.category = u"家居日用"_s;
        const StudioProject product = awaitTask(studio->createProject(input));
        ProductImagesPageState state(
            ProductImagesCalls::of(studio,
                                   CreditAccess{.remaining = [] { return qint64(1000); },
                                                .refresh = []() -> QCoro::Task<void> { co_return; }},
                                   preferences),
            product.id);
        QTRY_VERIFY_WITH_TIMEOUT(!state.loading(), 15000);
        QSignalSpy notice(&state, &ProductImagesPageState::notice);

        awaitTask(state.inputs().uploadOriginalFiles({path}));
        QCOMPARE(notice.size(), 1);
        QCOMPARE(notice.first().first().toString(), message);
        // Read from the service again, not from the page state, so the name and count are those
        // really stored.
        const QList<StudioAsset> photos = awaitTask(studio->getImageProject(product.id)).originalAssets;
        QCOMPARE(photos.size(), 1);
        QCOMPARE(photos.first().fileName, storedName);
        // The stored file itself is downloaded and decoded, so the size and colours below belong
        // to what the service holds.
        const QImage stored = QImage::fromData(
            awaitTask(api->downloadBytes(studio->resolveAssetUrl(photos.first().publicUrl))));
        QCOMPARE(stored.size(), storedSize);
        // Upright: red on the left (or, for the phone shot turned a quarter clockwise, at the top).
        const bool portrait = kind == u"sideways"_s;
        // Samples the middle of each half, away from the edge where the colours meet. At 300×200
        // the points are (75, 100) and (225, 100); at 1024×2048 they are (512, 512) and (512,
        // 1536).
        const QColor first = stored.pixelColor(portrait ? stored.width() / 2 : stored.width() / 4,
                                               portrait ? stored.height() / 4 : stored.height() / 2);
        const QColor second = stored.pixelColor(portrait ? stored.width() / 2 : stored.width() * 3 / 4,
                                                portrait ? stored.height() * 3 / 4 : stored.height() / 2);
        // The limits leave room for the small colour shifts of JPEG compression and scaling, yet
        // swapped halves would fail both checks.
        QVERIFY2(first.red() > 200 && first.blue() < 60, qPrintable(first.name()));
        QVERIFY2(second.blue() > 200 && second.red() < 60, qPrintable(second.name()));
        // Transparency survives: a cut-out logo does not come back on a black square.
        if (kind == u"clear"_s)
            QCOMPARE(qAlpha(stored.pixel(10, 10)), 0);

        // A converted copy lives only as long as the upload that needs it.
        if (kind != u"sideways"_s && kind != u"clear"_s) {
            // The same file is prepared again directly. Holding the result in an optional lets
            // reset() end its life at a chosen point, and the path is copied first because it is
            // still needed afterwards.
            auto prepared = std::make_optional(UploadFiles::prepareNow(path));
            const QString copy = prepared->path;
            QVERIFY(copy != path && QFile::exists(copy));
            prepared.reset();
            QVERIFY(!QFile::exists(copy));
        }
    }

    // What a seller may pick by mistake, or lose on the way: each is refused with a message that says what
    // happened, nothing is stored on the service, no marker stays set, and the next upload works.
    void badUploads_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message"); // empty: any clear message
        // The name ends in .png but the content is plain text, so the refusal has to come from the
        // content, not from the ending.
        QTest::newRow("not an image")
            << u"text"_s << u"“notes.png”不是图片文件，请选择 PNG、JPEG 或 WebP 图片。"_s;
        QTest::newRow("over the size limit, unreadable")
            << u"huge"_s << u"文件超过 20 MB，请压缩后再上传。"_s;
        QTest::newRow("gone before it was sent")
            << u"vanished"_s << u"找不到所选图片“gone.png”，它可能已被移动或删除。"_s;
        // The wording of a dropped connection isn't fixed here, so the empty message switches the
        // test to a looser check.
        QTest::newRow("connection dropped mid-upload") << u"drop"_s << QString();
    }
    void badUploads() {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        HarnessOptions options;
        // The fault covers only the route for original photos, so creating the product and reading
        // it back still work in this row.
        if (kind == u"drop"_s) {
            options.config.faultRate = 1;
            options.config.faultKinds = {u"drop"_s};
            options.config.faultPaths = {u"product-images/products/*/upload-original"_s};
        }
        ServiceHarness service(options);
        const auto signedIn = service.signIn();
        QTemporaryDir dir;
        auto preferences = std::make_shared<AppPreferences>(dir.filePath(u"preferences.ini"_s));
        preferences->setText(QString::fromLatin1(AppPreferences::kServerBaseUrl),
                             u"http://127.0.0.1:%1/api"_s.arg(service.port()));
        auto storage = std::make_shared<SecureTokenStorage>(std::make_shared<MemoryKeyStore>(), preferences);
        awaitTask(storage->saveSession(DeviceSession::fromJson(signedIn.deviceSession)));
        auto api = std::make_shared<ApiClient>(AppConfig::fromEnvironmentName(u"testing"_s), preferences,
                                               storage, std::make_shared<SessionInvalidationNotifier>());
        auto studio = std::make_shared<StudioRepository>(api);
        CreateProjectInput input;
        input.name = u"竹纤维毛巾"_s;
        input.productName = input.name;
        input.category = u"家居日用"_s;
        const StudioProject product = awaitTask(studio->createProject(input));

        QString path;
        // The file object ends with this branch, which closes it and puts the text on disk before
        // the upload reads it.
        if (kind == u"text"_s) {
            path = dir.filePath(u"notes.png"_s);
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("shopping list: towels, soap\n");
        } else if (kind == u"huge"_s) {
            // sparse: a PNG's signature and nothing readable after it, too big to send as it is
            path = dir.filePath(u"huge.png"_s);
            QVERIFY(writeBytes(path, QByteArray("\x89PNG\r\n\x1a\n", 8)));
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.resize(21 * 1024 * 1024));
        } else if (kind == u"vanished"_s) {
            // Nothing is ever written to this path, which to the upload looks like a file that was
            // removed after being chosen.
            path = dir.filePath(u"gone.png"_s);
        } else {
            path = writePhoto(dir, u"front.png"_s, Qt::darkRed);
        }

        auto backend =
            ProductImagesCalls::of(studio,
                                   CreditAccess{.remaining = [] { return qint64(1000); },
                                                .refresh = []() -> QCoro::Task<void> { co_return; }},
                                   preferences);
        ProductImagesPageState state(backend, product.id);
        QTRY_VERIFY_WITH_TIMEOUT(!state.loading(), 15000);
        // Plays the file dialog: the path is copied into the lambda, so it stays available
        // whenever the upload asks for it.
        state.inputs().setPhotoChooser(
            [path](QString) -> QCoro::Task<std::optional<QStringList>> { co_return QStringList{path}; });
        QSignalSpy notice(&state, &ProductImagesPageState::notice);

        // Goes in through the chooser, as the button does, and not through uploadOriginalFiles
        // with a ready list of paths.
        awaitTask(state.inputs().uploadOriginal());

        QCOMPARE(notice.size(), 1);
        const QString shown = notice.first().first().toString();
        // Without a fixed text, the notice must still say something, and it must not show the
        // seller the address of the service.
        if (message.isEmpty())
            QVERIFY2(!shown.isEmpty() && !shown.contains(u"127.0.0.1"_s), qPrintable(shown));
        else
            QCOMPARE(shown, message);
        QVERIFY(!state.busy());
        // The project must still be loaded after the failure, and this check comes first because
        // the next line reaches into it.
        QVERIFY(state.catalogue().imageProject());
        QVERIFY(state.catalogue().imageProject()->originalAssets.isEmpty());
        // The service is asked too: an empty list on the page alone would not show that nothing
        // was stored.
        QVERIFY(awaitTask(studio->getImageProject(product.id)).originalAssets.isEmpty());

        // Still usable: an image material of the same product goes up.
        state.inputs().setImageFileChooser([&dir]() {
            // The outer lambda runs once, right here, and writes the photo; the inner one it
            // returns is the chooser and keeps only the finished path.
            const QString good = writePhoto(dir, u"scene.png"_s, Qt::darkBlue);
            return [good](QString) -> QCoro::Task<std::optional<QString>> { co_return good; };
        }());
        notice.clear();
        awaitTask(state.inputs().uploadCreativeMaterial());
        QCOMPARE(notice.first().first().toString(), u"图片素材已加入当前商品素材库。"_s);
        // Only this second upload may have left a material behind, so the count also shows that
        // the refused file didn't end up in this list.
        QCOMPARE(state.catalogue().creativeMaterials().size(), 1);
    }
};

// Supplies main() with an application object, which the QWidget in the first test needs, and runs
// the private slots. A slot with a matching _data function runs once for each row.
QTEST_MAIN(ProductImagesServiceTest)
#include "ProductImagesServiceTest.moc"
