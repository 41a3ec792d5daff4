// The client against a stand-in whose routes fail on purpose: for every endpoint family the client uses
// and every kind of fault, one user action goes through the fault, then through the same service without
// it. Every cell holds the same promises: the user reads one message (a background poll: none), written
// for the user and with nothing internal in it, no busy flag stays set, what was typed is still there, the
// action works once the fault clears, and a paid action is charged once (a code credited once, a cancelled
// run refunded), also when it is repeated with its idempotency key or code.
//
// A family is one row of `families()`: the routes it faults and the probe that drives its state object.
// Families of pages that are not built yet join the table as they land. The table is cut into parts
// (`VORNALUX_FAULT_GROUP`) that ctest runs side by side.
#include "FaultWorld.h"
#include "domain/Credits.h"

#include "core/di/Container.h"
#include "core/di/StartupProviders.h"
#include "core/network/NetworkProviders.h"
#include "core/session/SessionView.h"
#include "features/auth/application/AppSessionController.h"
#include "features/auth/data/AccountRepository.h"
#include "features/batch_generation/application/BatchGenerationPageState.h"
#include "features/batch_generation/domain/BatchRules.h"
#include "features/billing/application/BillingPageState.h"
#include "features/dashboard/application/DashboardPageState.h"
#include "features/dashboard/data/DashboardRepository.h"
#include "features/jobs/application/JobsPageState.h"
#include "features/jobs/domain/JobRules.h"
#include "features/materials/application/MaterialsPageState.h"
#include "features/poster_editor/application/PosterEditorPageState.h"
#include "features/product_copy/application/ProductCopyPageState.h"
#include "features/product_images/application/ProductImagesCalls.h"
#include "features/product_images/application/ProductImagesPageState.h"
#include "features/projects/application/ProjectsPageState.h"

#include <QApplication>
#include <QDir>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace reliability;

namespace {

// A started task kept alive until it ends.
struct Running {
    // Empty before the first action, which counts as not running. A later action assigns over it,
    // so it tells about the latest one only.
    std::optional<QCoro::Task<void>> task;
    bool running() const { return task && !task->isReady(); }
};

// --- session and quota: signing in by phone ------------------------------------------------------------

class SessionProbe : public Probe {
public:
    // Drives a sign-in from nothing. The container gets its overrides before the controller is
    // built on it, and initialize() is awaited here, while the service still answers, so that the
    // fault meets the sign-in and not the start-up.
    explicit SessionProbe(FaultWorld& world) {
        // A machine with no session yet: its own keychain and client, the world's service and preferences.
        m_storage =
            std::make_shared<SecureTokenStorage>(std::make_shared<MemoryKeyStore>(), world.preferences);
        // The client, the container and the controller share this one notifier. With separate
        // ones, what the client reports through it would not reach the controller.
        auto notifier = std::make_shared<SessionInvalidationNotifier>();
        auto api = std::make_shared<ApiClient>(AppConfig::fromEnvironmentName(u"testing"_s),
                                               world.preferences, m_storage, notifier, FaultWorld::kTimeouts);
        m_container.overrideWithValue(
            appConfigProvider, std::make_shared<AppConfig>(AppConfig::fromEnvironmentName(u"testing"_s)));
        m_container.overrideWithValue(appPreferencesProvider, world.preferences);
        m_container.overrideWithValue(secureTokenStorageProvider, m_storage);
        m_container.overrideWithValue(sessionInvalidationNotifierProvider, notifier);
        m_container.overrideWithValue(apiClientProvider, api);
        m_controller =
            std::make_unique<AppSessionController>(m_container, world.preferences, notifier, u"0.3.2"_s);
        awaitTask(m_controller->initialize());
    }
    void act() override {
        // The controller is passed as an argument and not captured. A coroutine copies its
        // parameters into its own frame, but captures stay in the lambda object, which is gone at
        // the end of this statement while the coroutine may still be waiting.
        m_running.task = [](AppSessionController* controller) -> QCoro::Task<void> {
            const QString phone = u"13900139000"_s;
            // A repeat goes on from where the first pass stopped. If the code was sent and only
            // the verification failed, no second code is requested; if sending fails, there is
            // nothing to verify and the action ends.
            if (!controller->codeSent() && !co_await controller->sendPhoneCode(phone))
                co_return;
            co_await controller->verifyPhoneCode(phone,
                                                 QString::fromLatin1(vornalux::service::test::kSmsCode));
        }(m_controller.get());
    }
    // The controller's state is asked as well as the task. A state left at sendingCode or
    // verifyingCode after the coroutine ended would keep this true, and cell() would time out on
    // it; that is how a stuck busy flag is found.
    bool busy() const override {
        const SessionState state = m_controller->state();
        return m_running.running() || state == SessionState::sendingCode ||
               state == SessionState::verifyingCode || state == SessionState::refreshing;
    }
    bool done() const override { return m_controller->state() == SessionState::signedIn; }
    QStringList shown() const override {
        return m_controller->message() ? QStringList{*m_controller->message()} : QStringList{};
    }

private:
    std::shared_ptr<SecureTokenStorage> m_storage;
    // Declared before the controller, so it is destroyed after it.
    Container m_container;
    std::unique_ptr<AppSessionController> m_controller;
    Running m_running;
};

// --- dashboard: the summary -----------------------------------------------------------------------------

class DashboardProbe : public Probe {
public:
    explicit DashboardProbe(FaultWorld& world)
        : m_repository(std::make_shared<DashboardRepository>(world.api)) {}
    // The page state is built on the first action, when the service is already broken, so no
    // summary can have arrived earlier. A repeat reloads the same page. busy(), done() and shown()
    // use the state without a check and therefore need act() first.
    void act() override {
        if (!m_state)
            m_state = std::make_unique<DashboardPageState>([r = m_repository] { return r->fetchSummary(); },
                                                           DashboardPageState::SessionInfo{});
        m_state->reload();
    }
    // reload() leaves no task to hold here, so the loading state of the summary is the only sign
    // that the request is still under way.
    bool busy() const override { return m_state->summary().isLoading(); }
    bool done() const override { return m_state->summary().isReady(); }
    QStringList shown() const override {
        return m_state->summary().hasFailed() ? QStringList{m_state->summary().error()} : QStringList{};
    }

private:
    std::shared_ptr<DashboardRepository> m_repository;
    std::unique_ptr<DashboardPageState> m_state;
};

// --- products: the catalogue and creating a product, and the paid selling-point suggestion ---------------

class ProductFormProbe : public Probe {
public:
    // One filled-in form serves two rows: creating the product is free, the suggestion costs 3.
    enum class Action { create, suggest };

    ProductFormProbe(FaultWorld& world, Action action)
        : m_world(world)
        , m_action(action) {
        ProductCatalogueCalls calls = ProductCatalogueCalls::of(world.studio);
        // The original call is copied out before it is replaced. The wrapper notes the input and
        // passes it on unchanged, which lets repeatPaid() send the very same request again.
        auto suggest = calls.suggestSellingPoints;
        calls.suggestSellingPoints = [this, suggest](DraftSellingPointsInput input) {
            m_lastSuggestion = input;
            return suggest(std::move(input));
        };
        FaultWorld* w = &world;
        // The balance is read straight from the world and refresh() ends at once, so these rows
        // need no session controller.
        m_state = std::make_unique<ProjectsPageState>(
            calls, CreditAccess{.remaining = [w] { return w->remaining(); },
                                .refresh = []() -> QCoro::Task<void> { co_return; }});
        // Each reading is one higher than the last, beginning with 1000001, so two actions never
        // see the same time.
        m_state->setClock([this] { return ++m_tick; });
        QObject::connect(m_state.get(), &ProjectsPageState::notice, m_state.get(),
                         [this](const QString& text) { messages << text; });
        // The form as the seller filled it in before the action.
        m_state->setText(ProjectsPageState::Field::Name, kName);
        m_state->setPrimaryCategory(u"食品饮料"_s);
        m_state->setSecondaryCategory(u"粮油调味"_s);
        m_state->setText(ProjectsPageState::Field::Brand, u"山野"_s);
        m_state->setText(ProjectsPageState::Field::NewSellingPoint, u"低温冷榨"_s);
        // Moves the typed text into the list as its first entry. Both checkKept(), which looks at
        // index 0, and done(), which wants more than one entry, count on it.
        m_state->addSellingPoint();
        // Lets the first load of the catalogue end before cell() breaks the service; otherwise the
        // fault could hit this load and not the action under test.
        QTest::qWaitFor([this] { return !m_state->catalogue().isLoading(); }, 40000);
    }
    void act() override {
        m_running.task = m_action == Action::create ? m_state->create() : m_state->suggestSellingPoints();
    }
    bool busy() const override {
        return m_running.running() || m_state->creating() || m_state->suggesting() ||
               m_state->catalogue().isLoading();
    }
    bool done() const override {
        // One selling point was typed by hand, so a second one can only have come from the
        // suggestion.
        if (m_action == Action::suggest)
            return m_state->sellingPoints().size() > 1;
        if (!m_state->catalogue().isReady())
            return false;
        // Creating counts as done once the reloaded catalogue lists the product by name. A product
        // that was stored but cannot be seen by the user is not enough.
        const auto& products = *m_state->catalogue().value();
        return std::any_of(products.begin(), products.end(),
                           [](const StudioProject& p) { return p.name == kName; });
    }
    void checkKept() const override {
        QCOMPARE(m_state->text(ProjectsPageState::Field::Name), kName);
        QCOMPARE(m_state->text(ProjectsPageState::Field::Brand), u"山野"_s);
        QCOMPARE(m_state->primaryCategory(), std::optional<QString>(u"食品饮料"_s));
        // value(0) gives an empty string for an empty list, so a lost selling point shows up as a
        // failed comparison and not as an access out of range.
        QCOMPARE(m_state->sellingPoints().value(0), u"低温冷榨"_s);
    }
    // The same error can arrive both as a notice and as the page's error message. It is listed
    // once, because cell() accepts exactly one message after a failure.
    QStringList shown() const override {
        QStringList all = messages;
        if (m_state->errorMessage() && !all.contains(*m_state->errorMessage()))
            all << *m_state->errorMessage();
        return all;
    }
    // A cost of 0 also keeps cell() from calling repeatPaid(), which in the create row would find
    // no recorded suggestion.
    qint64 cost() const override { return m_action == Action::suggest ? 3 : 0; }
    void repeatPaid() override {
        (void)awaitTask(m_world.studio->suggestDraftSellingPoints(*m_lastSuggestion));
    }

private:
    static inline const QString kName = u"冷榨山茶油"_s;
    FaultWorld& m_world;
    Action m_action;
    std::unique_ptr<ProjectsPageState> m_state;
    std::optional<DraftSellingPointsInput> m_lastSuggestion;
    qint64 m_tick = 1'000'000;
    Running m_running;
};

// --- the product images workbench: loading, generating, uploading photos, saving results ----------------

class WorkbenchProbe : public Probe {
public:
    enum class Action { load, generate, upload, download };

    // Prepares just what the action needs while the service still answers: a product and a photo
    // in every row, an uploaded original for generating and downloading, and a finished run for
    // downloading. The load row gets no page yet.
    WorkbenchProbe(FaultWorld& world, Action action)
        : m_world(world)
        , m_action(action) {
        CreateProjectInput input;
        input.name = u"竹纤维毛巾"_s;
        input.productName = input.name;
        input.category = u"家居日用"_s;
        m_productId = awaitTask(world.studio->createProject(input)).id;
        m_photo = writePhoto(world.path(u"front.png"_s), Qt::darkRed);
        // The upload row starts without an original, so that done() can ask for exactly one.
        if (action == Action::generate || action == Action::download)
            (void)awaitTask(world.studio->uploadOriginal(m_photo, m_productId));
        // This run is paid for during the setup, before cell() reads its starting balance, so the
        // download row itself costs nothing.
        if (action == Action::download) {
            GenerateImagesInput generate;
            generate.productId = m_productId;
            generate.platform = u"taobao"_s;
            generate.aspectRatio = u"3:4"_s;
            generate.outputCount = 1;
            generate.outputSpecs = {{u"MAIN_VISUAL"_s, 1}};
            generate.idempotencyKey = u"setup-run"_s;
            (void)awaitTask(world.studio->generateImages(generate));
            // The run renders on after its answer; the results are there once the workspace lists them.
            QTest::qWaitFor(
                [&] {
                    return !ProductImageRules::visibleResultAssets(
                                awaitTask(world.studio->getImageProject(m_productId)))
                                .isEmpty();
                },
                30000);
        }
        FaultWorld* w = &world;
        m_backend = ProductImagesCalls::of(world.studio,
                                           CreditAccess{.remaining = [w] { return w->remaining(); },
                                                        .refresh = []() -> QCoro::Task<void> { co_return; }},
                                           world.preferences);
        m_folder = world.path(u"saved"_s);
        QDir().mkpath(m_folder);
        // The load row leaves the page unopened, so that its very first load is the one that meets
        // the fault.
        if (action != Action::load)
            start();
    }
    void act() override {
        switch (m_action) {
        case Action::load:
            // Opening the page is the first action of this row. The repeat calls load() on the
            // same page, with the text typed there still to be kept.
            if (!m_state)
                start();
            else
                m_running.task = m_state->load();
            break;
        case Action::generate:
            m_state->generation().generate();
            // The pending entry disappears from the list when the run ends, so it is copied now.
            // cost() needs its output count and repeatPaid() its id and settings.
            if (!m_state->generation().pendingGenerations().isEmpty())
                m_pending = m_state->generation().pendingGenerations().constLast();
            break;
        case Action::upload:
            m_running.task = m_state->inputs().uploadOriginalFiles({m_photo});
            break;
        case Action::download:
            // The whole set of visible results is saved, so the number of files can later be
            // compared with the number of results.
            m_running.task =
                m_state->downloads().downloadSelectedAssets(m_state->catalogue().visibleResultAssets());
            break;
        }
    }
    bool busy() const override {
        // generate() hands back no task, so a run counts as busy for as long as the page lists it
        // as pending. The other flags cover loading, uploading and saving.
        return m_running.running() || m_state->loading() || m_state->busy() ||
               m_state->downloads().downloadingSelection() ||
               !m_state->generation().pendingGenerations().isEmpty();
    }
    bool done() const override {
        switch (m_action) {
        case Action::load:
            // A failed load also ends the loading state, so the selected product has to be the
            // expected one as well.
            return !m_state->loading() && m_state->catalogue().selectedProjectId() == m_productId;
        case Action::generate:
            return !m_state->catalogue().visibleResultAssets().isEmpty();
        case Action::upload:
            // Exactly one original is asked for: a photo stored twice, once through the fault and
            // once by the repeat, would not count as done.
            return m_state->catalogue().imageProject() &&
                   m_state->catalogue().imageProject()->originalAssets.size() == 1;
        case Action::download: {
            // Saved means whole images: a proxy's error page or half a body must not pass for one.
            const QStringList files = savedFiles();
            // The count takes in hidden files, so a leftover part file beside the images also
            // spoils the match. Each file then has to decode as an image.
            return !files.isEmpty() && files.size() == m_state->catalogue().visibleResultAssets().size() &&
                   std::all_of(files.begin(), files.end(), [this](const QString& f) {
                       return !QImage(QDir(m_folder).filePath(f)).isNull();
                   });
        }
        }
        return false;
    }
    void checkKept() const override {
        QCOMPARE(m_state->inputs().imageText(), u"限时特惠"_s);
        // In the load row the product becomes selected through the load itself, so after a failure
        // there is no selection to compare.
        if (m_action != Action::load)
            QCOMPARE(m_state->catalogue().selectedProjectId(), std::optional<QString>(m_productId));
        // A save that failed leaves no half-written image behind.
        if (m_action == Action::download)
            QCOMPARE(savedFiles(), QStringList());
    }
    qint64 cost() const override {
        // Each image costs 9, so one output makes 9 and two would make 18. Without a pending entry
        // the cost is 0, and cell() then leaves out repeatPaid(), which reads that entry.
        return m_action == Action::generate && m_pending ? qint64(m_pending->outputCount()) * 9 : 0;
    }
    void repeatPaid() override {
        // The request is put together again from the pending entry. Its id is the idempotency key,
        // so the service meets a key it has already seen; a new key would ask for a second paid
        // run.
        GenerateImagesInput again;
        again.productId = m_pending->productId;
        again.platform = m_pending->platform;
        again.aspectRatio = m_pending->aspectRatio;
        again.generationMode = m_pending->generationMode;
        again.outputCount = m_pending->outputCount();
        again.outputSpecs = m_pending->outputCounts;
        again.idempotencyKey = m_pending->id;
        (void)awaitTask(m_world.studio->generateImages(again));
    }
    bool longCall() const override { return m_action == Action::generate; }

private:
    // Builds the page the way it opens for this product. The constructor calls it for most rows,
    // and the load row calls it from act(). The download limit of 8 seconds lets a hanging file
    // request end well within the 40 seconds cell() waits.
    void start() {
        m_state = std::make_unique<ProductImagesPageState>(
            m_backend, m_productId,
            ProductImagesPageState::Options{.downloadTimeout = std::chrono::seconds(8)});
        // Answers at once with the prepared folder, as no one is there to use a dialog.
        m_state->downloads().setFolderChooser(
            [folder = m_folder]() -> QCoro::Task<std::optional<QString>> { co_return folder; });
        // Each run gets a key of its own, as a later click would.
        m_state->setClock(
            [this] { return QDateTime::fromMSecsSinceEpoch(1'800'000'000'000 + ++m_tick * 1000); });
        QObject::connect(m_state.get(), &ProductImagesPageState::notice, m_state.get(),
                         [this](const QString& text) { messages << text; });
        // The other rows wait for the page to load and drop what it said meanwhile, so that only
        // messages of the action are counted. In the load row those messages are what is being
        // tested, so they stay.
        if (m_action != Action::load) {
            QTRY_VERIFY_WITH_TIMEOUT(!m_state->loading(), 40000);
            messages.clear();
        }
        // Typed after the load where the row waits for one, and while it is still running in the
        // load row. Either way checkKept() expects the text to outlast the failure.
        m_state->inputs().setImageText(u"限时特惠"_s);
    }
    QStringList savedFiles() const { return QDir(m_folder).entryList(QDir::Files | QDir::Hidden); }

    FaultWorld& m_world;
    Action m_action;
    QString m_productId;
    QString m_photo;
    QString m_folder;
    ProductImagesCalls m_backend;
    std::unique_ptr<ProductImagesPageState> m_state;
    // Set when the generation starts and kept after the page has dropped the entry.
    std::optional<PendingGeneration> m_pending;
    // Counted in seconds by the clock: the first reading is 1800000001000 ms, the next
    // 1800000002000 ms.
    qint64 m_tick = 0;
    Running m_running;
};

// --- a signed-in user: the session controller whose balance the pages read and reload after a paid run ----

class SignedInSession {
public:
    // Signs in by phone on the world's keychain and client, as the same account the world set up.
    explicit SignedInSession(FaultWorld& world) {
        m_container.overrideWithValue(
            appConfigProvider, std::make_shared<AppConfig>(AppConfig::fromEnvironmentName(u"testing"_s)));
        m_container.overrideWithValue(appPreferencesProvider, world.preferences);
        // Storage, notifier and client are the world's own, so the requests the pages send through
        // the world go out with the session opened here.
        m_container.overrideWithValue(secureTokenStorageProvider, world.storage);
        m_container.overrideWithValue(sessionInvalidationNotifierProvider, world.notifier);
        m_container.overrideWithValue(apiClientProvider, world.api);
        controller = std::make_shared<AppSessionController>(m_container, world.preferences, world.notifier,
                                                            u"0.3.2"_s);
        // The controller is built on the container and then registered in it, so this override can
        // only follow the construction. credit() looks things up in the same container.
        m_container.overrideWithValue(sessionControllerProvider, controller);
        awaitTask(controller->initialize());
        controller->setPrivacyPolicyAccepted(true);
        const QString phone = u"13800138000"_s;
        awaitTask(controller->sendPhoneCode(phone));
        awaitTask(controller->verifyPhoneCode(phone, QString::fromLatin1(vornalux::service::test::kSmsCode)));
        // Ends the whole program. Without a session the rows that follow would report failures
        // that have nothing to do with the fault under test.
        if (controller->state() != SessionState::signedIn)
            qFatal("the fault matrix could not sign in");
    }
    // Tied to this container, so the page that receives it has to go before the session does.
    CreditAccess credit() { return sessionCreditAccess(m_container); }
    Container& container() { return m_container; }

    std::shared_ptr<AppSessionController> controller;

private:
    Container m_container;
};

// Creates the product, and with a colour also uploads a plain photo as its original. The photo
// file is named after the product's id, so photos of several products do not overwrite each other.
StudioProject addProduct(FaultWorld& world, const QString& name, std::optional<QColor> photo = {}) {
    CreateProjectInput input;
    input.name = name;
    input.productName = name;
    input.category = u"食品饮料 / 茶咖饮品"_s;
    input.sellingPoints = u"冷水速溶、醇厚回甘"_s;
    const StudioProject product = awaitTask(world.studio->createProject(input));
    if (photo)
        (void)awaitTask(
            world.studio->uploadOriginal(writePhoto(world.path(product.id + u".png"_s), *photo), product.id));
    return product;
}

// One product image, as the workbench asks for it.
GenerateImagesInput imageRun(const QString& productId, const QString& key) {
    GenerateImagesInput generate;
    generate.productId = productId;
    generate.platform = u"taobao"_s;
    generate.aspectRatio = u"3:4"_s;
    generate.outputCount = 1;
    // The counts listed here add up to outputCount: one main visual, one image.
    generate.outputSpecs = {{u"MAIN_VISUAL"_s, 1}};
    generate.idempotencyKey = key;
    return generate;
}

// Every job of the user has ended, so that no hold is left for a restart to hand back.
void waitForJobsToEnd(FaultWorld& world) {
    QTest::qWaitFor(
        [&] {
            // An empty list does not count as finished, since the run just started may not be
            // listed yet. Each round asks the service again, for at most 30 seconds.
            const QList<StudioUnifiedJob> jobs = awaitTask(world.studio->listJobs());
            return !jobs.isEmpty() && std::none_of(jobs.begin(), jobs.end(), JobRules::isCancellable);
        },
        30000);
}

// --- product copy: the paid plan (and, on its own row, the balance reload that follows it) -------------

class CopyProbe : public Probe {
public:
    // Serves two rows. In one the copy request itself meets the fault, in the other only the
    // balance reload after it does, which is why this probe works with a real session and not with
    // a fixed balance.
    explicit CopyProbe(FaultWorld& world)
        : m_world(world)
        , m_session(world) {
        m_productId = addProduct(world, u"山野冷萃咖啡"_s).id;
        ProductCopyCalls calls = ProductCopyCalls::of(world.studio);
        // Notes the input on its way to the service, so that repeatPaid() can send it again
        // unchanged.
        calls.generateCopy = [this, generate = calls.generateCopy](GenerateCopyInput input) {
            m_last = input;
            return generate(std::move(input));
        };
        m_state = std::make_unique<ProductCopyPageState>(calls, m_session.credit(), m_productId);
        m_state->setClock([this] { return ++m_tick; });
        QObject::connect(m_state.get(), &ProductCopyPageState::notice, m_state.get(),
                         [this](const QString& text) { messages << text; });
        m_state->load();
        QTest::qWaitFor([this] { return !m_state->loading(); }, 40000);
        // Typed once the page has loaded, so the texts are there when the fault strikes and
        // checkKept() can ask for them.
        m_state->setKeywords(kKeywords);
        m_state->setDirection(kDirection);
    }
    void act() override { m_running.task = m_state->generate(); }
    bool busy() const override { return m_running.running() || m_state->generating() || m_state->loading(); }
    // The page starts without copy, so one entry proves the plan arrived. In the balance row the
    // copy may arrive although the reload fails; cell() then takes the action as gone through and
    // does not repeat it.
    bool done() const override { return !m_state->contents().isEmpty(); }
    void checkKept() const override {
        QCOMPARE(m_state->keywords(), kKeywords);
        QCOMPARE(m_state->direction(), kDirection);
        QCOMPARE(m_state->selectedProductId(), std::optional<QString>(m_productId));
    }
    qint64 cost() const override { return 5; }
    // cell() comes here only after it has seen the charge, so the request has been sent and m_last
    // is set.
    void repeatPaid() override { (void)awaitTask(m_world.studio->generateCopy(*m_last)); }

private:
    static inline const QString kKeywords = u"办公室咖啡"_s;
    static inline const QString kDirection = u"突出冷水三秒速溶"_s;
    FaultWorld& m_world;
    // Declared before the page state, so it is destroyed after it: the page works with the credit
    // access taken from this session.
    SignedInSession m_session;
    QString m_productId;
    std::unique_ptr<ProductCopyPageState> m_state;
    std::optional<GenerateCopyInput> m_last;
    qint64 m_tick = 1'765'000'000'000'000;
    Running m_running;
};

// --- the poster workbench: paid poster copy, paid AI design, saving the draft ---------------------------

class PosterProbe : public Probe {
public:
    enum class Action { copy, design, draft };

    PosterProbe(FaultWorld& world, Action action)
        : m_world(world)
        , m_action(action)
        , m_session(world) {
        // The product gets a photo, as the AI design is asked for with an asset id.
        m_productId = addProduct(world, u"冷榨山茶油"_s, QColor(Qt::darkGreen)).id;
        PosterEditorCalls calls = PosterEditorCalls::of(world.studio);
        // Both paid calls are wrapped to keep their arguments, the key first. repeatPaid() unpacks
        // them in the same order, so a change to one tuple has to be made in both places.
        calls.generatePosterCopy = [this, generate = calls.generatePosterCopy](
                                       QString key, QString type, QString productId, QString direction) {
            m_lastCopy = {key, type, productId, direction};
            return generate(key, type, productId, direction);
        };
        calls.generateAiPoster = [this, generate = calls.generateAiPoster](QString key, QString draftId,
                                                                           QString assetId) {
            m_lastDesign = {key, draftId, assetId};
            return generate(key, draftId, assetId);
        };
        m_state = std::make_unique<PosterEditorPageState>(calls, m_session.credit(), m_productId);
        m_state->setClock([this] { return ++m_tick; });
        QObject::connect(m_state.get(), &PosterEditorPageState::notice, m_state.get(),
                         [this](const QString& text) { messages << text; });
        QTest::qWaitFor([this] { return !m_state->loading(); }, 40000);
        // Stands for what the seller typed. checkKept() looks for it in the form, and the draft
        // row looks for it in the saved draft.
        m_state->setText(PosterRules::Field::Promotion, kPromotion);
    }
    void act() override {
        switch (m_action) {
        case Action::copy:
            m_running.task = m_state->generatePosterCopy();
            break;
        case Action::design:
            m_running.task = m_state->generateAiDesign();
            break;
        case Action::draft:
            // saveDraft() returns a task with a result, while the probe holds tasks without one,
            // so this coroutine awaits it and drops the result. The state is an argument for the
            // same reason as in the session probe: a capture would not outlive the statement.
            m_running.task = [](PosterEditorPageState* state) -> QCoro::Task<void> {
                auto saving = state->saveDraft();
                (void)co_await std::move(saving);
            }(m_state.get());
            break;
        }
    }
    bool busy() const override {
        return m_running.running() || m_state->loading() || m_state->saving() || m_state->generating() ||
               m_state->generatingCopy();
    }
    bool done() const override {
        switch (m_action) {
        case Action::copy:
            return !m_state->copyPlans().isEmpty();
        case Action::design:
            return m_state->selectedGeneratedPoster().has_value();
        case Action::draft:
            // A draft alone is not enough. The typed promotion has to be in its canvas under
            // "price", so an earlier draft without the text does not pass as the saved one.
            return m_state->currentDraft() &&
                   m_state->currentDraft()->canvasSchema.value(u"price"_s).toString() == kPromotion;
        }
        return false;
    }
    void checkKept() const override {
        QCOMPARE(m_state->text(PosterRules::Field::Promotion), kPromotion);
        QCOMPARE(m_state->selectedProductId(), std::optional<QString>(m_productId));
    }
    // Copy costs 3, a design 9, and saving a draft nothing.
    qint64 cost() const override { return m_action == Action::copy ? 3 : m_action == Action::design ? 9 : 0; }
    void repeatPaid() override {
        if (m_action == Action::copy) {
            const auto& [key, type, productId, direction] = *m_lastCopy;
            (void)awaitTask(m_world.studio->generatePosterCopy(key, type, productId, direction));
        } else {
            // Only the design can get here, since a draft costs nothing and cell() does not repeat
            // free actions.
            const auto& [key, draftId, assetId] = *m_lastDesign;
            (void)awaitTask(m_world.studio->generateAiPoster(key, draftId, assetId));
        }
    }
    // Only the design is treated as a call that may rightly stay open for minutes; a hanging copy
    // or draft request has to end by itself.
    bool longCall() const override { return m_action == Action::design; }

private:
    static inline const QString kPromotion = u"首发价 39 元"_s;
    FaultWorld& m_world;
    Action m_action;
    SignedInSession m_session;
    QString m_productId;
    std::unique_ptr<PosterEditorPageState> m_state;
    std::optional<std::tuple<QString, QString, QString, QString>> m_lastCopy;
    std::optional<std::tuple<QString, QString, QString>> m_lastDesign;
    qint64 m_tick = 1'765'000'000'000'000;
    Running m_running;
};

// --- batch runs: starting one (paid, held at once) and the poll that shows the runs --------------------

class BatchProbe : public Probe {
public:
    enum class Action { start, poll };

    BatchProbe(FaultWorld& world, Action action)
        : m_world(world)
        , m_action(action)
        , m_session(world) {
        m_productId = addProduct(world, u"折叠露营椅"_s).id;
        BatchGenerationCalls calls = BatchGenerationCalls::of(world.studio);
        // Keeps the last input for repeatPaid(), with the key the page gave it.
        calls.createBatchRun = [this, create = calls.createBatchRun](CreateBatchRunInput input) {
            m_last = input;
            return create(std::move(input));
        };
        m_state = std::make_unique<BatchGenerationPageState>(calls, m_session.credit());
        m_state->setClock([this] { return ++m_tick; });
        QObject::connect(m_state.get(), &BatchGenerationPageState::notice, m_state.get(),
                         [this](const QString& text) { messages << text; });
        m_state->load();
        // Waits for a board that is ready and not merely done loading, because the selection made
        // next refers to a product on it.
        QTest::qWaitFor([this] { return m_state->board().isReady(); }, 40000);
        m_state->setOperation(u"COPY"_s);
        m_state->toggle(m_productId, true);
        m_state->setKeywords(kKeywords);
        // The run is started through the repository, past the page, so the board does not know of
        // it.
        if (action == Action::poll) {
            // A run the board has not seen yet: the poll brings it.
            CreateBatchRunInput input{.operation = u"COPY"_s,
                                      .productIds = {m_productId},
                                      .platform = u"general"_s,
                                      .idempotencyKey = u"batch-setup"_s};
            (void)awaitTask(world.studio->createBatchRun(input));
            // Once the run has ended, its charge belongs to the setup and not to the difference
            // cell() measures, and the poll row can expect a cost of 0.
            QTest::qWaitFor(
                [&] {
                    const auto runs = awaitTask(world.studio->listBatchRuns());
                    return !runs.isEmpty() && !BatchRules::isActive(runs.first().status);
                },
                30000);
        }
    }
    void act() override {
        m_running.task = m_action == Action::start ? m_state->startRun() : m_state->refresh();
    }
    bool busy() const override {
        return m_running.running() || m_state->submitting() || m_state->board().isLoading();
    }
    // Neither row has a run on the board before the action. Exactly one is expected after it, so a
    // start that reached the service through the fault and was started again by the repeat would
    // be noticed here.
    bool done() const override { return m_state->runs().size() == 1; }
    void checkKept() const override {
        QCOMPARE(m_state->keywords(), kKeywords);
        // A failed start must keep the ticked product too, or the user would have to choose the
        // products again.
        QCOMPARE(m_state->selectedIds(), QStringList{m_productId});
        QCOMPARE(m_state->operation(), u"COPY"_s);
        // The board shown before the failed poll stays.
        QVERIFY(m_state->board().isReady());
        QCOMPARE(m_state->products().size(), 1);
    }
    QStringList shown() const override {
        QStringList all = messages;
        // A failed board carries its error itself and sends it through no list of notices here, so
        // it is added. In the poll row it would break the silence that cell() asks for.
        if (m_state->board().hasFailed())
            all << m_state->board().error();
        return all;
    }
    qint64 cost() const override { return m_action == Action::start ? 5 : 0; }
    void repeatPaid() override { (void)awaitTask(m_world.studio->createBatchRun(*m_last)); }
    // Makes cell() expect no message at all when the poll fails, where other actions need exactly
    // one.
    bool quiet() const override { return m_action == Action::poll; }

private:
    static inline const QString kKeywords = u"露营季"_s;
    FaultWorld& m_world;
    Action m_action;
    SignedInSession m_session;
    QString m_productId;
    std::unique_ptr<BatchGenerationPageState> m_state;
    std::optional<CreateBatchRunInput> m_last;
    qint64 m_tick = 1'765'000'000'000'000;
    Running m_running;
};

// --- the materials library: the list and an upload ---------------------------------------------------

class MaterialsProbe : public Probe {
public:
    enum class Action { list, upload };

    // The list row puts one material on the service and leaves the page unloaded; the upload row
    // loads the empty library first. Both therefore end with exactly one material, which is all
    // done() has to ask.
    MaterialsProbe(FaultWorld& world, Action action)
        : m_action(action) {
        m_photo = writePhoto(world.path(u"material.png"_s), Qt::darkCyan);
        m_state = std::make_unique<MaterialsPageState>(MaterialCalls::of(world.studio));
        // Picks the prepared photo at once in place of a file dialog.
        m_state->setFilePicker(
            [photo = m_photo]() -> QCoro::Task<std::optional<QString>> { co_return photo; });
        QObject::connect(m_state.get(), &MaterialsPageState::notice, m_state.get(),
                         [this](const QString& text) { messages << text; });
        if (action == Action::list) {
            (void)awaitTask(world.studio->uploadMaterial(m_photo));
        } else {
            m_state->reload();
            QTest::qWaitFor([this] { return !m_state->materials().isLoading(); }, 40000);
        }
    }
    void act() override {
        if (m_action == Action::list)
            m_state->reload();
        else
            m_running.task = m_state->upload();
    }
    bool busy() const override {
        // reload() leaves no task here, so the list's own loading state covers the list row, while
        // the task and the uploading flag cover the upload.
        return m_running.running() || m_state->materials().isLoading() || m_state->uploading();
    }
    bool done() const override {
        // For an upload this also asks that the list was brought up to date afterwards: a material
        // that is stored but not shown does not count.
        return m_state->materials().isReady() && m_state->materials().value()->size() == 1;
    }
    QStringList shown() const override {
        QStringList all = messages;
        if (m_state->materials().hasFailed())
            all << m_state->materials().error();
        return all;
    }

private:
    Action m_action;
    QString m_photo;
    std::unique_ptr<MaterialsPageState> m_state;
    Running m_running;
};

// --- the job monitor: its load, its poll and cancelling a running job -----------------------------------

class JobsProbe : public Probe {
public:
    enum class Action { list, poll, cancel };

    // The list row has a finished job and a page that never loaded, the poll row a page that
    // loaded before the job existed, and the cancel row no job at all, since it starts its own in
    // act().
    JobsProbe(FaultWorld& world, Action action)
        : m_world(world)
        , m_action(action) {
        m_productId = addProduct(world, u"竹纤维毛巾"_s, QColor(Qt::darkBlue)).id;
        m_state = std::make_unique<JobsPageState>(JobCalls::of(world.studio));
        // Says yes at once in place of the confirmation dialog; without an answer the cancelling
        // could not go on.
        m_state->setCancelConfirmer([]() -> QCoro::Task<std::optional<bool>> { co_return true; });
        QObject::connect(m_state.get(), &JobsPageState::notice, m_state.get(),
                         [this](const QString& text) { messages << text; });
        if (action == Action::poll)
            awaitTask(m_state->load()); // the list as it was before the run: the poll brings the run
        if (action != Action::cancel) {
            (void)awaitTask(world.studio->generateImages(imageRun(m_productId, u"setup-run"_s)));
            waitForJobsToEnd(world);
        }
    }
    void act() override {
        switch (m_action) {
        case Action::list:
            m_running.task = m_state->load();
            break;
        case Action::poll:
            // The argument is what sets the poll apart from the ordinary load in the list row.
            m_running.task = m_state->load(true);
            break;
        case Action::cancel: {
            // A run of its own each time: the restart that clears the fault ends the runs it finds. Its
            // request answers when the run ends, so it is left to run while the job is cancelled.
            m_run.task = [](std::shared_ptr<StudioRepository> studio,
                            GenerateImagesInput input) -> QCoro::Task<void> {
                try {
                    auto generating = studio->generateImages(std::move(input));
                    (void)co_await std::move(generating);
                } catch (...) {
                    // Cancelled or cut off by the restart: either way it ends without a charge.
                }
            }(m_world.studio, imageRun(m_productId, u"run-%1"_s.arg(++m_runs)));
            // The page has to know the job before it can cancel it, so it is reloaded until a
            // running job shows. This works while the fault is on, because this row breaks only
            // the cancel route and not the list.
            QTest::qWaitFor(
                [this] {
                    awaitTask(m_state->load());
                    return m_state->hasRunningJob();
                },
                20000);
            // A copy, so the iterator found in it stays valid even if the page replaces its own
            // list.
            const QList<StudioUnifiedJob> jobs = m_state->jobs();
            const auto running = std::find_if(jobs.begin(), jobs.end(), JobRules::isCancellable);
            if (running != jobs.end())
                m_running.task = m_state->cancelJob(*running);
            break;
        }
        }
    }
    bool busy() const override {
        // m_run is left out on purpose: the image request answers only when the run ends, and what
        // is measured here is the cancelling. A job still marked as cancelling after the task
        // ended keeps the probe busy and fails the row.
        return m_running.running() || m_state->loading() ||
               std::any_of(m_state->jobs().begin(), m_state->jobs().end(),
                           [this](const StudioUnifiedJob& job) { return m_state->isCancelling(job.id); });
    }
    bool done() const override {
        // The notice of success is the proof, compared word for word, so a change of its text in
        // the client has to be made here too.
        if (m_action == Action::cancel)
            return messages.contains(u"任务已取消，不会扣除服务额度。"_s);
        return !m_state->errorMessage() && m_state->jobs().size() == 1;
    }
    QStringList shown() const override {
        QStringList all = messages;
        if (m_state->errorMessage() && !all.contains(*m_state->errorMessage()))
            all << *m_state->errorMessage();
        return all;
    }

private:
    FaultWorld& m_world;
    Action m_action;
    QString m_productId;
    std::unique_ptr<JobsPageState> m_state;
    // Gives each run a key of its own, "run-1" for the first pass and "run-2" for the repeat. With
    // the same key the second request would be a repeat of the first and not a new run to cancel.
    int m_runs = 0;
    Running m_run;
    Running m_running;
};

// --- the credit page: packs, an order, a redeem code through the session controller, the usage logs ----

class WalletProbe : public Probe {
public:
    enum class Action { packs, order, redeem, usage };

    // Opens the page and loads the lists the row does not test, so that a failure of the other
    // list cannot add a second message.
    WalletProbe(FaultWorld& world, Action action)
        : m_world(world)
        , m_action(action)
        , m_session(world) {
        // Placed directly in the service's credit ledger, worth 100 points, before the page is
        // opened.
        world.service().context().credits().addRedeemCode(kCode, 100);
        start();
        // The packs row skips this load, and the usage row skips the one below, so each meets the
        // fault with its first request.
        if (action != Action::packs)
            m_state->reloadPacks();
        if (action != Action::usage)
            m_state->reloadUsageLogs();
        QTest::qWaitFor([this] { return !m_state->packs().isLoading() && !m_state->usageLogs().isLoading(); },
                        40000);
        if (action == Action::redeem)
            m_state->setRedeemCode(kCode);
        // The pack is remembered now because act() opens a new page for the order, and that page
        // has not loaded any packs.
        if (action == Action::order)
            m_pack = standardPack();
    }
    void act() override {
        switch (m_action) {
        case Action::packs:
            m_state->reloadPacks();
            break;
        case Action::usage:
            m_state->reloadUsageLogs();
            break;
        case Action::redeem:
            m_running.task = m_state->redeem();
            break;
        case Action::order: {
            // The stand-in comes back on another port after each restart, and the checkout is opened only
            // on the service's own address: the page is opened afresh against the service as it is now.
            start();
            m_running.task = m_state->buy(m_pack);
            break;
        }
        }
    }
    bool busy() const override {
        return m_running.running() || m_state->packs().isLoading() || m_state->usageLogs().isLoading() ||
               m_state->redeeming() || m_state->buyingPackId() || m_state->checking();
    }
    bool done() const override {
        switch (m_action) {
        case Action::packs:
            // The service offers packs, so an empty list would mean that the answer was not
            // understood.
            return m_state->packs().isReady() && !m_state->packs().value()->isEmpty();
        case Action::usage:
            // Being ready is enough here: an account that has used nothing has an empty log.
            return m_state->usageLogs().isReady();
        case Action::redeem:
            // The page empties the field after a successful redemption. checkKept() asks for the
            // opposite after a failure, when the code has to be still there.
            return m_state->redeemCode().isEmpty();
        case Action::order:
            // Both are needed: an order number the page follows and exactly one opened checkout.
            // m_opened is not emptied between the passes, so a second checkout for the same story
            // would show.
            return m_state->pendingOrderNumber().has_value() && m_opened.size() == 1;
        }
        return false;
    }
    void checkKept() const override {
        if (m_action == Action::redeem)
            QCOMPARE(m_state->redeemCode(), kCode);
        // Holds for all four actions: whatever failed, the user must not have been sent to a
        // payment page.
        QVERIFY(m_opened.isEmpty());
    }
    QStringList shown() const override {
        QStringList all = messages;
        if (m_state->packs().hasFailed())
            all << m_state->packs().error();
        if (m_state->usageLogs().hasFailed())
            all << m_state->usageLogs().error();
        return all;
    }
    // The code credits 100 points once.
    qint64 cost() const override { return m_action == Action::redeem ? -100 : 0; }
    // Goes to the controller and not through the page, whose field is empty by now. The same code
    // must leave the balance as it is.
    void repeatPaid() override { (void)awaitTask(m_session.controller->redeemCode(kCode)); }

private:
    // As the page's own factory wires it: wallet calls from the account repository, redeeming and the
    // balance from the session controller.
    void start() {
        // The calls stored in the page state use this pointer later on. It stays valid because
        // m_session is declared before m_state and so is destroyed after it.
        Container* container = &m_session.container();
        std::shared_ptr<AppSessionController> session = m_session.controller;
        BillingCalls calls{
            .packs = [container] { return container->read(accountRepositoryProvider)->getQCoinPacks(); },
            .createOrder =
                [container](QCoinPack pack) {
                    return container->read(accountRepositoryProvider)->createQCoinOrder(std::move(pack));
                },
            .orderStatus =
                [container](QString orderNo) {
                    return container->read(accountRepositoryProvider)
                        ->getQCoinOrderStatus(std::move(orderNo));
                },
            .usageLogs = [container] { return container->read(accountRepositoryProvider)->getUsageLogs(); },
            .redeem = [session](QString code) { return session->redeemCode(std::move(code)); },
            .refreshQuota = [session] { return session->refreshQuotaState(); },
            .remaining = [session] { return session->quotaOverview().remaining; },
            .serviceBase = QUrl(m_world.api->baseUrl()),
        };
        m_state = std::make_unique<BillingPageState>(std::move(calls));
        // Records the address and reports success without opening a browser, so done() and
        // checkKept() can count what would have been opened.
        m_state->setUrlOpener([this](const QUrl& url) {
            m_opened << url;
            return true;
        });
        QObject::connect(m_state.get(), &BillingPageState::notice, m_state.get(),
                         [this](const QString& text) { messages << text; });
    }
    QCoinPack standardPack() const {
        // value_or() turns a list that never arrived into an empty one, so the search ends in the
        // message below and not in reading an empty optional.
        for (const QCoinPack& pack : m_state->packs().value().value_or(QList<QCoinPack>{})) {
            if (pack.id == u"pack_standard"_s)
                return pack;
        }
        // qFatal() does not return, so no pack has to be made up for this path.
        qFatal("the stand-in offers no standard pack");
    }

    static inline const QString kCode = u"VX-MATRIX-100"_s;
    FaultWorld& m_world;
    Action m_action;
    SignedInSession m_session;
    std::unique_ptr<BillingPageState> m_state;
    QCoinPack m_pack;
    QList<QUrl> m_opened;
    Running m_running;
};

// --- the table -----------------------------------------------------------------------------------------

struct Family {
    // The part of the matrix it runs in: ctest runs the parts side by side.
    const char* group;
    // Part of the row's name in the test output, and the name VORNALUX_FAULT_FAMILIES selects by,
    // so it should be unique and hold no comma.
    const char* name;
    QStringList paths;
    // Builds the probe only when its cell runs, so each cell starts with a fresh world and a fresh
    // page.
    std::function<std::unique_ptr<Probe>(FaultWorld&)> probe;
    // How long each step of the service's runs takes, for actions on a run still going.
    int renderDelayMs = 0;
};

// The table is built on the first call and kept for the run. cell_data() passes the index of a row
// and cell() looks it up again, so both have to see the same order.
const QList<Family>& families() {
    using WA = WorkbenchProbe::Action;
    using PA = ProductFormProbe::Action;
    using PO = PosterProbe::Action;
    using BA = BatchProbe::Action;
    using MA = MaterialsProbe::Action;
    using JA = JobsProbe::Action;
    using WL = WalletProbe::Action;
    // A row names its part, itself, the routes to break and its probe. Only the job cancel row
    // sets the delay as well, so that its run is still going when the cancel request is sent.
    static const QList<Family> table{
        {"core",
         "session",
         {u"account/auth/*"_s, u"license/*"_s},
         [](FaultWorld& w) { return std::make_unique<SessionProbe>(w); }},
        {"core",
         "dashboard",
         {u"dashboard/*"_s},
         [](FaultWorld& w) { return std::make_unique<DashboardProbe>(w); }},
        {"core",
         "products",
         {u"products"_s},
         [](FaultWorld& w) { return std::make_unique<ProductFormProbe>(w, PA::create); }},
        {"core",
         "products suggestion",
         {u"products/selling-point-suggestions"_s},
         [](FaultWorld& w) { return std::make_unique<ProductFormProbe>(w, PA::suggest); }},
        {"workbench",
         "workbench load",
         {u"product-images/*"_s},
         [](FaultWorld& w) { return std::make_unique<WorkbenchProbe>(w, WA::load); }},
        {"workbench",
         "workbench generation",
         {u"product-images/products/*/generate"_s},
         [](FaultWorld& w) { return std::make_unique<WorkbenchProbe>(w, WA::generate); }},
        {"workbench",
         "uploads",
         {u"product-images/products/*/upload-original"_s},
         [](FaultWorld& w) { return std::make_unique<WorkbenchProbe>(w, WA::upload); }},
        {"workbench",
         "download addresses",
         {u"materials/*/download-url"_s},
         [](FaultWorld& w) { return std::make_unique<WorkbenchProbe>(w, WA::download); }},
        {"workbench",
         "downloads",
         {u"/files/*"_s},
         [](FaultWorld& w) { return std::make_unique<WorkbenchProbe>(w, WA::download); }},
        {"studio",
         "copy",
         {u"product-copy/*"_s},
         [](FaultWorld& w) { return std::make_unique<CopyProbe>(w); }},
        // The balance reload after a paid run, through the session controller.
        {"studio",
         "session quota",
         {u"license/quota"_s},
         [](FaultWorld& w) { return std::make_unique<CopyProbe>(w); }},
        {"studio",
         "poster copy",
         {u"poster-editor/copy"_s},
         [](FaultWorld& w) { return std::make_unique<PosterProbe>(w, PO::copy); }},
        {"studio",
         "poster design",
         {u"poster-editor/drafts/*/generate"_s},
         [](FaultWorld& w) { return std::make_unique<PosterProbe>(w, PO::design); }},
        {"studio",
         "poster draft",
         {u"poster-editor/drafts"_s, u"poster-editor/drafts/*"_s},
         [](FaultWorld& w) { return std::make_unique<PosterProbe>(w, PO::draft); }},
        {"studio",
         "batch start",
         {u"batch-generation/runs"_s},
         [](FaultWorld& w) { return std::make_unique<BatchProbe>(w, BA::start); }},
        {"studio",
         "batch poll",
         {u"batch-generation/runs"_s},
         [](FaultWorld& w) { return std::make_unique<BatchProbe>(w, BA::poll); }},
        {"library",
         "materials",
         {u"materials"_s},
         [](FaultWorld& w) { return std::make_unique<MaterialsProbe>(w, MA::list); }},
        {"library",
         "material upload",
         {u"materials/upload"_s},
         [](FaultWorld& w) { return std::make_unique<MaterialsProbe>(w, MA::upload); }},
        {"library",
         "jobs",
         {u"jobs"_s},
         [](FaultWorld& w) { return std::make_unique<JobsProbe>(w, JA::list); }},
        {"library",
         "jobs poll",
         {u"jobs"_s},
         [](FaultWorld& w) { return std::make_unique<JobsProbe>(w, JA::poll); }},
        {"library",
         "job cancel",
         {u"jobs/*/cancel"_s},
         [](FaultWorld& w) { return std::make_unique<JobsProbe>(w, JA::cancel); },
         20000},
        {"library",
         "wallet packs",
         {u"wallet/packs"_s},
         [](FaultWorld& w) { return std::make_unique<WalletProbe>(w, WL::packs); }},
        {"library",
         "wallet order",
         {u"wallet/orders"_s, u"wallet/orders/*"_s},
         [](FaultWorld& w) { return std::make_unique<WalletProbe>(w, WL::order); }},
        {"library",
         "redeem",
         {u"license/redeem"_s},
         [](FaultWorld& w) { return std::make_unique<WalletProbe>(w, WL::redeem); }},
        {"library",
         "usage logs",
         {u"license/usage-logs"_s},
         [](FaultWorld& w) { return std::make_unique<WalletProbe>(w, WL::usage); }},
    };
    return table;
}

// Handed to FaultWorld by name. cell() itself singles out "hang" only, for calls that may stay
// open long.
const QStringList kKinds{u"500"_s, u"401"_s, u"hang"_s, u"drop"_s, u"malformed"_s, u"wrongtype"_s, u"slow"_s};

} // namespace

class FaultMatrixTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Makes one row for each family and kind: the 25 families with 7 kinds give 175 cells, and the
    // "core" part with its 4 families gives 28.
    void cell_data() {
        QTest::addColumn<int>("family");
        QTest::addColumn<QString>("kind");
        // A part of the matrix, or some rows by name; all of it without either.
        const QString group = qEnvironmentVariable("VORNALUX_FAULT_GROUP");
        const QString only = qEnvironmentVariable("VORNALUX_FAULT_FAMILIES");
        for (int f = 0; f < families().size(); ++f) {
            if (!group.isEmpty() && group != QString::fromLatin1(families()[f].group))
                continue;
            // Names are split at commas and compared whole, without trimming: "redeem,poster copy"
            // selects 14 cells, while a space after the comma would lose the second family. With a
            // group set as well, a row has to match both.
            if (!only.isEmpty() && !only.split(u',').contains(QString::fromLatin1(families()[f].name)))
                continue;
            for (const QString& kind : kKinds)
                QTest::addRow("%s / %s", families()[f].name, qPrintable(kind)) << f << kind;
        }
    }

    // Runs one cell in a fixed order: set up on a working service, read the balance, break the
    // service, act and judge the result, clear the fault, repeat the action if it did not go
    // through, and compare the balance.
    void cell() {
        QFETCH(int, family);
        QFETCH(QString, kind);
        const Family& row = families()[family];
        FaultWorld world(kind, row.paths, row.renderDelayMs);
        // The probe is set up before the service breaks, and it may keep a reference to the world.
        // Declared second, it is destroyed first.
        std::unique_ptr<Probe> probe = row.probe(world);
        // The charge is this value minus the later balance, so a credit comes out negative: 50
        // before and 150 after a redeemed code make -100.
        const qint64 before = world.remaining();
        // Drops what the setup said. The same call stands before the repeat, so each pass is
        // judged by its own messages.
        probe->forget();

        // Through the fault.
        world.breakService();
        probe->act();
        if (kind == u"hang"_s && probe->longCall()) {
            // Its answer may take minutes: the user sees it running until the service goes away.
            QTRY_VERIFY_WITH_TIMEOUT(probe->busy(), 5000);
            // Here clearing the fault is what ends the open request. The wait that follows then
            // checks that the page notices and stops being busy.
            world.clearFaults();
        }
        QTRY_VERIFY_WITH_TIMEOUT(!probe->busy(), 40000);
        // Read before the fault is cleared. Some faults may still let the action through, and then
        // it must not be repeated below, or a paid action would be charged twice.
        const bool through = probe->done();
        const QStringList shown = probe->shown();
        for (const QString& text : shown) {
            // Gives the piece of the text that must not be shown, or nothing. It is checked for
            // each message, also when the action went through.
            const QString leak = leakIn(text, world.secrets());
            QVERIFY2(leak.isEmpty(), qPrintable(u"\"%1\" shows \"%2\""_s.arg(text, leak)));
            // Written for the user, in the client's language.
            QVERIFY2(std::any_of(text.begin(), text.end(),
                                 [](QChar c) { return c >= u'\u4e00' && c <= u'\u9fff'; }),
                     qPrintable(text));
        }
        if (!through) {
            // The number of messages matters only after a failure: none for a background poll,
            // exactly one otherwise. Two would tell the user the same thing twice, and none would
            // leave the failure unexplained.
            QVERIFY2(shown.size() == (probe->quiet() ? 0 : 1),
                     qPrintable(u"shown: "_s + shown.join(u" | "_s)));
            if (!probe->quiet())
                QVERIFY(!shown.first().trimmed().isEmpty());
            probe->checkKept();
            // A failed QCOMPARE inside checkKept() returns from that function only, so the failure
            // has to be asked for here to stop the cell.
            if (QTest::currentTestFailed())
                return;
        }

        // The same action once the fault has cleared.
        world.clearFaults();
        if (!through) {
            probe->forget();
            probe->act();
            // The repeat gets the same 40 seconds. The messages it showed are printed if it is
            // still not done.
            QTRY_VERIFY_WITH_TIMEOUT(!probe->busy(), 40000);
            QVERIFY2(probe->done(), qPrintable(probe->shown().join(u" | "_s)));
        }
        // One charge (or credit) for the whole story, and none more for a repeat with the same key. Runs
        // settle their holds on the service's own threads, a moment after the answer.
        QTRY_COMPARE_WITH_TIMEOUT(before - world.remaining(), probe->cost(), 10000);
        // Free actions have recorded no request to send again, so only rows with a charge or a
        // credit go on.
        if (probe->cost() != 0) {
            probe->repeatPaid();
            // Compared at once, without waiting: the balance had already settled above, and the
            // repeat must not move it.
            QCOMPARE(before - world.remaining(), probe->cost());
        }
    }
};

QTEST_MAIN(FaultMatrixTest)
#include "FaultMatrixTest.moc"
