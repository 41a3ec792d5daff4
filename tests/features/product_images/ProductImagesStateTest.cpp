// The workbench state against a backend in memory: loading and product choice, remembered settings, counts,
// templates, and generation from the press of the button to the answer, with the workspace reloads between.
#include "core/network/ApiException.h"
#include "core/network/UploadProgress.h"
#include "features/product_images/application/ProductImagesCalls.h"
#include "features/product_images/application/ProductImagesPageState.h"
#include "features/studio/data/StudioRepository.h"
#include "support/AwaitTask.h"

#include <QCoroSignal>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <utility>

using namespace Qt::StringLiterals;

namespace {

// Saved results must look like images; the rest of the bytes only need to be told apart.
const QByteArray kPngHead = QByteArrayLiteral("\x89PNG\r\n\x1a\n");

// The state is given this fixed instant as its clock, so ids derived from it can be compared
// exactly: a run becomes "image-" followed by this number, and the first image text becomes
// "text-" followed by this number times 1000. Because time stands still in a test, ids made within
// it must differ by something other than the clock.
constexpr qint64 kNow = 1765795200123;

// The name repeats the id, and a product without a brand keeps an empty optional. That matters to
// the tests on product facts, since a brand that is present becomes one of the context fields.
StudioProject product(const QString& id, std::optional<QString> brand = std::nullopt) {
    StudioProject p;
    p.id = id;
    p.name = id;
    p.brand = std::move(brand);
    return p;
}

// Without a file name the asset gets its id plus ".png", so assets with different ids also get
// different names and do not collide when they are saved into one folder.
StudioAsset asset(const QString& id, const QString& type, const QString& fileName = {}) {
    StudioAsset a;
    a.id = id;
    a.assetType = type;
    a.fileName = fileName.isEmpty() ? id + u".png"_s : fileName;
    return a;
}

// The smallest workspace that generation accepts: one original photo, which is also the main
// reference. The reference is a copy of the list entry, not a link to it, so the two have to be
// changed separately.
StudioImageProject workspaceWithPhoto(const QString& aspectRatio = u"3:4"_s) {
    StudioImageProject w;
    w.aspectRatio = aspectRatio;
    w.originalAssets = {asset(u"photo-1"_s, u"original"_s)};
    w.originalAsset = w.originalAssets.first();
    return w;
}

// Answers from memory (members are handed out through std::as_const: QCoro 0.8 moves from a non-const
// lvalue given to co_return). Held calls wait for their gate (a single-shot timer the test starts), so the
// state can be looked at while a request is open.
class FakeBackend {
public:
    QList<StudioProject> catalogue;
    QList<StudioSceneTemplate> sceneTemplates;
    // Keyed by product id. The answers are copies, so a test can edit an entry here without the
    // state noticing until it reads the workspace again by a poll, a reload or a switch.
    QHash<QString, StudioImageProject> workspaces; // a product without one answers "not found"
    QHash<QString, QList<StudioAsset>> materials;
    std::optional<QString> listFailure;
    // Plenty for the runs made here. Tests about the limit lower it after the state is loaded or
    // set it beforehand, down to exact amounts such as 18 or 17.
    qint64 credit = 1000;
    QHash<QString, QString> preferences;

    // Looked at when a read gets this far, not while it waits. Clearing the flag therefore lets
    // later reads through but does not release one already held; only the gate's timeout does
    // that.
    bool holdWorkspace = false;
    // Awaiting the timeout signal resumes on the next emission. A timeout emitted while no call is
    // waiting is not remembered, and one timeout releases whichever reads are waiting at that
    // moment.
    QTimer workspaceGate;
    int workspaceReads = 0;
    // Inputs in the order they were received, so a test can check both how often a workspace was
    // created and which template each call carried.
    QList<CreateImageProjectInput> created;

    bool holdGenerate = false;
    QTimer generateGate;
    QList<GenerateImagesInput> generated;
    StudioImageJob answer;
    // Thrown once the gate has opened, not when the call comes in. A test can therefore start a
    // held run first and decide afterwards that it will fail.
    std::optional<ApiException> generateFailure;
    // What the workspace looks like once the run has been answered.
    std::optional<StudioImageProject> afterRun;
    int quotaRefreshes = 0;
    // Paths in the order they were tried, refused ones included. The list's length also numbers
    // the photos created by uploadOriginal.
    QStringList uploads;
    // One log shared by cut-out, reference and delete calls, so a test can check their order
    // relative to each other and not just their number.
    QStringList photoCalls;

    // Gates fire once per start, so a released call cannot be followed by stray timeouts that
    // would release a later one. The default answer is a run that succeeded with one image out of
    // one, which tests on other outcomes overwrite.
    FakeBackend() {
        workspaceGate.setSingleShot(true);
        downloadGate.setSingleShot(true);
        generateGate.setSingleShot(true);
        uploadGate.setSingleShot(true);
        answer.status = u"SUCCEEDED"_s;
        answer.outputCount = 1;
        answer.successCount = 1;
    }

    // The throw happens inside a coroutine, so it does not leave the call itself: the exception is
    // kept in the task and appears where the task is awaited, as a failed network call would.
    QCoro::Task<QList<StudioProject>> listProjects() {
        if (listFailure)
            throw ApiException(*listFailure);
        co_return std::as_const(catalogue);
    }
    QCoro::Task<QList<StudioSceneTemplate>> listSceneTemplates() { co_return std::as_const(sceneTemplates); }
    // Applies to each read until it is reset, which lets a test play an outage that spans several
    // reloads and then end it.
    std::optional<ApiException> workspaceFailure;
    // The id is taken by value because a held call outlives the statement that started it, and a
    // reference could dangle by the time the gate opens. The read is counted first, so failed and
    // held reads count too.
    QCoro::Task<StudioImageProject> getImageProject(QString productId) {
        ++workspaceReads;
        if (workspaceFailure)
            throw *workspaceFailure;
        // The workspace is looked up after the wait, so a held read answers with what is stored
        // when it is released, not with what was there when it was asked.
        if (holdWorkspace)
            co_await qCoro(&workspaceGate, &QTimer::timeout);
        // A missing workspace is reported as an exception of kind notFound, not as an empty
        // workspace. The state is expected to take this as a product without a workspace and not
        // as a failed load.
        if (!workspaces.contains(productId))
            throw ApiException(u"商品图工作区不存在"_s, u"IMAGE_WORKSPACE_NOT_FOUND"_s,
                               ApiException::Kind::notFound);
        co_return workspaces.value(productId);
    }
    QCoro::Task<StudioImageProject> createImageProject(CreateImageProjectInput input) {
        created.append(input);
        // For a product without a workspace this yields a default one; for an existing one the
        // photos and results are kept. Only the template is replaced below.
        StudioImageProject w = workspaces.value(input.productId);
        // Copied even when empty, so a request without a template clears the earlier one. Choosing
        // the white background relies on this.
        w.sceneTemplateId = input.sceneTemplateId;
        workspaces.insert(input.productId, w);
        // No std::as_const is needed here: w is a local copy, and the stored entry has already
        // been written.
        co_return w;
    }
    QSet<QString> failingMaterials; // products whose materials cannot be listed
    // A product that has no entry gets an empty list. Only ids put into failingMaterials fail, so
    // a test can break one product's load while another's keeps working, and repair it by clearing
    // the set.
    QCoro::Task<QList<StudioAsset>> listMaterials(QString productId) {
        if (failingMaterials.contains(productId))
            throw ApiException(u"网络连接失败，请检查网络后重试。"_s);
        co_return materials.value(productId);
    }
    // The order of steps carries the tests. The input is recorded before the gate, so it can be
    // inspected while the request is open. A failure is thrown before afterRun is applied, so a
    // failed run leaves the workspace as it was. The new workspace is stored before the answer, so
    // the reload that follows already finds the results.
    QCoro::Task<StudioImageJob> generateImages(GenerateImagesInput input) {
        generated.append(input);
        const QString productId = input.productId;
        if (holdGenerate)
            co_await qCoro(&generateGate, &QTimer::timeout);
        if (generateFailure)
            throw *generateFailure;
        if (afterRun)
            workspaces.insert(productId, *afterRun);
        co_return std::as_const(answer);
    }
    // The path is recorded before the refusal, so a failed attempt still shows up in uploads.
    // "broken" anywhere in the path is what triggers the refusal.
    QCoro::Task<StudioImageProject> uploadOriginal(QString filePath, QString productId) {
        uploads << filePath;
        if (filePath.contains(u"broken"_s))
            throw ApiException(u"图片格式不支持"_s);
        // operator[] creates an empty workspace when the product has none, and the reference edits
        // the stored entry in place.
        StudioImageProject& w = workspaces[productId];
        // The path is already in uploads, so the first upload gives size 1 and the id "photo-2".
        // That keeps clear of "photo-1", the photo that workspaceWithPhoto puts in.
        w.originalAssets.append(asset(u"photo-%1"_s.arg(uploads.size() + 1), u"original"_s));
        // Only the first photo becomes the main reference by itself; later uploads leave an
        // existing reference alone.
        if (!w.originalAsset)
            w.originalAsset = w.originalAssets.first();
        co_return std::as_const(w);
    }
    // The cut-out is stored in the workspace as well as returned, so a reload after the call still
    // shows it.
    QCoro::Task<StudioImageProject> removeBackground(QString productId) {
        photoCalls << u"cutout"_s;
        StudioImageProject& w = workspaces[productId];
        w.cutoutAsset = asset(u"cut-1"_s, u"cutout"_s);
        co_return std::as_const(w);
    }
    // An id that is not among the photos changes nothing and raises no error; the unchanged
    // workspace is returned. A test has to compare the reference afterwards to know that the
    // choice took effect.
    QCoro::Task<StudioImageProject> selectFrontReference(QString assetId, QString productId) {
        photoCalls << u"front "_s + assetId;
        StudioImageProject& w = workspaces[productId];
        for (const auto& photo : w.originalAssets) {
            if (photo.id == assetId)
                w.originalAsset = photo;
        }
        co_return std::as_const(w);
    }
    // The attempt is logged before the refusal of "locked", so tests can tell a call that was
    // refused from one that was never sent. Only the list is edited; originalAsset keeps its own
    // copy.
    QCoro::Task<StudioImageProject> deleteOriginal(QString assetId, QString productId) {
        photoCalls << u"delete "_s + assetId;
        if (assetId == u"locked"_s)
            throw ApiException(u"图片正在使用"_s);
        StudioImageProject& w = workspaces[productId];
        w.originalAssets.removeIf([&assetId](const StudioAsset& a) { return a.id == assetId; });
        co_return std::as_const(w);
    }
    // Bytes per asset id; an id without bytes fails. A held download waits for its gate.
    QHash<QString, QByteArray> files;
    // Read after the download has been recorded, so a test can see that a request was made while
    // its bytes are still outstanding.
    bool holdDownload = false;
    QTimer downloadGate;
    QStringList downloads;
    QStringList deletions;
    // Whether there are bytes is decided after the wait. An id without an entry in files is the
    // way to play a failed download next to others that succeed.
    QCoro::Task<QByteArray> downloadMaterial(QString assetId) {
        downloads << assetId;
        if (holdDownload)
            co_await qCoro(&downloadGate, &QTimer::timeout);
        if (!files.contains(assetId))
            throw ApiException(u"下载地址为空"_s);
        co_return files.value(assetId);
    }
    // The call carries no product id, so the image is removed from the results of whichever
    // workspace holds it. The refusal for "locked" comes first and leaves the workspaces
    // untouched.
    QCoro::Task<void> deleteMaterial(QString assetId) {
        deletions << assetId;
        if (assetId == u"locked"_s)
            throw ApiException(u"图片正在使用"_s);
        for (StudioImageProject& w : workspaces)
            w.resultAssets.removeIf([&assetId](const StudioAsset& a) { return a.id == assetId; });
        co_return;
    }
    // Materials uploaded per product; a path containing "broken" is refused. A held upload waits for its
    // gate.
    QStringList materialUploads;
    // Checked after the upload is recorded. Holding one leaves time to switch products before the
    // answer arrives.
    bool holdUpload = false;
    QTimer uploadGate;
    // A refused path throws after the gate and before anything is stored. On success the material
    // is filed under the product named in the call, whatever the page shows by then.
    QCoro::Task<StudioAsset> uploadMaterial(QString filePath, QString assetType, QString productId) {
        materialUploads << assetType + u" "_s + filePath;
        if (holdUpload)
            co_await qCoro(&uploadGate, &QTimer::timeout);
        if (filePath.contains(u"broken"_s))
            throw ApiException(u"仅支持 PNG、JPEG、WebP 格式的图片。"_s);
        // The number counts uploads of both types and includes refused ones. A creative material
        // followed by a logo gives "creative_material-1" and "brand_logo-2", not "brand_logo-1".
        StudioAsset uploaded = asset(u"%1-%2"_s.arg(assetType).arg(materialUploads.size()), assetType);
        materials[productId].append(uploaded);
        co_return uploaded;
    }
    // Handed back as they are, repeats and already known texts included, since sorting those out
    // is the state's work under test.
    QStringList suggestions;
    QStringList suggestionKeys;
    // Key and product are joined by a space into one entry, so a single comparison checks both and
    // also how many calls were made.
    QCoro::Task<QStringList> suggestSellingPoints(QString key, QString productId) {
        suggestionKeys << key + u" "_s + productId;
        co_return std::as_const(suggestions);
    }
    QString resolveAssetUrl(const std::optional<QString>& address) const {
        return address && !address->isEmpty() ? u"http://service.test"_s + *address : QString();
    }
    qint64 remainingCredit() const { return credit; }
    // Counts down with each refresh. Set to 2, the first two refreshes fail and the third
    // succeeds, by which time quotaRefreshes is 3.
    int quotaFailuresLeft = 0;
    // The count is raised before the failure, so quotaRefreshes tells how often the balance was
    // asked for, not how often it arrived.
    QCoro::Task<void> refreshQuotaState() {
        ++quotaRefreshes;
        if (quotaFailuresLeft > 0) {
            --quotaFailuresLeft;
            throw ApiException(u"网络连接失败，请检查网络后重试。"_s);
        }
        co_return;
    }
    // Tells an entry that was never written from one that holds an empty string: the first gives
    // no value, the second an empty one.
    std::optional<QString> readPreference(const QString& key) const {
        return preferences.contains(key) ? std::optional(preferences.value(key)) : std::nullopt;
    }
    void writePreference(const QString& key, const QString& value) { preferences.insert(key, value); }

    // Has to run before the product is loaded, since the state reads the entry then. The key comes
    // from the production code, so the test cannot drift to a different name.
    void storeSettings(const QString& productId, const QString& json) {
        preferences.insert(ProductImageSettings::preferenceKey(productId), json);
    }
    // An entry that is absent or is not JSON yields an empty object. Looking up a field then gives
    // an undefined value and does not fail, so a test that expects 0 or an empty string also
    // passes when nothing was stored.
    QJsonObject storedSettings(const QString& productId) const {
        return QJsonDocument::fromJson(
                   preferences.value(ProductImageSettings::preferenceKey(productId)).toUtf8())
            .object();
    }
};

// The workbench's calls answered by the fake; it lives as long as the calls do.
ProductImagesCalls callsOf(const std::shared_ptr<FakeBackend>& fake) {
    // Each function holds its own shared pointer to the fake. The fake's coroutines run on a plain
    // this pointer, so it is these copies, kept by the state, that keep the object alive while a
    // call is suspended.
    ProductImagesCalls calls;
    // The lambdas are ordinary functions that pass on the fake's task; they are not coroutines
    // themselves. No suspended frame therefore depends on a lambda's captures.
    calls.listProjects = [fake] { return fake->listProjects(); };
    calls.listSceneTemplates = [fake] { return fake->listSceneTemplates(); };
    calls.getImageProject = [fake](QString id) { return fake->getImageProject(std::move(id)); };
    calls.createImageProject = [fake](CreateImageProjectInput in) {
        return fake->createImageProject(std::move(in));
    };
    calls.listMaterials = [fake](QString id) { return fake->listMaterials(std::move(id)); };
    calls.generateImages = [fake](GenerateImagesInput in) { return fake->generateImages(std::move(in)); };
    // The progress object is accepted to match the signature and then ignored, so these tests say
    // nothing about upload progress.
    calls.uploadOriginal = [fake](QString path, QString id, QPointer<UploadProgress>) {
        return fake->uploadOriginal(std::move(path), std::move(id));
    };
    calls.removeBackground = [fake](QString id) { return fake->removeBackground(std::move(id)); };
    calls.selectFrontReference = [fake](QString asset, QString id) {
        return fake->selectFrontReference(std::move(asset), std::move(id));
    };
    calls.deleteOriginal = [fake](QString asset, QString id) {
        return fake->deleteOriginal(std::move(asset), std::move(id));
    };
    calls.deleteMaterial = [fake](QString asset) { return fake->deleteMaterial(std::move(asset)); };
    calls.downloadMaterial = [fake](QString asset) { return fake->downloadMaterial(std::move(asset)); };
    calls.uploadMaterial = [fake](QString path, QString type, QString id, QPointer<UploadProgress>) {
        return fake->uploadMaterial(std::move(path), std::move(type), std::move(id));
    };
    calls.suggestSellingPoints = [fake](QString key, QString id) {
        return fake->suggestSellingPoints(std::move(key), std::move(id));
    };
    calls.resolveAssetUrl = [fake](const std::optional<QString>& a) { return fake->resolveAssetUrl(a); };
    calls.remainingCredit = [fake] { return fake->remainingCredit(); };
    calls.refreshQuotaState = [fake] { return fake->refreshQuotaState(); };
    calls.readPreference = [fake](const QString& key) { return fake->readPreference(key); };
    calls.writePreference = [fake](const QString& key, const QString& value) {
        fake->writePreference(key, value);
    };
    return calls;
}

// A state that the test loads itself, without a timer: polls run when the test says.
std::unique_ptr<ProductImagesPageState>
makeState(const std::shared_ptr<FakeBackend>& backend, std::optional<QString> routeProductId = std::nullopt,
          std::chrono::milliseconds downloadTimeout = std::chrono::seconds(60)) {
    // With loadOnStart off nothing runs until the load below, so the catalogue, workspaces and
    // stored settings must be in the fake before makeState is called. Changes made afterwards are
    // seen only by later calls.
    auto state = std::make_unique<ProductImagesPageState>(
        callsOf(backend), std::move(routeProductId),
        ProductImagesPageState::Options{.loadOnStart = false, .downloadTimeout = downloadTimeout});
    // Set before the load, so that no id or time made from there on comes from the real clock.
    state->setClock([] { return QDateTime::fromMSecsSinceEpoch(kNow); });
    // Returns only once loading is over. A spy attached to the returned state therefore does not
    // see notices or changes from the load, which is why tests about those build the state
    // themselves.
    awaitTask(state->load());
    return state;
}

// The common starting point: one product with a brand, one photo at 3:4, and no stored settings,
// so the state starts from its defaults of one main image.
std::shared_ptr<FakeBackend> oneProductWithPhoto() {
    auto backend = std::make_shared<FakeBackend>();
    backend->catalogue = {product(u"p1"_s, u"山野"_s)};
    backend->workspaces.insert(u"p1"_s, workspaceWithPhoto());
    return backend;
}

// Everything in the folder, hidden files included, in code point order.
QStringList folderEntries(const QString& path) {
    // Hidden files are listed so that a temporary file left by an interrupted save would show up.
    // The filter takes files only: a name that appears here is a file and not a subfolder.
    QStringList entries = QDir(path).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    entries.sort();
    return entries;
}

// A file that cannot be opened gives empty bytes, so a comparison with expected content fails with
// a readable message.
QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failed QVERIFY returns from this helper only, not from the calling test: the test is marked as
// failed but its next lines still run. The bytes are flushed when the QFile is destroyed at the
// end.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A product whose workspace shows generated images, and a folder chooser answering with folder.
std::shared_ptr<FakeBackend> oneProductWithResults(const QList<StudioAsset>& results) {
    auto backend = oneProductWithPhoto();
    // Set before the state is made, so the results are on show straight after loading.
    backend->workspaces[u"p1"_s].resultAssets = results;
    for (const StudioAsset& result : results) {
        // An id that starts with "broken" gets no bytes, so its download throws. The others get
        // bytes that contain their id, which lets a test tell which image ended up under which
        // file name.
        if (!result.id.startsWith(u"broken"_s))
            backend->files.insert(result.id, kPngHead + "bytes of " + result.id.toUtf8());
    }
    return backend;
}

// An empty optional plays a cancelled dialog. The coroutine finishes without suspending, so its
// use of the captured folder is over before the call returns.
WorkbenchDownloads::FolderChooser chooseFolder(std::optional<QString> folder) {
    return [folder]() -> QCoro::Task<std::optional<QString>> { co_return folder; };
}

// The titles pointer is optional and must outlive the use of the chooser. With it a test can check
// which dialog was opened and how often; without it the opening goes unrecorded.
WorkbenchInputs::ImageFileChooser chooseFile(std::optional<QString> path, QStringList* titles = nullptr) {
    return [path, titles](QString title) -> QCoro::Task<std::optional<QString>> {
        if (titles)
            *titles << title;
        co_return path;
    };
}

// Reads the texts in their stored order, so a comparison also checks where new ones were put.
QStringList textContents(const ProductImagesPageState& state) {
    QStringList out;
    for (const TextMaterial& material : state.settings().textMaterials())
        out << material.content;
    return out;
}

QStringList idsOf(const QList<StudioAsset>& assets) {
    QStringList out;
    for (const StudioAsset& a : assets)
        out << a.id;
    return out;
}

// Takes the first argument of each emission in order. Comparing the whole list, not just the last
// entry, also catches a message that is shown twice or should not have appeared.
QStringList notices(const QSignalSpy& spy) {
    QStringList out;
    for (const auto& args : spy)
        out << args.at(0).toString();
    return out;
}

} // namespace

// Each test builds its own backend and state, so nothing carries over between tests or data rows.
// The usual order is to prepare the fake, load the state, attach the spies, act, then compare. A
// slot ending in _data supplies the rows for the slot of the same name, which runs once per row
// with its values fetched by QFETCH.
class ProductImagesStateTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The rows spell out an order of preference: the product asked for by the route, then the last
    // one used, then the first in the catalogue. An id that is no longer in the catalogue is
    // passed over, so "gone" and "old" together end at "p1".
    void productChoice_data() {
        QTest::addColumn<QStringList>("products");
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("last");
        QTest::addColumn<QString>("selected");
        const QStringList three{u"p1"_s, u"p2"_s, u"p3"_s};
        QTest::newRow("route product") << three << u"p3"_s << u"p2"_s << u"p3"_s;
        QTest::newRow("unknown route, last product") << three << u"gone"_s << u"p2"_s << u"p2"_s;
        QTest::newRow("unknown route and last") << three << u"gone"_s << u"old"_s << u"p1"_s;
        QTest::newRow("nothing asked") << three << QString() << QString() << u"p1"_s;
        QTest::newRow("no products") << QStringList{} << u"p1"_s << u"p1"_s << QString();
    }
    // No workspace is put into the fake, so each read answers "not found". The choice has to stand
    // all the same, and loading has to end.
    void productChoice() {
        QFETCH(QStringList, products);
        QFETCH(QString, route);
        QFETCH(QString, last);
        QFETCH(QString, selected);
        auto backend = std::make_shared<FakeBackend>();
        for (const QString& id : products)
            backend->catalogue << product(id);
        if (!last.isEmpty())
            backend->preferences.insert(ProductImageSettings::lastProductKey(), last);
        // The data table cannot leave a column out, so an empty string stands for no route and is
        // turned into an empty optional here.
        auto state = makeState(backend, route.isEmpty() ? std::nullopt : std::optional(route));
        QVERIFY(!state->loading());
        QCOMPARE(state->catalogue().selectedProjectId().value_or(QString()), selected);
        QCOMPARE(state->catalogue().imageProject().has_value(), false);
        // Without a product there is no id to ask with, so no request may go out.
        if (selected.isEmpty())
            QCOMPARE(backend->workspaceReads, 0);
    }

    // Nothing is stored for the product, so the workspace supplies ratio and template, and the
    // product's own data supplies the context fields. The workspace's 4:5 differs from the 3:4
    // used elsewhere, so the default cannot pass for it.
    void firstVisitTakesTheWorkspaceAndTheProductsFacts() {
        auto backend = std::make_shared<FakeBackend>();
        StudioProject p = product(u"p1"_s, u"山野"_s);
        p.usageScenario = u"厨房"_s;
        // The raw data counts as a source of facts beside the typed fields: "awards" from here
        // stands after brand and usage scenario in the expected list.
        p.rawData = QJsonObject{{u"awards"_s, QJsonArray{u"金奖"_s}}};
        backend->catalogue = {p};
        StudioImageProject w = workspaceWithPhoto(u"4:5"_s);
        w.sceneTemplateId = u"tpl-2"_s;
        backend->workspaces.insert(u"p1"_s, w);
        backend->sceneTemplates = {{u"tpl-2"_s, u"木质桌面"_s}};
        // One asset of each type. The "original" must appear in neither list, so each of the two
        // sizes checked below is 1.
        backend->materials.insert(u"p1"_s, {asset(u"m1"_s, u"creative_material"_s),
                                            asset(u"l1"_s, u"brand_logo"_s), asset(u"o1"_s, u"original"_s)});
        auto state = makeState(backend);

        QCOMPARE(state->settings().aspectRatio(), u"4:5"_s);
        QCOMPARE(state->settings().sceneTemplateId(), u"tpl-2"_s);
        QCOMPARE(state->generation().selectedTemplateName(), u"木质桌面"_s);
        QCOMPARE(state->settings().productContextFields(),
                 (QStringList{u"brand"_s, u"usage_scenario"_s, u"awards"_s}));
        QCOMPARE(state->settings().outputCount(), 1);
        QCOMPARE(state->settings().estimatedGenerationTimeLabel(), u"约 1–2 分钟"_s);
        QCOMPARE(state->catalogue().generationMode(), u"AI_FUSION"_s);
        QCOMPARE(state->catalogue().creativeMaterials().size(), 1);
        QCOMPARE(state->catalogue().brandLogos().size(), 1);
        // Having a logo in the library does not select it; it stays unset until the user picks or
        // uploads one.
        QCOMPARE(state->settings().brandLogoAssetId(), std::nullopt);
    }

    // The workspace in this test has 4:5, so the expected ratio tells where the value came from:
    // the entry itself, the settings' default of 3:4, or the workspace when the entry is unusable.
    void storedSettingsApply_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("aspectRatio");
        QTest::addColumn<QString>("logo");
        // The package overrules the ratio saved beside it: 9:16 is stored, yet 1:1 comes out.
        QTest::newRow("carousel forces square")
            << u"{\"creative_package\":\"TOP_CAROUSEL\",\"aspect_ratio\":\"9:16\"}"_s << u"1:1"_s
            << QString();
        QTest::newRow("logo of the product")
            << u"{\"brand_logo_asset_id\":\"l1\",\"aspect_ratio\":\"16:9\"}"_s << u"16:9"_s << u"l1"_s;
        // The entry is valid but holds no ratio, so the default 3:4 applies and not the
        // workspace's 4:5. The logo "l9" is not among the materials and is dropped.
        QTest::newRow("logo no longer there")
            << u"{\"brand_logo_asset_id\":\"l9\"}"_s << u"3:4"_s << QString();
        // The number where the platform name should be makes the whole entry unusable. Its
        // readable 1:1 is not rescued either, and the product is treated as on a first visit, with
        // the workspace's 4:5.
        QTest::newRow("damaged entry is ignored")
            << u"{\"platform\":7,\"aspect_ratio\":\"1:1\"}"_s << u"4:5"_s << QString();
    }
    void storedSettingsApply() {
        QFETCH(QString, stored);
        QFETCH(QString, aspectRatio);
        QFETCH(QString, logo);
        auto backend = oneProductWithPhoto();
        backend->workspaces[u"p1"_s].aspectRatio = u"4:5"_s;
        backend->materials.insert(u"p1"_s, {asset(u"l1"_s, u"brand_logo"_s)});
        backend->storeSettings(u"p1"_s, stored);
        auto state = makeState(backend);
        QCOMPARE(state->settings().aspectRatio(), aspectRatio);
        QCOMPARE(state->settings().brandLogoAssetId().value_or(QString()), logo);
    }

    // Built without makeState because the notice comes during the load, and the spy has to be
    // connected before that.
    void loadFailureIsShown() {
        auto backend = std::make_shared<FakeBackend>();
        backend->listFailure = u"服务暂不可用"_s;
        auto state = std::make_unique<ProductImagesPageState>(
            callsOf(backend), std::nullopt, ProductImagesPageState::Options{.loadOnStart = false});
        QSignalSpy notice(state.get(), &ProductImagesPageState::notice);
        awaitTask(state->load());
        // A failed load must still end the loading state, or the page would appear to load for
        // ever.
        QVERIFY(!state->loading());
        QCOMPARE(notices(notice), QStringList{u"服务暂不可用"_s});
        QVERIFY(state->catalogue().projects().isEmpty());
    }

    // The platform serves as the marker: "jd" is stored for p1, "tmall" is set by hand, and
    // "taobao" is what a product without an entry starts with.
    void switchingProductsKeepsEachProductsSettings() {
        auto backend = oneProductWithPhoto();
        backend->catalogue << product(u"p2"_s);
        backend->storeSettings(u"p1"_s, u"{\"platform\":\"jd\"}"_s);
        auto state = makeState(backend);
        QCOMPARE(state->settings().platform(), u"jd"_s);

        state->settings().setPlatform(u"tmall"_s);
        // A change is written at once, with no separate save, so it is already stored before the
        // switch.
        QCOMPARE(backend->storedSettings(u"p1"_s)[u"platform"_s].toString(), u"tmall"_s);

        awaitTask(state->catalogue().changeProduct(u"p2"_s));
        QCOMPARE(state->catalogue().selectedProjectId(), u"p2"_s);
        // Not "tmall": p2 has no entry of its own and must start from the default, not inherit
        // from the product left behind.
        QCOMPARE(state->settings().platform(), u"taobao"_s);
        // A product without a workspace stays selected with none.
        QCOMPARE(state->catalogue().imageProject().has_value(), false);
        QCOMPARE(backend->preferences.value(ProductImageSettings::lastProductKey()), u"p2"_s);
        // Arriving at a product stores its settings and marks it as the last one, though nothing
        // was changed there yet.
        QVERIFY(backend->preferences.contains(ProductImageSettings::preferenceKey(u"p2"_s)));

        awaitTask(state->catalogue().changeProduct(u"p1"_s));
        QCOMPARE(state->settings().platform(), u"tmall"_s);
        QVERIFY(state->catalogue().imageProject().has_value());
    }

    // Two switches overlap and the older answer comes last. Each workspace has its own ratio, so
    // the final comparison shows whose answer was kept.
    void aLateWorkspaceOfAnotherProductIsDropped() {
        auto backend = oneProductWithPhoto();
        backend->catalogue << product(u"p2"_s) << product(u"p3"_s);
        backend->workspaces.insert(u"p2"_s, workspaceWithPhoto(u"9:16"_s));
        backend->workspaces.insert(u"p3"_s, workspaceWithPhoto(u"16:9"_s));
        auto state = makeState(backend);

        backend->holdWorkspace = true;
        // The task is kept and not awaited: it runs up to the gate and stays suspended there while
        // the test goes on.
        auto toP2 = state->catalogue().changeProduct(u"p2"_s);
        // Lets p3's read through while p2's, which is already waiting, stays at the gate.
        backend->holdWorkspace = false;
        awaitTask(state->catalogue().changeProduct(u"p3"_s));
        // Only now does p2's answer arrive, after p3 is fully loaded. It must be thrown away.
        backend->workspaceGate.start(0);
        QTRY_VERIFY(toP2.isReady());
        QCOMPARE(state->catalogue().selectedProjectId(), u"p3"_s);
        // 16:9 belongs to p3. If the late answer had been applied, this would read 9:16.
        QCOMPARE(state->catalogue().imageProject()->aspectRatio, u"16:9"_s);
        // p2's settings never arrived, so p1's were not saved under p2's name on the way to p3.
        QVERIFY(!backend->preferences.contains(ProductImageSettings::preferenceKey(u"p2"_s)));
        QVERIFY(backend->preferences.contains(ProductImageSettings::preferenceKey(u"p3"_s)));
    }

    // Two limits are at work, 12 images per type and 20 per run. Only an increase beyond a limit
    // is refused with a message; a decrease below 0 is ignored without one.
    void adjustingCounts_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("delta");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("refused");
        // 12 + 8 = 20, the full run. With it LIFESTYLE_SCENE stays at 0 although that type itself
        // has room, while taking SELLING_POINT from 8 to 7 is still allowed.
        const QString full = u"{\"output_counts\":{\"MAIN_VISUAL\":12,\"SELLING_POINT\":8}}"_s;
        QTest::newRow("increase") << u"{}"_s << u"MAIN_VISUAL"_s << 1 << 2 << false;
        QTest::newRow("type at 12") << u"{\"output_counts\":{\"MAIN_VISUAL\":12}}"_s << u"MAIN_VISUAL"_s << 1
                                    << 12 << true;
        QTest::newRow("run at 20") << full << u"LIFESTYLE_SCENE"_s << 1 << 0 << true;
        QTest::newRow("decrease at 20") << full << u"SELLING_POINT"_s << -1 << 7 << false;
        QTest::newRow("decrease from 0") << u"{}"_s << u"SMART_MATCH"_s << -1 << 0 << false;
        // A detail set makes a single image whatever the counts say, so the main visual can go
        // from 1 to 2 without coming near the run limit.
        QTest::newRow("detail set counts 1")
            << u"{\"creative_package\":\"DETAIL_SET\"}"_s << u"MAIN_VISUAL"_s << 1 << 2 << false;
    }
    void adjustingCounts() {
        QFETCH(QString, stored);
        QFETCH(QString, type);
        QFETCH(int, delta);
        QFETCH(int, count);
        QFETCH(bool, refused);
        auto backend = oneProductWithPhoto();
        backend->storeSettings(u"p1"_s, stored);
        auto state = makeState(backend);
        // Read from the loaded state and not from the row, since an entry without counts starts
        // from the defaults: "{}" gives one MAIN_VISUAL.
        const int before = ProductImageRules::countOf(state->settings().outputCounts(), type);
        QSignalSpy notice(state.get(), &ProductImagesPageState::notice);
        QSignalSpy changed(state.get(), &ProductImagesPageState::changed);

        state->settings().adjustOutputCount(type, delta);
        QCOMPARE(ProductImageRules::countOf(state->settings().outputCounts(), type), count);
        QCOMPARE(notices(notice),
                 refused ? QStringList{u"每次最多生成 20 张，每种最多 12 张。"_s} : QStringList{});
        // One signal for a real change and none for a refused or ignored press, so the page is not
        // redrawn for nothing.
        QCOMPARE(changed.size(), count != before ? 1 : 0);
        const QJsonObject saved = backend->storedSettings(u"p1"_s)[u"output_counts"_s].toObject();
        // A detail set stores only its own single image, so the type's count is missing from the
        // entry and reads as 0, although the state shows 2.
        QCOMPARE(saved.value(type).toInt(),
                 state->settings().creativePackage() == u"DETAIL_SET"_s ? 0 : count);
    }

    void creativePackages() {
        auto backend = oneProductWithPhoto();
        auto state = makeState(backend);
        // An extra type is added first, so that the check below proves a package replaces the
        // counts and does not add to them.
        state->settings().adjustOutputCount(u"SMART_MATCH"_s, 1);

        state->settings().selectCreativePackage(u"TOP_CAROUSEL"_s);
        QCOMPARE(state->settings().aspectRatio(), u"1:1"_s);
        // The carousel brings its own three images; the SMART_MATCH image chosen before is gone
        // from the counts.
        QCOMPARE(state->settings().outputCount(), 3);
        QCOMPARE(ProductImageRules::countOf(state->settings().outputCounts(), u"SMART_MATCH"_s), 0);

        state->settings().selectCreativePackage(u"DETAIL_SET"_s);
        QCOMPARE(state->settings().outputCount(), 1);
        QCOMPARE(backend->storedSettings(u"p1"_s)[u"output_counts"_s].toObject(),
                 (QJsonObject{{u"DETAIL_STORY"_s, 1}}));
        // Read back, the saved detail set keeps the default main image beside it.
        const auto reread = ProductImageSettings::decode(
            backend->preferences.value(ProductImageSettings::preferenceKey(u"p1"_s)));
        QCOMPARE(ProductImageRules::countOf(reread->outputCounts, u"MAIN_VISUAL"_s), 1);
        QCOMPARE(ProductImageRules::countOf(reread->outputCounts, u"DETAIL_STORY"_s), 1);
    }

    // Starts with a context field stored, so that clearing the extras has something to clear.
    void whiteBackgroundModeAndBack() {
        auto backend = oneProductWithPhoto();
        backend->sceneTemplates = {{u"tpl-1"_s, u"大理石台面"_s}};
        backend->storeSettings(
            u"p1"_s, u"{\"selected_visual_material_ids\":[\"m1\"],\"product_context_fields\":[\"brand\"]}"_s);
        auto state = makeState(backend);
        QSignalSpy notice(state.get(), &ProductImagesPageState::notice);

        // Entering the mode saves the workspace without a template. The request asks for one
        // image, while the state's own count becomes 2.
        awaitTask(state->catalogue().selectWhiteBackgroundTemplate());
        QCOMPARE(backend->created.size(), 1);
        QCOMPARE(backend->created[0].outputCount, 1);
        QCOMPARE(backend->created[0].sceneTemplateId, std::nullopt);
        QVERIFY(state->settings().whiteBackgroundMode());
        QVERIFY(!state->busy());
        QVERIFY(state->settings().productContextFields().isEmpty());
        QVERIFY(state->settings().selectedVisualMaterialIds().isEmpty());
        QVERIFY(!state->settings().autoCompleteDetails());
        QCOMPARE(state->settings().outputCount(), 2);
        // While the mode is on, choosing another package has no effect and leaves COVER in place.
        state->settings().selectCreativePackage(u"DETAIL_SET"_s);
        QCOMPARE(state->settings().creativePackage(), u"COVER"_s);

        // Picking a scene template is the way out of the mode. The count returns from 2 to 1, and
        // the new template is sent in a second workspace request.
        awaitTask(state->catalogue().selectTemplate({u"tpl-1"_s, u"大理石台面"_s}));
        QVERIFY(!state->settings().whiteBackgroundMode());
        QCOMPARE(state->settings().sceneTemplateId(), u"tpl-1"_s);
        QCOMPARE(state->settings().outputCount(), 1);
        QCOMPARE(backend->created[1].sceneTemplateId, u"tpl-1"_s);
        QCOMPARE(notices(notice),
                 (QStringList{u"已启用白底图模式，其他出图配置已关闭。"_s, u"已选择模板：大理石台面"_s}));
    }

    // Each row names a setup that the test below builds step by step. The messages are compared in
    // full, including the figures in the one about credit.
    void generateRefusals_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("message");
        QTest::newRow("job running") << u"running"_s << u"该商品已有商品图任务进行中。"_s;
        QTest::newRow("no workspace") << u"no workspace"_s << u"请先上传一张商品原图。"_s;
        // A cut-out alone is not enough: what counts is the original photo, so the message is the
        // same as with no workspace at all.
        QTest::newRow("cut-out but no photo") << u"cutout only"_s << u"请先上传一张商品原图。"_s;
        QTest::newRow("nothing to make") << u"zero"_s << u"请至少选择生成 1 张商品图。"_s;
        // 2 images cost 18 points, which makes 9 each. One point short is enough for a refusal.
        QTest::newRow("17 points for 2 images")
            << u"17 points"_s << u"服务额度不足：本次预计消耗 18 点，当前剩余 17 点。"_s;
    }
    void generateRefusals() {
        QFETCH(QString, setup);
        QFETCH(QString, message);
        auto backend = oneProductWithPhoto();
        if (setup == u"running"_s) {
            backend->workspaces[u"p1"_s].latestJob = StudioImageJob{};
            backend->workspaces[u"p1"_s].latestJob->status = u"PROCESSING"_s;
        } else if (setup == u"no workspace"_s) {
            backend->workspaces.clear();
        } else if (setup == u"cutout only"_s) {
            StudioImageProject w;
            w.cutoutAsset = asset(u"cut"_s, u"cutout"_s);
            backend->workspaces.insert(u"p1"_s, w);
        }
        auto state = makeState(backend);
        // Takes the default single main image down to 0, which leaves a run with nothing to make.
        if (setup == u"zero"_s)
            state->settings().adjustOutputCount(u"MAIN_VISUAL"_s, -1);
        if (setup == u"17 points"_s) {
            state->settings().adjustOutputCount(u"SELLING_POINT"_s, 1);
            // Lowered after the load, so the refusal shows that the balance is looked at when the
            // button is pressed.
            backend->credit = 17;
        }
        // Taken after the counts were adjusted, because those changes are stored themselves. What
        // must not alter the entry is the refused press.
        const QString savedBefore = backend->preferences.value(ProductImageSettings::preferenceKey(u"p1"_s));
        QSignalSpy notice(state.get(), &ProductImagesPageState::notice);

        // The refusal is decided within the call, so the notice and the empty pending list can be
        // compared without waiting.
        state->generation().generate();
        QCOMPARE(notices(notice), QStringList{message});
        QVERIFY(state->generation().pendingGenerations().isEmpty());
        // Gives a request that was merely queued the chance to go out. Without this turn of the
        // event loop the next check could pass only because nothing had run yet.
        QCoreApplication::processEvents();
        QVERIFY(backend->generated.isEmpty());
        QCOMPARE(backend->preferences.value(ProductImageSettings::preferenceKey(u"p1"_s)), savedBefore);
    }

    // The counterpart to the refusal at 17 points: 18 points cover 2 images at 9 each exactly, so
    // the limit is inclusive.
    void exactCreditSendsOnceAndASecondPressIsRefused() {
        auto backend = oneProductWithPhoto();
        backend->holdGenerate = true;
        auto state = makeState(backend);
        state->settings().adjustOutputCount(u"SELLING_POINT"_s, 1);
        backend->credit = 18;
        QSignalSpy notice(state.get(), &ProductImagesPageState::notice);

        state->generation().generate();
        QCOMPARE(state->generation().pendingGenerations().size(), 1);
        const PendingGeneration pending = state->generation().pendingGenerations().first();
        // Id and creation time come from the fixed clock. The same id goes out as the idempotency
        // key below, so the card on the page and the request can be matched.
        QCOMPARE(pending.id, u"image-%1"_s.arg(kNow));
        QCOMPARE(pending.createdAt, QDateTime::fromMSecsSinceEpoch(kNow));
        QCOMPARE(pending.outputCount(), 2);
        QCOMPARE(pending.templateLabel, u"默认场景"_s);
        QVERIFY(state->generation().hasActiveGeneration());
        // The pending card is there at once, but the request may go out only after the event loop
        // has turned, so this waits for it.
        QTRY_COMPARE(backend->generated.size(), 1);
        QCOMPARE(backend->generated[0].idempotencyKey, pending.id);

        // The first run is still held, so this press meets an open generation. It must add neither
        // a second card nor a second request.
        state->generation().generate();
        QCOMPARE(notices(notice), QStringList{u"该商品已有商品图任务进行中。"_s});
        QCoreApplication::processEvents();
        QCOMPARE(backend->generated.size(), 1);
        QCOMPARE(state->generation().pendingGenerations().size(), 1);

        // Released so the run ends inside the test; the card disappears once the answer has been
        // handled.
        backend->generateGate.start(0);
        QTRY_VERIFY(state->generation().pendingGenerations().isEmpty());
    }

    // The expected bodies are compared as text, so the order of the fields and the absence of
    // unused ones count as much as the values.
    void requestBodies_data() {
        QTest::addColumn<QString>("package");
        QTest::addColumn<bool>("whiteBackground");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("body");
        // The key closes each body, brace included, and is therefore built once from the fixed
        // clock and appended to each row.
        const QString key = u"\"idempotency_key\":\"image-%1\"}"_s.arg(kNow);
        // The ticks stored are m4, gone, m1, m2, m3. The unknown one is dropped and the list is
        // cut to three, which leaves m4, m1, m2 in the order they were ticked. Of the two texts
        // only the ticked t2 is sent.
        QTest::newRow("cover with logo, materials and texts")
            << u"COVER"_s << false << u"大理石台面"_s
            << uR"({"platform":"jd","aspect_ratio":"1:1","generation_mode":"AI_FUSION","output_count":2,)"
               uR"("output_specs":[{"image_type":"MAIN_VISUAL","count":1},{"image_type":"SELLING_POINT","count":1}],)"
               uR"("scene_template_id":"tpl-1","auto_complete_details":true,"brand_logo_asset_id":"l1",)"
               uR"("composition_asset_ids":["m4","m1","m2"],"ai_compose_layout":true,"selling_point_mode":"AI",)"
               uR"("selling_points":["冷榨","无添加"],"creative_package":"COVER","text_mode":"CUSTOM",)"
               uR"("text_contents":["热卖"],"text_materials":[{"id":"t2","content":"热卖"}],)"
               uR"("product_context_fields":["brand"],"white_background_mode":false,)"_s +
                   key;
        // The stored counts of two types are replaced by a single DETAIL_STORY. Logo, materials
        // and texts go along unchanged, and the card's label names the detail image and not the
        // template.
        QTest::newRow("detail set makes one image")
            << u"DETAIL_SET"_s << false << u"详情单图"_s
            << uR"({"platform":"jd","aspect_ratio":"1:1","generation_mode":"AI_FUSION","output_count":1,)"
               uR"("output_specs":[{"image_type":"DETAIL_STORY","count":1}],)"
               uR"("scene_template_id":"tpl-1","auto_complete_details":true,"brand_logo_asset_id":"l1",)"
               uR"("composition_asset_ids":["m4","m1","m2"],"ai_compose_layout":true,"selling_point_mode":"AI",)"
               uR"("selling_points":["冷榨","无添加"],"creative_package":"DETAIL_SET","text_mode":"CUSTOM",)"
               uR"("text_contents":["热卖"],"text_materials":[{"id":"t2","content":"热卖"}],)"
               uR"("product_context_fields":["brand"],"white_background_mode":false,)"_s +
                   key;
        // The settings are the same as in the first row, yet template, logo, materials, texts and
        // context fields are left out. The counts and selling points remain, the text mode becomes
        // NONE, and the layout switch goes out as false.
        QTest::newRow("white background sends none of the extras")
            << u"COVER"_s << true << u"白底图"_s
            << uR"({"platform":"jd","aspect_ratio":"1:1","generation_mode":"AI_FUSION","output_count":2,)"
               uR"("output_specs":[{"image_type":"MAIN_VISUAL","count":1},{"image_type":"SELLING_POINT","count":1}],)"
               uR"("auto_complete_details":true,"ai_compose_layout":false,"selling_point_mode":"AI",)"
               uR"("selling_points":["冷榨","无添加"],"creative_package":"COVER","text_mode":"NONE",)"
               uR"("white_background_mode":true,)"_s +
                   key;
    }
    // All rows start from one stored entry and differ only in package and mode, so differences
    // between the bodies come from those two alone.
    void requestBodies() {
        QFETCH(QString, package);
        QFETCH(bool, whiteBackground);
        QFETCH(QString, label);
        QFETCH(QString, body);
        auto backend = oneProductWithPhoto();
        backend->sceneTemplates = {{u"tpl-1"_s, u"大理石台面"_s}};
        // The library lacks "gone" and holds one material more than may be sent, so that both the
        // dropping and the limit are exercised.
        backend->materials.insert(
            u"p1"_s, {asset(u"m1"_s, u"creative_material"_s), asset(u"m2"_s, u"creative_material"_s),
                      asset(u"m3"_s, u"creative_material"_s), asset(u"m4"_s, u"creative_material"_s),
                      asset(u"l1"_s, u"brand_logo"_s)});
        backend->storeSettings(
            u"p1"_s,
            uR"({"aspect_ratio":"1:1","platform":"jd","creative_package":"%1","white_background_mode":%2,)"
            uR"("text_materials":[{"id":"t1","content":"包邮"},{"id":"t2","content":"热卖"}],)"
            uR"("selected_text_material_ids":["t2"],"selected_visual_material_ids":["m4","gone","m1","m2","m3"],)"
            uR"("brand_logo_asset_id":"l1","scene_template_id":"tpl-1","product_context_fields":["brand"],)"
            uR"("output_counts":{"MAIN_VISUAL":1,"SELLING_POINT":1},"selling_points":["冷榨","无添加"]})"_s
                .arg(package, whiteBackground ? u"true"_s : u"false"_s));
        // Held so that the label on the pending card can be read before the answer removes it.
        backend->holdGenerate = true;
        auto state = makeState(backend);

        state->generation().generate();
        QCOMPARE(state->generation().pendingGenerations().size(), 1);
        QCOMPARE(state->generation().pendingGenerations().first().templateLabel, label);
        backend->generateGate.start(0);
        QTRY_VERIFY(state->generation().pendingGenerations().isEmpty());
        QCOMPARE(backend->generated.size(), 1);
        // The input captured by the fake is passed through the real body builder, so the test
        // covers the way from stored settings to the JSON sent.
        QCOMPARE(QString::fromUtf8(StudioRepository::generateImagesBody(backend->generated[0]).toJson()),
                 body);
    }

    // Each row gives what the service answers and the one message that must follow. The workspace
    // shows two results afterwards, and the settings ask for three images.
    void outcomes_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("success");
        QTest::addColumn<int>("asked");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("message");
        QTest::newRow("some made") << u"SUCCEEDED"_s << 3 << 4 << QString() << u"已生成 3/4 张候选图。"_s;
        QTest::newRow("all made") << u"SUCCEEDED"_s << 4 << 4 << QString() << u"已生成 4 张候选图。"_s;
        // The service reports 0 of 0, so the message falls back on what is known: 2 results in the
        // reloaded workspace and 3 images asked for.
        QTest::newRow("counted from the results")
            << u"SUCCEEDED"_s << 0 << 0 << QString() << u"已生成 2/3 张候选图。"_s;
        QTest::newRow("cancelled") << u"CANCELLED"_s << 0 << 3 << QString()
                                   << u"任务已取消，未扣除服务额度。"_s;
        // A cancelled run can still have published images. Those 2 are charged and only the rest
        // is not, so the plain message about cancelling would be untrue here.
        QTest::newRow("cancelled after two were published")
            << u"CANCELLED"_s << 2 << 3 << QString()
            << u"任务已取消，已生成的 2 张候选图已扣除服务额度，其余未扣除。"_s;
        // The call throws, so status and counts are never looked at and stay empty. The service's
        // own words are shown.
        QTest::newRow("failed") << QString() << 0 << 0 << u"生成超时，请稍后重试"_s
                                << u"生成超时，请稍后重试"_s;
    }

    // A run that was made and paid for is reported as made, whatever happens to the reloads after it; the
    // balance is tried again quietly.
    void aPaidCallIsReportedByItsOwnOutcome_data() {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("message");
        QTest::newRow("generation") << u"generate"_s << u"已生成 1 张候选图。"_s;
        QTest::newRow("background removal") << u"cutout"_s << u"去底完成。"_s;
    }
    void aPaidCallIsReportedByItsOwnOutcome() {
        QFETCH(QString, call);
        QFETCH(QString, message);
        auto backend = oneProductWithPhoto();
        // Built by hand to shorten the retry delay to 10 ms; otherwise the test would have to wait
        // for the usual one.
        auto state = std::make_unique<ProductImagesPageState>(
            callsOf(backend), std::nullopt,
            ProductImagesPageState::Options{.loadOnStart = false,
                                            .creditRetryDelay = std::chrono::milliseconds(10)});
        awaitTask(state->load());
        // Set after the load, so both failures fall on the refreshes that follow the paid call.
        backend->quotaFailuresLeft = 2;
        QSignalSpy notice(state.get(), &ProductImagesPageState::notice);
        if (call == u"generate"_s) {
            state->generation().generate();
            QTRY_VERIFY(state->generation().pendingGenerations().isEmpty());
        } else {
            awaitTask(state->inputs().removeBackground());
            QVERIFY(state->catalogue().imageProject()->cutoutAsset);
        }
        // Exactly one notice: the failing balance refresh must not add an error that makes a
        // successful run look failed.
        QCOMPARE(notices(notice), QStringList{message});
        // One refresh after the call plus two retries: the first two fail, the third gets through.
        // The retries run on a timer, hence the wait.
        QTRY_COMPARE(backend->quotaRefreshes, 3);
        QVERIFY(!state->busy());
    }

    // The service went away during a run: the failure is the one state shown, not a job still "running"
    // from before it.
    void aFailedRunDuringAnOutageShowsNoProgress() {
        auto backend = oneProductWithPhoto();
        backend->holdGenerate = true;
        auto state = makeState(backend);
        // Starts a run that stays open at the gate, so the service can report progress for it in
        // the meantime.
        state->generation().generate();
        StudioImageJob running;
        running.status = u"PROCESSING"_s;
        running.progress = 35;
        backend->workspaces[u"p1"_s].latestJob = running;
        // The poll brings in the service's own view of the job, 35 percent. This is the state that
        // must not linger once the run has failed.
        awaitTask(state->poll());
        QCOMPARE(state->generation().activeImageJob()->progress, 35);

        // The run is still waiting at the gate, so it picks this failure up on release. The reload
        // that follows fails as well, so no fresh workspace can replace the old job.
        backend->generateFailure = ApiException(u"网络连接失败，请检查网络后重试。"_s);
        backend->workspaceFailure = ApiException(u"网络连接失败，请检查网络后重试。"_s);
        backend->generateGate.start(0);
        QTRY_VERIFY(state->generation().pendingGenerations().isEmpty());
        // The workspace last read still said "PROCESSING". Without dropping that job the page
        // would show a running bar beside the failure, and a new press would be refused.
        QVERIFY(!state->generation().activeImageJob());
        QVERIFY(!state->generation().hasActiveGeneration());

        // Back again: the service's word counts once more.
        backend->workspaceFailure.reset();
        // The fake has kept the running job all along, so a successful read brings it back at 35.
        // The job was hidden only for as long as nothing newer was known.
        awaitTask(state->poll());
        QCOMPARE(state->generation().activeImageJob()->progress, 35);
    }
    void outcomes() {
        QFETCH(QString, status);
        QFETCH(int, success);
        QFETCH(int, asked);
        QFETCH(QString, failure);
        QFETCH(QString, message);
        auto backend = oneProductWithPhoto();
        backend->answer.status = status;
        backend->answer.successCount = success;
        backend->answer.outputCount = asked;
        if (!failure.isEmpty())
            backend->generateFailure = ApiException(failure);
        // Stored by the fake when the run succeeds, so the reload finds two results. In the row
        // with the failure it is never applied.
        StudioImageProject after = workspaceWithPhoto();
        after.resultAssets = {asset(u"r1"_s, u"main_visual"_s), asset(u"r2"_s, u"main_visual"_s)};
        backend->afterRun = after;
        auto state = makeState(backend);
        // Two presses add two scenes to the default main image, which makes the 3 that the row
        // without counts from the service expects.
        state->settings().adjustOutputCount(u"LIFESTYLE_SCENE"_s, 1);
        state->settings().adjustOutputCount(u"LIFESTYLE_SCENE"_s, 1);
        QSignalSpy notice(state.get(), &ProductImagesPageState::notice);

        state->generation().generate();
        QTRY_VERIFY(state->generation().pendingGenerations().isEmpty());
        // A single message per run, even though the run is followed by reloads of workspace and
        // balance.
        QCOMPARE(notices(notice), QStringList{message});
        // The balance is reloaded after every run, failed or not.
        QCOMPARE(backend->quotaRefreshes, 1);
        // The failed run leaves the old workspace, which has no results, so the two images are
        // expected only in the other rows.
        if (failure.isEmpty())
            QCOMPARE(state->catalogue().visibleResultAssets().size(), 2);
    }

    // The list of open runs covers all products, while the visible one is filtered by the product
    // shown. The test goes to another product and back while the run is held.
    void aPendingCardFollowsItsProduct() {
        auto backend = oneProductWithPhoto();
        backend->catalogue << product(u"p2"_s);
        backend->workspaces.insert(u"p2"_s, workspaceWithPhoto());
        backend->holdGenerate = true;
        auto state = makeState(backend);

        state->generation().generate();
        QCOMPARE(state->generation().visiblePendingGenerations().size(), 1);
        awaitTask(state->catalogue().changeProduct(u"p2"_s));
        QVERIFY(state->generation().visiblePendingGenerations().isEmpty());
        QVERIFY(!state->generation().hasActiveGeneration());
        // The run is hidden, not forgotten: leaving the product must not cancel it or lose its
        // card.
        QCOMPARE(state->generation().pendingGenerations().size(), 1);

        awaitTask(state->catalogue().changeProduct(u"p1"_s));
        QCOMPARE(state->generation().visiblePendingGenerations().size(), 1);
        QVERIFY(state->generation().hasActiveGeneration());

        // The run is released while its own product is on show, and its card has to leave the full
        // list too.
        backend->generateGate.start(0);
        QTRY_VERIFY(state->generation().pendingGenerations().isEmpty());
    }

    // Overlapping ticks are the page's poller's to prevent; what a tick brings is the state's to judge.
    void pollsStayQuietWhenNothingChanged() {
        auto backend = oneProductWithPhoto();
        auto state = makeState(backend);
        QSignalSpy changed(state.get(), &ProductImagesPageState::changed);
        // Loading has already read the workspace, so the poll is measured against this number and
        // not against zero.
        const int readsBefore = backend->workspaceReads;
        awaitTask(state->poll());
        QCOMPARE(backend->workspaceReads, readsBefore + 1);
        // The poll did ask the service, yet the same answer raises no signal. Otherwise the page
        // would be redrawn on every tick.
        QCOMPARE(changed.size(), 0);

        // A reference into the fake's entry. Setting the job here does not reach the state, which
        // holds its own copy until the next poll.
        auto& job = backend->workspaces[u"p1"_s].latestJob;
        job = StudioImageJob{};
        job->status = u"PROCESSING"_s;
        job->progress = 40;
        awaitTask(state->poll());
        QCOMPARE(changed.size(), 1);
        QCOMPARE(state->generation().activeImageJob()->progress, 40);
        awaitTask(state->poll());
        // Still 1: the second poll brings the same 40 percent, and a job that runs without
        // progress counts as unchanged.
        QCOMPARE(changed.size(), 1);
    }

    // A product may have 4 photos, and the title offers what is left: with 1 present it says 3. An
    // empty optional means the dialog was cancelled, and an empty title that no dialog may open.
    void uploadingPhotos_data() {
        QTest::addColumn<int>("photos");
        QTest::addColumn<std::optional<QStringList>>("chosen");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("photosAfter");
        const QStringList two{u"/tmp/a.png"_s, u"/tmp/b.png"_s};
        QTest::newRow("two into room for three")
            << 1 << std::optional(two) << u"选择商品原图（最多 3 张）"_s << u"已上传 2 张商品原图。"_s << 3;
        QTest::newRow("first photo creates the workspace")
            << 0 << std::optional(QStringList{u"/tmp/a.png"_s}) << u"选择商品原图（最多 4 张）"_s
            << u"已上传 1 张商品原图。"_s << 1;
        // More files than places are refused as a whole. The one that would still fit is not
        // uploaded, so the count stays at 3.
        QTest::newRow("two into room for one") << 3 << std::optional(two) << u"选择商品原图（最多 1 张）"_s
                                               << u"当前还可上传 1 张，请重新选择。"_s << 3;
        // With no place left the message comes before the dialog. The row still carries a choice,
        // which must never be asked for.
        QTest::newRow("full") << 4 << std::optional(two) << QString()
                              << u"最多上传 4 张商品原图，请先删除不需要的图片。"_s << 4;
        QTest::newRow("cancelled") << 1 << std::optional<QStringList>() << u"选择商品原图（最多 3 张）"_s
                                   << u"未选择图片。"_s << 1;
        // Something was chosen but without a usable path, which is told apart from cancelling by
        // its own message.
        QTest::newRow("no paths") << 1 << std::optional(QStringList{QString()})
                                  << u"选择商品原图（最多 3 张）"_s << u"未读取到图片路径，请重试。"_s << 1;
        // The files go up one after the other and the first refusal ends the series: a.png
        // arrives, broken.png fails, c.png is not tried. 1 + 1 = 2 photos remain, and only the
        // failure is reported.
        QTest::newRow("a failure keeps what arrived")
            << 1 << std::optional(QStringList{u"/tmp/a.png"_s, u"/tmp/broken.png"_s, u"/tmp/c.png"_s})
            << u"选择商品原图（最多 3 张）"_s << u"图片格式不支持"_s << 2;
    }
    void uploadingPhotos() {
        QFETCH(int, photos);
        QFETCH(std::optional<QStringList>, chosen);
        QFETCH(QString, title);
        QFETCH(QString, message);
        QFETCH(int, photosAfter);
        auto backend = std::make_shared<FakeBackend>();
        backend->catalogue = {product(u"p1"_s)};
        // With 0 photos the product has no workspace at all, not an empty one, so the upload has
        // to create it first.
        if (photos > 0) {
            StudioImageProject w;
            for (int i = 0; i < photos; ++i)
                w.originalAssets << asset(u"old-%1"_s.arg(i), u"original"_s);
            backend->workspaces.insert(u"p1"_s, w);
        }
        auto state = makeState(backend);
        QStringList titles;
        state->inputs().setPhotoChooser(
            [&titles, chosen](QString t) -> QCoro::Task<std::optional<QStringList>> {
                titles << t;
                co_return chosen;
            });
        QSignalSpy notice(state.get(), &ProductImagesPageState::notice);

        awaitTask(state->inputs().uploadOriginal());
        QCOMPARE(titles, title.isEmpty() ? QStringList{} : QStringList{title});
        QCOMPARE(notices(notice), QStringList{message});
        // The workspace is created only when it was missing. Creating it again for a product with
        // photos would be a needless request.
        QCOMPARE(backend->created.size(), photos == 0 ? 1 : 0);
        QCOMPARE(state->catalogue().imageProject()->originalAssets.size(), photosAfter);
        QVERIFY(!state->busy());
    }

    void photoActions() {
        auto backend = oneProductWithPhoto();
        backend->workspaces[u"p1"_s].originalAssets << asset(u"photo-2"_s, u"original"_s)
                                                    << asset(u"locked"_s, u"original"_s);
        auto state = makeState(backend);
        QSignalSpy notice(state.get(), &ProductImagesPageState::notice);
        // Looks into the current workspace on each call, so an index names a different photo after
        // a deletion.
        const auto photo = [&state](int i) {
            return state->catalogue().imageProject()->originalAssets.at(i);
        };

        // The photo that already is the main reference is not sent again.
        awaitTask(state->inputs().selectFrontReference(photo(0)));
        QVERIFY(backend->photoCalls.isEmpty());
        awaitTask(state->inputs().selectFrontReference(photo(1)));
        QCOMPARE(state->catalogue().imageProject()->originalAsset->id, u"photo-2"_s);

        // photo-1 may go, since photo-2 is the main reference by now. The list then holds photo-2
        // and "locked", which makes the next index 1 the locked one.
        awaitTask(state->inputs().deleteOriginal(photo(0)));
        QCOMPARE(state->catalogue().imageProject()->originalAssets.size(), 2);
        awaitTask(state->inputs().deleteOriginal(photo(1)));
        QCOMPARE(state->catalogue().imageProject()->originalAssets.size(), 2);
        // The busy marker must be removed after a refusal as well, or the locked photo could not
        // be used again.
        QVERIFY(state->busyAssetIds().isEmpty());

        awaitTask(state->inputs().removeBackground());
        QCOMPARE(state->catalogue().imageProject()->cutoutAsset->id, u"cut-1"_s);
        // Only the background removal costs credit, so it alone reloads the balance; choosing and
        // deleting photos do not.
        QCOMPARE(backend->quotaRefreshes, 1);
        QVERIFY(!state->busy());

        // The first choice of photo-1 is missing from the log because it was already the
        // reference, while the refused deletion is there because it was sent.
        QCOMPARE(backend->photoCalls,
                 (QStringList{u"front photo-2"_s, u"delete photo-1"_s, u"delete locked"_s, u"cutout"_s}));
        QCOMPARE(notices(notice), (QStringList{u"已设为商品主参考图。"_s, u"商品原图已删除。"_s,
                                               u"图片正在使用"_s, u"去底完成。"_s}));
    }

    void downloadingOneImageNeverReplacesAFile() {
        QTemporaryDir dir;
        // Occupies the name the image would get, so the save has to find another one.
        writeFile(dir.filePath(u"主图.png"_s), "already here");
        auto backend = oneProductWithResults({asset(u"r1"_s, u"result"_s, u"主图.png"_s)});
        backend->holdDownload = true;
        auto state = makeState(backend);
        state->downloads().setFolderChooser(chooseFolder(dir.path()));
        QSignalSpy notice(state.get(), &ProductImagesPageState::notice);

        // The task is kept and not awaited, so the test can look at the state while the bytes are
        // outstanding.
        auto task = state->downloads().downloadAsset(state->catalogue().visibleResultAssets().first());
        QCOMPARE(state->busyAssetIds(), QSet<QString>{u"r1"_s});
        // A second press on the same image while it downloads does nothing.
        awaitTask(state->downloads().downloadAsset(state->catalogue().visibleResultAssets().first()));
        // Still one request: the busy marker of r1 turned the second press away.
        QCOMPARE(backend->downloads, QStringList{u"r1"_s});
        backend->downloadGate.start(0);
        // A QCoro task can only be moved, not copied. Waiting for it here ensures that the file is
        // written before the folder is examined.
        awaitTask(std::move(task));

        QVERIFY(state->busyAssetIds().isEmpty());
        // In code point order "-" comes before ".", so the numbered copy stands first.
        QCOMPARE(folderEntries(dir.path()), (QStringList{u"主图-2.png"_s, u"主图.png"_s}));
        QCOMPARE(fileBytes(dir.filePath(u"主图.png"_s)), QByteArray("already here"));
        QCOMPARE(fileBytes(dir.filePath(u"主图-2.png"_s)), kPngHead + "bytes of r1");
        QCOMPARE(notices(notice), QStringList{u"图片已保存到“%1”。"_s.arg(dir.path())});
    }

    // A WebP result is known by its signature, so it is saved as it came even where no WebP reader is
    // installed.
    void aWebpResultIsSavedAsReceived() {
        QTemporaryDir dir;
        auto backend = oneProductWithResults({asset(u"w1"_s, u"result"_s, u"主图.webp"_s)});
        // The length 16 is given because the literal contains zero bytes, at which it would
        // otherwise end. The bytes have the signature but hold no decodable picture, so a save
        // that tried to decode them would fail.
        const QByteArray webp = QByteArray("RIFF\x24\x00\x00\x00WEBPVP8 ", 16) + QByteArray(24, '\x01');
        // Replaces the bytes with the PNG signature that the helper stored for this id.
        backend->files.insert(u"w1"_s, webp);
        auto state = makeState(backend);
        state->downloads().setFolderChooser(chooseFolder(dir.path()));
        awaitTask(state->downloads().downloadAsset(state->catalogue().visibleResultAssets().first()));
        QCOMPARE(folderEntries(dir.path()), QStringList{u"主图.webp"_s});
        QCOMPARE(fileBytes(dir.filePath(u"主图.webp"_s)), webp);
    }

    void downloadingASelection_data() {
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QStringList>("saved");
        QTest::addColumn<QString>("message");
        // 主图.png exists already, so the first image becomes 主图-2.png. The second has the same name
        // but for the case of its extension and ends as 主图-2-2.png. The third only has its
        // extension put in lower case.
        QTest::newRow("all saved, repeats numbered")
            << QStringList{u"a"_s, u"b"_s, u"c"_s}
            << QStringList{u"主图-2-2.png"_s, u"主图-2.png"_s, u"主图.png"_s, u"细节.jpg"_s}
            << u"已保存 3 张算法生成商品图到“%1”。"_s;
        // The failure in the middle does not stop the series: c is still fetched and saved. The
        // message then gives the numbers and not the folder.
        QTest::newRow("a failed image is counted, the rest saved")
            << QStringList{u"a"_s, u"broken"_s, u"c"_s}
            << QStringList{u"主图-2.png"_s, u"主图.png"_s, u"细节.jpg"_s}
            << u"已保存 2 张，1 张下载失败，请重试。"_s;
    }
    void downloadingASelection() {
        QFETCH(QStringList, ids);
        QFETCH(QStringList, saved);
        QFETCH(QString, message);
        QTemporaryDir dir;
        writeFile(dir.filePath(u"主图.png"_s), "already here");
        // b differs from a only in the case of the extension. Treated as different names, the two
        // could overwrite each other on a file system that ignores case.
        const QHash<QString, QString> names{{u"a"_s, u"主图.png"_s},
                                            {u"b"_s, u"主图.PNG"_s},
                                            {u"broken"_s, u"坏图.png"_s},
                                            {u"c"_s, u"细节.JPG"_s}};
        QList<StudioAsset> results;
        for (const QString& id : ids)
            results << asset(id, u"result"_s, names.value(id));
        auto backend = oneProductWithResults(results);
        auto state = makeState(backend);
        state->downloads().setFolderChooser(chooseFolder(dir.path()));
        QSignalSpy notice(state.get(), &ProductImagesPageState::notice);

        awaitTask(state->downloads().downloadSelectedAssets(state->catalogue().visibleResultAssets()));

        // Each image is requested once and in the order shown, the failing one included.
        QCOMPARE(backend->downloads, ids);
        QCOMPARE(folderEntries(dir.path()), saved);
        QCOMPARE(fileBytes(dir.filePath(u"主图.png"_s)), QByteArray("already here"));
        QCOMPARE(fileBytes(dir.filePath(u"主图-2.png"_s)), kPngHead + "bytes of a");
        QVERIFY(!state->downloads().downloadingSelection());
        // Only the message about full success has a place for the folder, which is not known until
        // the test runs. The other is compared as it stands.
        QCOMPARE(notices(notice), QStringList{message.contains(u"%1"_s) ? message.arg(dir.path()) : message});
    }

    // Nothing is fetched, nothing stored, no marker left set; only a folder that is not one is reported.
    void downloadsWithoutAFolder_data() {
        QTest::addColumn<bool>("selection");
        QTest::addColumn<int>("folder"); // 0 cancelled, 1 blank, 2 below a regular file
        // The same three answers are tried on both ways of saving, which gives six rows and shows
        // that single and batch downloads treat a missing folder alike.
        for (const bool selection : {false, true}) {
            const char* which = selection ? "selection, " : "one, ";
            QTest::newRow(QByteArray(which).append("cancelled").constData()) << selection << 0;
            QTest::newRow(QByteArray(which).append("blank").constData()) << selection << 1;
            QTest::newRow(QByteArray(which).append("below a file").constData()) << selection << 2;
        }
    }
    void downloadsWithoutAFolder() {
        QFETCH(bool, selection);
        QFETCH(int, folder);
        QTemporaryDir dir;
        writeFile(dir.filePath(u"plain"_s), "not a folder");
        // A path below a regular file can never be a folder and cannot be created either, whatever
        // rights the test runs with.
        const QString below = dir.filePath(u"plain/images"_s);
        auto backend = oneProductWithResults({asset(u"r1"_s, u"result"_s)});
        auto state = makeState(backend);
        state->downloads().setFolderChooser(
            chooseFolder(folder == 0 ? std::nullopt : std::optional(folder == 1 ? u"  "_s : below)));
        QSignalSpy notice(state.get(), &ProductImagesPageState::notice);

        if (selection)
            awaitTask(state->downloads().downloadSelectedAssets(state->catalogue().visibleResultAssets()));
        else
            awaitTask(state->downloads().downloadAsset(state->catalogue().visibleResultAssets().first()));

        // The folder is checked before any bytes are fetched, so a download is not spent on a
        // place that cannot take it.
        QVERIFY(backend->downloads.isEmpty());
        QCOMPARE(folderEntries(dir.path()), QStringList{u"plain"_s});
        QVERIFY(state->busyAssetIds().isEmpty());
        QVERIFY(!state->downloads().downloadingSelection());
        // Cancelling and a blank answer pass without a word, as the user chose nothing. Only the
        // unusable path is reported, and the message names it.
        QCOMPARE(notices(notice),
                 folder == 2 ? QStringList{u"所选保存文件夹不存在。（%1）"_s.arg(below)} : QStringList{});
    }

    void aFolderGoneBeforeTheBytesArriveLeavesNothingBehind() {
        QTemporaryDir dir;
        const QString folder = dir.filePath(u"out"_s);
        QVERIFY(QDir().mkpath(folder));
        auto backend = oneProductWithResults({asset(u"r1"_s, u"result"_s)});
        // Puts the change of the folder between the check at the start and the moment of writing.
        backend->holdDownload = true;
        auto state = makeState(backend);
        state->downloads().setFolderChooser(chooseFolder(folder));
        QSignalSpy notice(state.get(), &ProductImagesPageState::notice);

        auto task = state->downloads().downloadAsset(state->catalogue().visibleResultAssets().first());
        // The folder becomes a regular file: even root cannot write below it.
        QVERIFY(QDir(folder).removeRecursively());
        writeFile(folder, "now a file");
        backend->downloadGate.start(0);
        awaitTask(std::move(task));

        // "out" is listed as a file, namely the one written above. Nothing else, such as a
        // temporary file, was left beside it.
        QCOMPARE(folderEntries(dir.path()), QStringList{u"out"_s});
        QVERIFY(state->busyAssetIds().isEmpty());
        QCOMPARE(notice.size(), 1);
        // Only the beginning of the message is compared, so any detail after it is left open.
        QVERIFY(notice.at(0).at(0).toString().startsWith(u"无法写入所选保存文件夹"_s));
    }

    void aDownloadThatHangsGivesUpAtItsLimit() {
        QTemporaryDir dir;
        auto backend = oneProductWithResults({asset(u"r1"_s, u"result"_s)});
        backend->holdDownload = true; // released only after the state has given up
        // A limit of 20 ms in place of the 60 seconds the helper otherwise uses, so giving up can
        // be tested quickly.
        auto state = makeState(backend, std::nullopt, std::chrono::milliseconds(20));
        state->downloads().setFolderChooser(chooseFolder(dir.path()));
        QSignalSpy notice(state.get(), &ProductImagesPageState::notice);

        // Comes back although the gate was never opened, so it is the limit that ends the wait.
        awaitTask(state->downloads().downloadAsset(state->catalogue().visibleResultAssets().first()));

        QVERIFY(folderEntries(dir.path()).isEmpty());
        QVERIFY(state->busyAssetIds().isEmpty());
        QCOMPARE(notices(notice), QStringList{u"图片下载超时，请稍后重试。"_s});
        // The abandoned call ends later, as a real one does when its connection times out; held for ever, its
        // frame and the backend it keeps would never be freed.
        backend->downloadGate.start(0);
        // The single-shot gate turns inactive when it fires, which shows that the event loop ran
        // and the waiting call was woken before the test ends.
        QTRY_VERIFY(!backend->downloadGate.isActive());
    }

    // The columns separate what was sent from what is left on show: a declined deletion is never
    // sent, while a refused one is sent and still leaves the image in place.
    void deletingAGeneratedImage_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<QStringList>("deleted");
        QTest::addColumn<QStringList>("left");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("declined") << u"r1"_s << false << QStringList{} << QStringList{u"r1"_s, u"locked"_s}
                                  << QStringList{};
        QTest::newRow("confirmed") << u"r1"_s << true << QStringList{u"r1"_s} << QStringList{u"locked"_s}
                                   << QStringList{u"已删除生成图片。"_s};
        QTest::newRow("refused by the service")
            << u"locked"_s << true << QStringList{u"locked"_s} << QStringList{u"r1"_s, u"locked"_s}
            << QStringList{u"图片正在使用"_s};
    }
    void deletingAGeneratedImage() {
        QFETCH(QString, id);
        QFETCH(bool, confirm);
        QFETCH(QStringList, deleted);
        QFETCH(QStringList, left);
        QFETCH(QStringList, shown);
        auto backend = oneProductWithResults(
            {asset(u"r1"_s, u"result"_s, u"主图.final.png"_s), asset(u"locked"_s, u"result"_s)});
        auto state = makeState(backend);
        QStringList asked;
        // Records both texts of the question and answers with the row's choice without suspending.
        state->downloads().setConfirmer([&asked, confirm](QString title, QString text) -> QCoro::Task<bool> {
            asked << title << text;
            co_return confirm;
        });
        QSignalSpy notice(state.get(), &ProductImagesPageState::notice);
        // The results stand in the order in which they were given to the fake: r1 first, "locked"
        // second.
        const StudioAsset target = id == u"r1"_s ? state->catalogue().visibleResultAssets().at(0)
                                                 : state->catalogue().visibleResultAssets().at(1);

        awaitTask(state->downloads().deleteGeneratedAsset(target));

        // Only the last extension is cut from the name: 主图.final.png is asked about as 主图.final.
        // The other image has a plain name and is not checked here.
        if (id == u"r1"_s)
            QCOMPARE(asked, (QStringList{u"删除已生成商品图"_s, u"确认删除 主图.final 吗？"_s}));
        QCOMPARE(backend->deletions, deleted);
        QStringList shownIds;
        for (const StudioAsset& a : state->catalogue().visibleResultAssets())
            shownIds << a.id;
        QCOMPARE(shownIds, left);
        QVERIFY(state->busyAssetIds().isEmpty());
        QCOMPARE(notices(notice), shown);
    }

    void aDeleteAnsweredAfterTheProductChangedLeavesTheNewProductAlone() {
        auto backend = oneProductWithResults({asset(u"r1"_s, u"result"_s)});
        backend->catalogue << product(u"p2"_s);
        backend->workspaces.insert(u"p2"_s, workspaceWithPhoto());
        auto state = makeState(backend);
        // Holds the confirmation, not the request, so the product can be changed while the
        // question is still open.
        QTimer gate;
        gate.setSingleShot(true);
        state->downloads().setConfirmer([&gate](QString, QString) -> QCoro::Task<bool> {
            co_await qCoro(&gate, &QTimer::timeout);
            co_return true;
        });
        auto task = state->downloads().deleteGeneratedAsset(state->catalogue().visibleResultAssets().first());
        awaitTask(state->catalogue().changeProduct(u"p2"_s));
        // Taken after the switch, whose own read must not be counted.
        const int reads = backend->workspaceReads;
        gate.start(0);
        awaitTask(std::move(task));
        // The user confirmed the deletion of this image, so it is still sent although another
        // product is on show by then.
        QCOMPARE(backend->deletions, QStringList{u"r1"_s});
        // No workspace is read after the deletion, since the result belongs to a product that is
        // no longer shown and p2 has nothing to refresh.
        QCOMPARE(backend->workspaceReads, reads);
        QCOMPARE(state->catalogue().selectedProjectId(), u"p2"_s);
    }

    void materialAndLogoUploads() {
        auto backend = oneProductWithPhoto();
        backend->materials.insert(u"p1"_s,
                                  {asset(u"m0"_s, u"creative_material"_s), asset(u"l0"_s, u"brand_logo"_s)});
        auto state = makeState(backend);
        QCOMPARE(idsOf(state->catalogue().creativeMaterials()), QStringList{u"m0"_s});
        QSignalSpy notice(state.get(), &ProductImagesPageState::notice);
        QStringList titles;

        // First a cancelled dialog: its title is recorded, but nothing is uploaded and no message
        // appears.
        state->inputs().setImageFileChooser(chooseFile(std::nullopt, &titles));
        awaitTask(state->inputs().uploadCreativeMaterial());
        QVERIFY(backend->materialUploads.isEmpty());

        state->inputs().setImageFileChooser(chooseFile(u"/tmp/scene.png"_s, &titles));
        awaitTask(state->inputs().uploadCreativeMaterial());
        QCOMPARE(idsOf(state->catalogue().creativeMaterials()),
                 (QStringList{u"m0"_s, u"creative_material-1"_s}));
        // A new image material is only added to the library. A new logo, by contrast, is also
        // selected and stored at once, as the checks below show.
        QVERIFY(state->settings().selectedVisualMaterialIds().isEmpty());
        awaitTask(state->inputs().uploadBrandLogo());
        QCOMPARE(idsOf(state->catalogue().brandLogos()), (QStringList{u"l0"_s, u"brand_logo-2"_s}));
        QCOMPARE(state->settings().brandLogoAssetId(), u"brand_logo-2"_s);
        QCOMPARE(backend->storedSettings(u"p1"_s).value(u"brand_logo_asset_id"_s).toString(),
                 u"brand_logo-2"_s);

        // No titles list is passed here, so this third upload dialog after the cancelled one
        // leaves no trace, and the list ends with three entries.
        state->inputs().setImageFileChooser(chooseFile(u"/tmp/broken.txt"_s));
        awaitTask(state->inputs().uploadBrandLogo());
        // The refused upload leaves the logo chosen before in place.
        QCOMPARE(state->settings().brandLogoAssetId(), u"brand_logo-2"_s);
        QVERIFY(!state->inputs().uploadingLogo() && !state->inputs().uploadingMaterial());
        QCOMPARE(titles, (QStringList{u"选择图片素材"_s, u"选择图片素材"_s, u"选择商品 Logo"_s}));
        QCOMPARE(notices(notice),
                 (QStringList{u"图片素材已加入当前商品素材库。"_s, u"商品 Logo 已加入当前商品素材库。"_s,
                              u"仅支持 PNG、JPEG、WebP 格式的图片。"_s}));

        state->inputs().selectBrandLogo(std::nullopt);
        QVERIFY(!state->settings().brandLogoAssetId());
        // The field is written as an explicit null. If it were missing, the lookup would give an
        // undefined value, for which isNull is false.
        QVERIFY(backend->storedSettings(u"p1"_s).value(u"brand_logo_asset_id"_s).isNull());
    }

    void aMaterialArrivingForAnotherProductIsNotShown() {
        auto backend = oneProductWithPhoto();
        backend->catalogue << product(u"p2"_s);
        backend->workspaces.insert(u"p2"_s, workspaceWithPhoto());
        backend->holdUpload = true;
        auto state = makeState(backend);
        state->inputs().setImageFileChooser(chooseFile(u"/tmp/scene.png"_s));
        QSignalSpy notice(state.get(), &ProductImagesPageState::notice);

        auto task = state->inputs().uploadCreativeMaterial();
        QVERIFY(state->inputs().uploadingMaterial());
        // The switch happens while the upload is held, so its answer finds another product on
        // show.
        awaitTask(state->catalogue().changeProduct(u"p2"_s));
        backend->uploadGate.start(0);
        awaitTask(std::move(task));

        // The upload itself counts: the material is filed under p1, the product it was started
        // for, and would be listed on returning there.
        QCOMPARE(backend->materials.value(u"p1"_s).size(), 1);
        QVERIFY(state->catalogue().creativeMaterials().isEmpty());
        // A message about the current product's library would be wrong for p2, so the late success
        // is passed over in silence.
        QVERIFY(notice.isEmpty());
        // The marker belongs to the upload and not to the product, so it must be cleared after a
        // switch too. Otherwise p2 could not upload.
        QVERIFY(!state->inputs().uploadingMaterial());
    }

    void atMostThreeImageMaterials() {
        auto backend = oneProductWithPhoto();
        for (const char* id : {"m1", "m2", "m3", "m4"})
            backend->materials[u"p1"_s] << asset(QString::fromLatin1(id), u"creative_material"_s);
        auto state = makeState(backend);
        QSignalSpy notice(state.get(), &ProductImagesPageState::notice);
        // Ticks four in a row. The fourth is refused with a message and does not push out an
        // earlier one.
        for (const char* id : {"m1", "m2", "m3", "m4"})
            state->inputs().toggleVisualMaterial(QString::fromLatin1(id), true);
        QCOMPARE(state->settings().selectedVisualMaterialIds(), (QStringList{u"m1"_s, u"m2"_s, u"m3"_s}));
        QCOMPARE(notices(notice), QStringList{u"每次最多选择 3 张图片素材。"_s});
        // Unticking frees a place, and the new tick goes to the end. The order is therefore that
        // of ticking, m1, m3, m4, and it is also the order in which the ids are sent.
        state->inputs().toggleVisualMaterial(u"m2"_s, false);
        state->inputs().toggleVisualMaterial(u"m4"_s, true);
        QCOMPARE(state->settings().selectedVisualMaterialIds(), (QStringList{u"m1"_s, u"m3"_s, u"m4"_s}));
        QCOMPARE(backend->storedSettings(u"p1"_s).value(u"selected_visual_material_ids"_s).toArray().size(),
                 3);
    }

    // Ticks kept for images that are no longer in the library (a newer run replaced the results) neither
    // count against the limit nor stay stored.
    void ticksOfImagesThatLeftTheLibraryAreDropped() {
        auto backend = oneProductWithPhoto();
        backend->materials[u"p1"_s] = {asset(u"m1"_s, u"creative_material"_s)};
        backend->workspaces[u"p1"_s].resultAssets = {asset(u"r1"_s, u"main_visual"_s),
                                                     asset(u"r2"_s, u"main_visual"_s)};
        // Two of the three stored ticks point to images that are gone. If they still counted, the
        // limit of three would be reached and the next tick refused.
        backend->storeSettings(u"p1"_s, u"{\"selected_visual_material_ids\":[\"old1\",\"old2\",\"r1\"]}"_s);
        auto state = makeState(backend);
        QCOMPARE(state->settings().selectedVisualMaterialIds(), QStringList{u"r1"_s});
        QSignalSpy notice(state.get(), &ProductImagesPageState::notice);
        // A generated image can be ticked as well as an uploaded material, and both count towards
        // the same limit: r1, r2 and m1 fill it.
        state->inputs().toggleVisualMaterial(u"r2"_s, true);
        state->inputs().toggleVisualMaterial(u"m1"_s, true);
        QCOMPARE(state->settings().selectedVisualMaterialIds(), (QStringList{u"r1"_s, u"r2"_s, u"m1"_s}));
        QVERIFY(notice.isEmpty());

        // A new run's results replace r1 and r2: their ticks go, the material's stays, a new tick is taken.
        backend->workspaces[u"p1"_s].resultAssets = {asset(u"r3"_s, u"main_visual"_s)};
        // A poll is enough to remove the ticks, and the cleaned list is stored at once rather than
        // with the next change.
        awaitTask(state->poll());
        QCOMPARE(state->settings().selectedVisualMaterialIds(), QStringList{u"m1"_s});
        QCOMPARE(backend->storedSettings(u"p1"_s).value(u"selected_visual_material_ids"_s).toArray(),
                 QJsonArray{u"m1"_s});
        state->inputs().toggleVisualMaterial(u"r3"_s, true);
        QCOMPARE(state->settings().selectedVisualMaterialIds(), (QStringList{u"m1"_s, u"r3"_s}));
        QVERIFY(notice.isEmpty());
    }

    // A switch that fails half way leaves nothing of the previous product to be sent, saved or shown under
    // the new one; its retry completes the switch.
    void aFailedSwitchCarriesNothingOver() {
        auto backend = oneProductWithPhoto();
        backend->catalogue << product(u"p2"_s);
        backend->workspaces.insert(u"p2"_s, workspaceWithPhoto());
        backend->materials[u"p1"_s] = {asset(u"logo1"_s, u"brand_logo"_s),
                                       asset(u"m1"_s, u"creative_material"_s)};
        backend->materials[u"p2"_s] = {asset(u"logo2"_s, u"brand_logo"_s)};
        // Gives p1 a platform, a logo and a tick of its own, three values that would be recognised
        // if they turned up under p2.
        backend->storeSettings(u"p1"_s, u"{\"platform\":\"jd\",\"brand_logo_asset_id\":\"logo1\","
                                        "\"selected_visual_material_ids\":[\"m1\"]}"_s);
        auto state = makeState(backend);
        QCOMPARE(state->settings().brandLogoAssetId(), u"logo1"_s);

        // Only p2's materials fail. Its workspace could be read, so the switch breaks off half way
        // and not at the start.
        backend->failingMaterials.insert(u"p2"_s);
        QSignalSpy notice(state.get(), &ProductImagesPageState::notice);
        awaitTask(state->catalogue().changeProduct(u"p2"_s));
        // The new product is selected although its load failed. The error and the missing ready
        // mark tell this apart from a product that simply has no materials.
        QCOMPARE(state->catalogue().selectedProjectId(), u"p2"_s);
        QCOMPARE(state->catalogue().productLoadError(), u"网络连接失败，请检查网络后重试。"_s);
        QVERIFY(!state->catalogue().productReady());
        QVERIFY(state->catalogue().brandLogos().isEmpty());
        QVERIFY(state->catalogue().creativeMaterials().isEmpty());
        QVERIFY(state->settings().selectedVisualMaterialIds().isEmpty());
        QCOMPARE(state->settings().brandLogoAssetId(), std::nullopt);

        // Neither the poll nor the button makes up for the missing product.
        awaitTask(state->poll());
        QVERIFY(!state->catalogue().imageProject());
        // p2 has a workspace with a photo in the fake, so only the incomplete load stands in the
        // way of this run.
        state->generation().generate();
        QCoreApplication::processEvents();
        QVERIFY(backend->generated.isEmpty());
        state->settings().setPlatform(u"tmall"_s);
        // The change of platform just made must not be stored: the settings in memory do not
        // belong to p2, and saving them would give it an entry it never had.
        QVERIFY(!backend->preferences.contains(ProductImageSettings::preferenceKey(u"p2"_s)));
        // p1 remains the last product until a switch is complete, so the next start does not open
        // one that could not be loaded.
        QCOMPARE(backend->preferences.value(ProductImageSettings::lastProductKey()), u"p1"_s);
        // Only the first notice is compared, the one that reports the failed switch.
        QCOMPARE(notices(notice).first(), u"网络连接失败，请检查网络后重试。"_s);

        backend->failingMaterials.clear();
        awaitTask(state->catalogue().retryProductLoad());
        QVERIFY(state->catalogue().productReady());
        QVERIFY(state->catalogue().productLoadError().isEmpty());
        // Neither p1's "jd" nor the "tmall" set during the failure: the retry starts p2 from its
        // own settings, here the defaults.
        QCOMPARE(state->settings().platform(), u"taobao"_s);
        QCOMPARE(state->catalogue().brandLogos().size(), 1);
        state->inputs().selectBrandLogo(u"logo2"_s);
        state->generation().generate();
        QTRY_COMPARE(backend->generated.size(), 1);
        // The run after the retry carries p2's id and logo and no materials, so nothing ticked for
        // p1 reaches the service.
        QCOMPARE(backend->generated[0].productId, u"p2"_s);
        QCOMPARE(backend->generated[0].brandLogoAssetId, u"logo2"_s);
        QVERIFY(backend->generated[0].compositionAssetIds.isEmpty());
        QCOMPARE(backend->storedSettings(u"p1"_s)[u"platform"_s].toString(), u"jd"_s);
        QTRY_VERIFY(state->generation().pendingGenerations().isEmpty());
    }

    void imageTexts() {
        auto backend = oneProductWithPhoto();
        auto state = makeState(backend);
        QSignalSpy notice(state.get(), &ProductImagesPageState::notice);
        // Goes the way the page does: fill the field, then press add. What is left in the field
        // afterwards tells whether the text was taken.
        const auto add = [&state](const QString& text) {
            state->inputs().setImageText(text);
            state->inputs().addImageText();
        };

        add(u"  冷水速溶  "_s);
        QVERIFY(state->inputs().imageText().isEmpty());
        // A text that is already present is not added and stays in the field, while one that was
        // taken empties it.
        add(u"冷水速溶"_s); // the same text after trimming
        QCOMPARE(state->inputs().imageText(), u"冷水速溶"_s);
        add(u"   "_s);
        // Seven more texts join the first and make 8, the limit. The blank one before them was
        // ignored without a message.
        for (int i = 2; i <= 8; ++i)
            add(u"卖点 %1"_s.arg(i));
        add(u"第九条"_s);
        QCOMPARE(state->settings().textMaterials().size(), 8);
        QCOMPARE(notices(notice), QStringList{u"最多保留 8 条图片文字。"_s});
        // The id is the clock's milliseconds times 1000. That leaves room for telling texts apart
        // that are added within one tick of the clock.
        QCOMPARE(state->settings().textMaterials().first().id, u"text-%1"_s.arg(kNow * 1000));
        QSet<QString> ids;
        for (const TextMaterial& m : state->settings().textMaterials())
            ids.insert(m.id);
        QCOMPARE(ids.size(), 8); // one clock tick, eight ids
        QVERIFY(state->settings().selectedTextMaterialIds().isEmpty());

        const QString first = state->settings().textMaterials().at(0).id;
        const QString second = state->settings().textMaterials().at(1).id;
        state->inputs().toggleTextMaterial(first, true);
        state->inputs().toggleTextMaterial(second, true);

        // Editing keeps the id and so the tick; a blank edit or a cancel changes nothing.
        QList<std::optional<TextMaterial>> answers{TextMaterial{u"x"_s, u"  醇厚回甘 "_s},
                                                   TextMaterial{u"x"_s, u" "_s}, std::nullopt};
        // Hands out the prepared answers one per call. Their id "x" is deliberately not that of
        // the edited text, to show that the editor's id is not taken over.
        state->inputs().setTextMaterialEditor(
            [&answers](TextMaterial) -> QCoro::Task<std::optional<TextMaterial>> {
                co_return answers.takeFirst();
            });
        // Edits the same text three times: a real change that needs trimming, a blank one, and a
        // cancel. After the last two the result of the first must still stand.
        for (int i = 0; i < 3; ++i)
            awaitTask(state->inputs().editTextMaterial(1));
        QCOMPARE(state->settings().textMaterials().at(1).id, second);
        QCOMPARE(state->settings().textMaterials().at(1).content, u"醇厚回甘"_s);

        // Removing a text takes its tick along, so only the second one stays ticked and no stored
        // id points to a text that is gone.
        state->inputs().removeTextMaterial(0);
        QCOMPARE(state->settings().selectedTextMaterialIds(), QStringList{second});
        QCOMPARE(state->settings().textMaterials().size(), 7);
        const QJsonObject stored = backend->storedSettings(u"p1"_s);
        QCOMPARE(stored.value(u"text_materials"_s).toArray().size(), 7);
        QCOMPARE(stored.value(u"selected_text_material_ids"_s).toArray(), QJsonArray{second});
    }

    void suggestedTexts_data() {
        QTest::addColumn<int>("existing");
        QTest::addColumn<qint64>("credit");
        QTest::addColumn<QStringList>("suggested");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<QStringList>("shown");
        // 8 minus 6 leaves 2 places. "卖点 2" is already there, the first "新一" is taken, its repeat
        // is skipped, "新二" fills the last place and "新三" is dropped without a message. The 3
        // points are exactly the price, so they suffice.
        QTest::newRow("six texts, five suggestions: two kept, known ones skipped")
            << 6 << qint64(3) << QStringList{u"卖点 2"_s, u"新一"_s, u"新一"_s, u"新二"_s, u"新三"_s}
            << QStringList{u"卖点 1"_s, u"卖点 2"_s, u"卖点 3"_s, u"卖点 4"_s,
                           u"卖点 5"_s, u"卖点 6"_s, u"新一"_s,   u"新二"_s}
            << QStringList{};
        // One point short of the price of 3: the refusal comes before the request, so the
        // suggestion held ready by the fake must not appear.
        QTest::newRow("two points left")
            << 1 << qint64(2) << QStringList{u"新一"_s} << QStringList{u"卖点 1"_s}
            << QStringList{u"服务额度不足，算法生成文字素材需要 3 点。"_s};
    }
    void suggestedTexts() {
        QFETCH(int, existing);
        QFETCH(qint64, credit);
        QFETCH(QStringList, suggested);
        QFETCH(QStringList, after);
        QFETCH(QStringList, shown);
        auto backend = oneProductWithPhoto();
        backend->credit = credit;
        backend->suggestions = suggested;
        auto state = makeState(backend);
        // The existing texts are added through the page's own inputs, before the spy is attached.
        for (int i = 1; i <= existing; ++i) {
            state->inputs().setImageText(u"卖点 %1"_s.arg(i));
            state->inputs().addImageText();
        }
        QSignalSpy notice(state.get(), &ProductImagesPageState::notice);

        awaitTask(state->inputs().suggestImageTexts());

        QCOMPARE(textContents(*state), after);
        QCOMPARE(notices(notice), shown);
        QVERIFY(!state->inputs().suggestingTexts());
        // In these rows a message appears only when the call was refused, so an empty list also
        // means that the request went out.
        const bool sent = shown.isEmpty();
        // The key joins product and clock time. It ends in the clock's milliseconds times 1000
        // exactly, even though texts with ids from the same clock were added before.
        QCOMPARE(backend->suggestionKeys,
                 sent ? QStringList{u"selling-points-p1-%1 p1"_s.arg(kNow * 1000)} : QStringList{});
        QCOMPARE(backend->quotaRefreshes, sent ? 1 : 0);
        // Suggested texts are only offered: they join the list without being ticked, so they do
        // not go into an image unasked.
        QVERIFY(state->settings().selectedTextMaterialIds().isEmpty());
        QCOMPARE(backend->storedSettings(u"p1"_s).value(u"text_materials"_s).toArray().size(), after.size());
    }

    void choosingWhichImagesToSave_data() {
        QTest::addColumn<std::optional<QStringList>>("picked");
        QTest::addColumn<QStringList>("downloaded");
        // The picker's answer is treated as a set. It says c, a, but the images are saved in the
        // order of the results, a, c.
        QTest::newRow("two of three, in the order shown")
            << std::optional(QStringList{u"c"_s, u"a"_s}) << QStringList{u"a"_s, u"c"_s};
        QTest::newRow("cancelled") << std::optional<QStringList>() << QStringList{};
        // Confirming with no ticks is a different answer from cancelling, but both must end
        // without a download.
        QTest::newRow("none ticked") << std::optional(QStringList{}) << QStringList{};
    }
    void choosingWhichImagesToSave() {
        QFETCH(std::optional<QStringList>, picked);
        QFETCH(QStringList, downloaded);
        QTemporaryDir dir;
        auto backend = oneProductWithResults(
            {asset(u"a"_s, u"result"_s), asset(u"b"_s, u"result"_s), asset(u"c"_s, u"result"_s)});
        auto state = makeState(backend);
        state->downloads().setFolderChooser(chooseFolder(dir.path()));
        QStringList offered;
        state->downloads().setDownloadPicker(
            [&offered, picked](QList<StudioAsset> assets) -> QCoro::Task<std::optional<QStringList>> {
                offered = idsOf(assets);
                co_return picked;
            });

        awaitTask(state->downloads().showBatchDownloadPicker());

        // The picker is offered the full list of visible results, not just some of them, and in
        // the same order.
        QCOMPARE(offered, idsOf(state->catalogue().visibleResultAssets()));
        QCOMPARE(backend->downloads, downloaded);
        // Each asset's file name comes from its own id, so every download gives one file and the
        // numbers can be compared.
        QCOMPARE(folderEntries(dir.path()).size(), downloaded.size());
    }

    void nothingToChooseFrom() {
        auto state = makeState(oneProductWithPhoto());
        bool asked = false;
        state->downloads().setDownloadPicker(
            [&asked](QList<StudioAsset>) -> QCoro::Task<std::optional<QStringList>> {
                asked = true;
                co_return std::nullopt;
            });
        // The workspace has a photo but no results. The original must not be offered, and a
        // message takes the place of an empty picker.
        QSignalSpy notice(state.get(), &ProductImagesPageState::notice);
        awaitTask(state->downloads().showBatchDownloadPicker());
        QVERIFY(!asked);
        QCOMPARE(notices(notice), QStringList{u"暂无可下载的算法生成图片。"_s});
    }

    void previewAddresses_data() {
        QTest::addColumn<std::optional<QString>>("publicUrl");
        QTest::addColumn<std::optional<QString>>("thumbnailUrl");
        QTest::addColumn<QString>("shown");
        // The full picture wins when both addresses exist; the thumbnail is only a substitute.
        QTest::newRow("full picture")
            << std::optional(u"/files/a.png"_s) << std::optional(u"/files/a-s.png"_s)
            << u"http://service.test/files/a.png"_s;
        QTest::newRow("thumbnail only") << std::optional<QString>() << std::optional(u"/files/a-s.png"_s)
                                        << u"http://service.test/files/a-s.png"_s;
        QTest::newRow("nothing to show") << std::optional<QString>() << std::optional<QString>() << QString();
    }
    void previewAddresses() {
        QFETCH(std::optional<QString>, publicUrl);
        QFETCH(std::optional<QString>, thumbnailUrl);
        QFETCH(QString, shown);
        auto state = makeState(oneProductWithPhoto());
        QStringList opened;
        // Records the address, already resolved to a full one, as the previewer receives it.
        state->downloads().setPreviewer([&opened](QString address, StudioAsset) -> QCoro::Task<void> {
            opened << address;
            co_return;
        });
        StudioAsset a = asset(u"a"_s, u"result"_s);
        a.publicUrl = publicUrl;
        a.thumbnailUrl = thumbnailUrl;
        awaitTask(state->downloads().openAssetPreview(a));
        // Without any address the previewer is not called at all, rather than being opened with an
        // empty one.
        QCOMPARE(opened, shown.isEmpty() ? QStringList{} : QStringList{shown});
    }
};

// Runs with a QCoreApplication and no graphical interface. The event loop it provides is what
// drives the gates, timers and QTRY waits. The generated moc file is included after it because the
// class with Q_OBJECT is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(ProductImagesStateTest)
#include "ProductImagesStateTest.moc"
