// The client against a stand-in whose routes fail on purpose: for every endpoint family the client uses
// and every kind of fault, one user action goes through the fault, then through the same service without
// it. Every cell holds the same promises: the user reads one message and nothing internal in it, no busy
// flag stays set, what was typed is still there, the action works once the fault clears, and a paid
// action is charged once, also when it is repeated with its idempotency key.
//
// A family is one row of `families()`: the routes it faults and the probe that drives its state object.
// Families of pages that are not built yet join the table as they land.
#include "FaultWorld.h"

#include "core/di/Container.h"
#include "core/di/StartupProviders.h"
#include "core/network/NetworkProviders.h"
#include "features/auth/application/AppSessionController.h"
#include "features/dashboard/application/DashboardPageState.h"
#include "features/dashboard/data/DashboardRepository.h"
#include "features/product_images/application/ProductImagesBackend.h"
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
    // Empty until the first action starts. Assigning a new task replaces the finished one, so one
    // Running serves both the faulted attempt and the retry.
    std::optional<QCoro::Task<void>> task;
    bool running() const { return task && !task->isReady(); }
};

// --- session and quota: signing in by phone ------------------------------------------------------------

class SessionProbe : public Probe {
public:
    // Only the preferences are shared with the world. FaultWorld writes the new port there after
    // each restart, which is how this probe's own client learns where the service went. The
    // world's own session stays untouched, so `world.remaining()` keeps reading the balance of the
    // account it signed in itself.
    explicit SessionProbe(FaultWorld& world) {
        // A machine with no session yet: its own keychain and client, the world's service and preferences.
        m_storage =
            std::make_shared<SecureTokenStorage>(std::make_shared<MemoryKeyStore>(), world.preferences);
        auto notifier = std::make_shared<SessionInvalidationNotifier>();
        auto api = std::make_shared<ApiClient>(AppConfig::fromEnvironmentName(u"testing"_s),
                                               world.preferences, m_storage, notifier, FaultWorld::kTimeouts);
        // The overrides go in before the controller is built from this container, so it cannot
        // pick up default providers that know nothing of the test service.
        m_container.overrideWithValue(
            appConfigProvider, std::make_shared<AppConfig>(AppConfig::fromEnvironmentName(u"testing"_s)));
        m_container.overrideWithValue(appPreferencesProvider, world.preferences);
        m_container.overrideWithValue(secureTokenStorageProvider, m_storage);
        m_container.overrideWithValue(sessionInvalidationNotifierProvider, notifier);
        m_container.overrideWithValue(apiClientProvider, api);
        m_controller =
            std::make_unique<AppSessionController>(m_container, world.preferences, notifier, u"0.3.2"_s);
        // Runs while the service still answers cleanly, so the fault meets the sign-in and not the
        // start-up.
        awaitTask(m_controller->initialize());
    }
    void act() override {
        // The controller comes in as a parameter, not a capture: a coroutine copies its parameters
        // into its frame, while captures live in the lambda object, which is gone at the end of
        // this statement although the task may still be suspended.
        m_running.task = [](AppSessionController* controller) -> QCoro::Task<void> {
            const QString phone = u"13900139000"_s;
            // A retry whose code was already sent goes straight to verification. If sending fails,
            // the action ends here and leaves the controller's message for `shown()`.
            if (!controller->codeSent() && !co_await controller->sendPhoneCode(phone))
                co_return;
            // This code is accepted because FaultWorld leaves `fixedSmsCode` at its default of
            // true.
            co_await controller->verifyPhoneCode(phone,
                                                 QString::fromLatin1(vornalux::service::test::kSmsCode));
        }(m_controller.get());
    }
    // The task and the controller's state are both checked, so a state left at sendingCode after
    // its task has ended still counts as busy and times the cell out.
    bool busy() const override {
        const SessionState state = m_controller->state();
        return m_running.running() || state == SessionState::sendingCode ||
               state == SessionState::verifyingCode || state == SessionState::refreshing;
    }
    bool done() const override { return m_controller->state() == SessionState::signedIn; }
    // Reads the controller's current message, not the collected list, so `forget()` has no effect
    // on it: a message that survives a successful retry would still be returned here.
    QStringList shown() const override {
        return m_controller->message() ? QStringList{*m_controller->message()} : QStringList{};
    }

private:
    std::shared_ptr<SecureTokenStorage> m_storage;
    Container m_container;
    // Declared after the container, so it is destroyed before it.
    std::unique_ptr<AppSessionController> m_controller;
    Running m_running;
};

// --- dashboard: the summary -----------------------------------------------------------------------------

class DashboardProbe : public Probe {
public:
    explicit DashboardProbe(FaultWorld& world)
        : m_repository(std::make_shared<DashboardRepository>(world.api)) {}
    void act() override {
        // Built on the first action, not in the constructor, so that even the first fetch meets
        // the fault. The other overrides dereference `m_state`, so `act()` has to come before
        // them. The lambda holds its own reference to the repository.
        if (!m_state)
            m_state = std::make_unique<DashboardPageState>([r = m_repository] { return r->fetchSummary(); },
                                                           DashboardPageState::SessionInfo{});
        m_state->reload();
    }
    bool busy() const override { return m_state->summary().isLoading(); }
    bool done() const override { return m_state->summary().isReady(); }
    // An error counts only in the failed state; while loading or once ready the list is empty.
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
    enum class Action { create, suggest };

    ProductFormProbe(FaultWorld& world, Action action)
        : m_world(world)
        , m_action(action) {
        ProductCatalogueCalls calls = ProductCatalogueCalls::of(world.studio);
        auto suggest = calls.suggestSellingPoints;
        // Wraps the real call to record what the page sends, so that `repeatPaid()` can send the
        // identical input again. The copy is taken before the input is moved on.
        calls.suggestSellingPoints = [this, suggest](DraftSellingPointsInput input) {
            m_lastSuggestion = input;
            return suggest(std::move(input));
        };
        // The world is captured by pointer. That holds because `cell()` declares the world before
        // the probe, so the probe is destroyed first. The balance is read from the service at each
        // call, which leaves the refresh with nothing to do.
        FaultWorld* w = &world;
        m_state = std::make_unique<ProjectsPageState>(
            calls, CreditAccess{.remaining = [w] { return w->remaining(); },
                                .refresh = []() -> QCoro::Task<void> { co_return; }});
        // Every reading is one higher than the last, starting at 1'000'001, so no two actions see
        // the same time.
        m_state->setClock([this] { return ++m_tick; });
        QObject::connect(m_state.get(), &ProjectsPageState::notice, m_state.get(),
                         [this](const QString& text) { messages << text; });
        // The form as the seller filled it in before the action.
        m_state->setText(ProjectsPageState::Field::Name, kName);
        m_state->setPrimaryCategory(u"食品饮料"_s);
        m_state->setSecondaryCategory(u"粮油调味"_s);
        m_state->setText(ProjectsPageState::Field::Brand, u"山野"_s);
        // Typed into the entry field and then added, this becomes selling point 0, which
        // `checkKept()` looks for and `done()` counts from.
        m_state->setText(ProjectsPageState::Field::NewSellingPoint, u"低温冷榨"_s);
        m_state->addSellingPoint();
        // Lets the first catalogue load settle on the clean service. Otherwise that load could
        // still be running when the service restarts, and `busy()` would mix it with the action.
        QTest::qWaitFor([this] { return !m_state->catalogue().isLoading(); }, 40000);
    }
    void act() override {
        m_running.task = m_action == Action::create ? m_state->create() : m_state->suggestSellingPoints();
    }
    // The catalogue is included because `done()` looks for the new product there: the creation is
    // not over until the list has been loaded again.
    bool busy() const override {
        return m_running.running() || m_state->creating() || m_state->suggesting() ||
               m_state->catalogue().isLoading();
    }
    bool done() const override {
        // The form already holds the one point typed in the constructor, so a second one can only
        // have come from the suggestion.
        if (m_action == Action::suggest)
            return m_state->sellingPoints().size() > 1;
        // Covers the catalogue that failed to load, before its value is dereferenced.
        if (!m_state->catalogue().isReady())
            return false;
        const auto& products = *m_state->catalogue().value();
        return std::any_of(products.begin(), products.end(),
                           [](const StudioProject& p) { return p.name == kName; });
    }
    // A failing QCOMPARE returns from this function only, so the caller has to ask
    // `QTest::currentTestFailed()` afterwards.
    void checkKept() const override {
        QCOMPARE(m_state->text(ProjectsPageState::Field::Name), kName);
        QCOMPARE(m_state->text(ProjectsPageState::Field::Brand), u"山野"_s);
        QCOMPARE(m_state->primaryCategory(), std::optional<QString>(u"食品饮料"_s));
        // `value(0)` gives an empty string for an empty list, so a lost selling point fails the
        // comparison and does not trip an index assertion.
        QCOMPARE(m_state->sellingPoints().value(0), u"低温冷榨"_s);
    }
    QStringList shown() const override {
        QStringList all = messages;
        // The same text can arrive as a notice and stay on the page as an error. It counts once,
        // since `cell()` demands exactly one message after a failure; two different texts would
        // still fail.
        if (m_state->errorMessage() && !all.contains(*m_state->errorMessage()))
            all << *m_state->errorMessage();
        return all;
    }
    // The exact amount the balance must fall by over the whole cell: 3 for a suggestion, however
    // many attempts it took, and nothing for creating a product.
    qint64 cost() const override { return m_action == Action::suggest ? 3 : 0; }
    // Called only after the action has succeeded, so the recorded input is that of the last,
    // successful attempt.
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

    WorkbenchProbe(FaultWorld& world, Action action)
        : m_world(world)
        , m_action(action) {
        // The setup talks to the repository directly, since the page state does not exist yet and
        // the service still runs without faults.
        CreateProjectInput input;
        input.name = u"竹纤维毛巾"_s;
        input.productName = input.name;
        input.category = u"家居日用"_s;
        m_productId = awaitTask(world.studio->createProject(input)).id;
        m_photo = writePhoto(world.path(u"front.png"_s), Qt::darkRed);
        // Generating and downloading need an original photo. The upload case starts without one,
        // because its `done()` expects exactly one afterwards.
        if (action == Action::generate || action == Action::download)
            (void)awaitTask(world.studio->uploadOriginal(m_photo, m_productId));
        // Downloading needs a finished result, so a whole one-image run is made here. Its charge
        // falls before `cell()` notes the balance and so does not count against the action.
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
                    // Asks the service again on each round, because nothing pushes the finished
                    // result to this setup code.
                    return !ProductImageRules::visibleResultAssets(
                                awaitTask(world.studio->getImageProject(m_productId)))
                                .isEmpty();
                },
                30000);
        }
        FaultWorld* w = &world;
        m_backend =
            makeProductImagesBackend(world.studio,
                                     CreditAccess{.remaining = [w] { return w->remaining(); },
                                                  .refresh = []() -> QCoro::Task<void> { co_return; }},
                                     world.preferences);
        m_folder = world.path(u"saved"_s);
        QDir().mkpath(m_folder);
        // The load case leaves the page unbuilt until `act()`, so that its very first load goes
        // through the fault. The other cases need a loaded page to act on.
        if (action != Action::load)
            start();
    }
    void act() override {
        switch (m_action) {
        case Action::load:
            // The first action opens the page; the retry reloads the same page, as a user would
            // after reading the error.
            if (!m_state)
                start();
            else
                m_running.task = m_state->load();
            break;
        case Action::generate:
            m_state->generate();
            // A copy is kept because the entry leaves the list when the run ends, while `cost()`
            // and `repeatPaid()` need it afterwards. A retry overwrites it, so it describes the
            // latest run that was listed.
            if (!m_state->pendingGenerations().isEmpty())
                m_pending = m_state->pendingGenerations().constLast();
            break;
        case Action::upload:
            m_running.task = m_state->uploadOriginalFiles({m_photo});
            break;
        case Action::download:
            // Takes every visible result, which is why `done()` can compare the number of files
            // with the number of visible assets.
            m_running.task = m_state->downloadSelectedAssets(m_state->visibleResultAssets());
            break;
        }
    }
    bool busy() const override {
        // `generate()` hands back no task to watch, so a run shows here only through the page's
        // flags and its pending entry. An entry that is never removed keeps the cell busy until it
        // times out.
        return m_running.running() || m_state->loading() || m_state->busy() ||
               m_state->downloadingSelection() || !m_state->pendingGenerations().isEmpty();
    }
    bool done() const override {
        switch (m_action) {
        case Action::load:
            // The selection is optional, and an empty one compares unequal to the product's id, so
            // a load that ended without selecting it is not done.
            return !m_state->loading() && m_state->selectedProjectId() == m_productId;
        case Action::generate:
            // This case starts without any result, so one visible asset is proof that the run
            // delivered.
            return !m_state->visibleResultAssets().isEmpty();
        case Action::upload:
            // Exactly one, not at least one: if the faulted attempt had stored the photo and the
            // retry stored it again, there would be two and the cell would fail.
            return m_state->imageProject() && m_state->imageProject()->originalAssets.size() == 1;
        case Action::download: {
            // Saved means whole images: a proxy's error page or half a body must not pass for one.
            const QStringList files = savedFiles();
            // With one visible asset there must be one file and it must decode. The check for an
            // empty folder matters because `all_of` is true for an empty list.
            return !files.isEmpty() && files.size() == m_state->visibleResultAssets().size() &&
                   std::all_of(files.begin(), files.end(), [this](const QString& f) {
                       return !QImage(QDir(m_folder).filePath(f)).isNull();
                   });
        }
        }
        return false;
    }
    void checkKept() const override {
        // In the load case the text is typed while the first load is still running, so this also
        // shows that a failing load does not wipe it.
        QCOMPARE(m_state->imageText(), u"限时特惠"_s);
        // A first load that failed may have nothing selected yet, so that case is left out.
        if (m_action != Action::load)
            QCOMPARE(m_state->selectedProjectId(), std::optional<QString>(m_productId));
        // A save that failed leaves no half-written image behind.
        if (m_action == Action::download)
            QCOMPARE(savedFiles(), QStringList());
    }
    qint64 cost() const override {
        // Each image costs 9, so a run of two would come to 18. Without a recorded run the cost is
        // 0, which also keeps `cell()` from calling `repeatPaid()` and its dereference of
        // `m_pending`.
        return m_action == Action::generate && m_pending ? qint64(m_pending->outputCount()) * 9 : 0;
    }
    void repeatPaid() override {
        GenerateImagesInput again;
        // Rebuilds the request from the recorded run. The run's id goes in as the idempotency key,
        // which is what lets the service recognise the repeat and not charge again.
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
    void start() {
        m_state = std::make_unique<ProductImagesPageState>(
            m_backend, m_productId,
            ProductImagesPageState::Options{.pollInterval = std::chrono::milliseconds(0),
                                            .downloadTimeout = std::chrono::seconds(8)});
        // Answers at once with the same folder, so no dialog opens and both attempts save to the
        // place `savedFiles()` reads.
        m_state->setFolderChooser(
            [folder = m_folder]() -> QCoro::Task<std::optional<QString>> { co_return folder; });
        // Each run gets a key of its own, as a later click would.
        m_state->setClock(
            [this] { return QDateTime::fromMSecsSinceEpoch(1'800'000'000'000 + ++m_tick * 1000); });
        // Connected before the wait below, so notices from the opening load are collected too and
        // have to be cleared there.
        QObject::connect(m_state.get(), &ProductImagesPageState::notice, m_state.get(),
                         [this](const QString& text) { messages << text; });
        // The load case returns with the load still under way, since that load is the action
        // itself and its messages must be kept.
        if (m_action != Action::load) {
            QTRY_VERIFY_WITH_TIMEOUT(!m_state->loading(), 40000);
            messages.clear();
        }
        m_state->setImageText(u"限时特惠"_s);
    }
    // Hidden files are listed as well, so a leftover temporary file with a leading dot is noticed.
    QStringList savedFiles() const { return QDir(m_folder).entryList(QDir::Files | QDir::Hidden); }

    FaultWorld& m_world;
    Action m_action;
    QString m_productId;
    QString m_photo;
    QString m_folder;
    std::shared_ptr<ProductImagesBackend> m_backend;
    std::unique_ptr<ProductImagesPageState> m_state;
    std::optional<PendingGeneration> m_pending;
    qint64 m_tick = 0;
    Running m_running;
};

// --- the table -----------------------------------------------------------------------------------------

struct Family {
    // Serves as the row label and as the name matched by the environment filter. It is a plain C
    // string because `addRow` formats it with %s.
    const char* name;
    QStringList paths;
    // Called while the world is still free of faults; whatever the constructor does is setup.
    std::function<std::unique_ptr<Probe>(FaultWorld&)> probe;
};

const QList<Family>& families() {
    using WA = WorkbenchProbe::Action;
    using PA = ProductFormProbe::Action;
    // Built once and kept for the whole run, so the index stored in a data row and the reference
    // taken in `cell()` stay valid.
    static const QList<Family> table{
        {"session",
         {u"account/auth/*"_s, u"license/*"_s},
         [](FaultWorld& w) { return std::make_unique<SessionProbe>(w); }},
        {"dashboard", {u"dashboard/*"_s}, [](FaultWorld& w) { return std::make_unique<DashboardProbe>(w); }},
        {"products",
         {u"products"_s},
         [](FaultWorld& w) { return std::make_unique<ProductFormProbe>(w, PA::create); }},
        {"products suggestion",
         {u"products/selling-point-suggestions"_s},
         [](FaultWorld& w) { return std::make_unique<ProductFormProbe>(w, PA::suggest); }},
        {"workbench load",
         {u"product-images/*"_s},
         [](FaultWorld& w) { return std::make_unique<WorkbenchProbe>(w, WA::load); }},
        {"workbench generation",
         {u"product-images/products/*/generate"_s},
         [](FaultWorld& w) { return std::make_unique<WorkbenchProbe>(w, WA::generate); }},
        {"uploads",
         {u"product-images/products/*/upload-original"_s},
         [](FaultWorld& w) { return std::make_unique<WorkbenchProbe>(w, WA::upload); }},
        {"download addresses",
         {u"materials/*/download-url"_s},
         [](FaultWorld& w) { return std::make_unique<WorkbenchProbe>(w, WA::download); }},
        {"downloads",
         {u"/files/*"_s},
         [](FaultWorld& w) { return std::make_unique<WorkbenchProbe>(w, WA::download); }},
    };
    return table;
}

// Nine families times these seven kinds make 63 cells. "slow" is the kind the client's timeouts
// are chosen to outlast, so its action may succeed on the first attempt.
const QStringList kKinds{u"500"_s, u"401"_s, u"hang"_s, u"drop"_s, u"malformed"_s, u"wrongtype"_s, u"slow"_s};

} // namespace

class FaultMatrixTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cell_data() {
        QTest::addColumn<int>("family");
        QTest::addColumn<QString>("kind");
        const QString only = qEnvironmentVariable("VORNALUX_FAULT_FAMILIES"); // a subset, by name
        for (int f = 0; f < families().size(); ++f) {
            // Names are compared whole and without trimming: "uploads,downloads" selects 14 cells,
            // while a space after the comma would drop the second family.
            if (!only.isEmpty() && !only.split(u',').contains(QString::fromLatin1(families()[f].name)))
                continue;
            for (const QString& kind : kKinds)
                QTest::addRow("%s / %s", families()[f].name, qPrintable(kind)) << f << kind;
        }
    }

    void cell() {
        QFETCH(int, family);
        QFETCH(QString, kind);
        const Family& row = families()[family];
        FaultWorld world(kind, row.paths);
        std::unique_ptr<Probe> probe = row.probe(world);
        // Read after the probe has been set up, so that only charges made by the action itself are
        // compared at the end.
        const qint64 before = world.remaining();
        probe->forget();

        // Through the fault.
        world.breakService();
        probe->act();
        // The wait for `busy()` comes first, to show the run really started. Clearing the faults
        // then restarts the service, which cuts the hanging connection, and the `clearFaults()`
        // further down finds nothing left to do.
        if (kind == u"hang"_s && probe->longCall()) {
            // Its answer may take minutes: the user sees it running until the service goes away.
            QTRY_VERIFY_WITH_TIMEOUT(probe->busy(), 5000);
            world.clearFaults();
        }
        // Well above the 8 second limits in `FaultWorld::kTimeouts`, which leaves room for several
        // calls in a row, yet a flag that sticks still fails the cell.
        QTRY_VERIFY_WITH_TIMEOUT(!probe->busy(), 40000);
        // True when the action survived its fault, as a slow answer can. It decides whether a
        // retry follows.
        const bool through = probe->done();
        const QStringList shown = probe->shown();
        // Checked for successful actions too, since their notices reach the user just the same.
        for (const QString& text : shown) {
            const QString leak = leakIn(text, world.secrets());
            QVERIFY2(leak.isEmpty(), qPrintable(u"\"%1\" shows \"%2\""_s.arg(text, leak)));
        }
        if (!through) {
            // No message would leave the user guessing and two would repeat the failure, so either
            // count fails.
            QVERIFY2(shown.size() == 1, qPrintable(u"shown: "_s + shown.join(u" | "_s)));
            QVERIFY(!shown.first().trimmed().isEmpty());
            probe->checkKept();
            if (QTest::currentTestFailed())
                return;
        }

        // The same action once the fault has cleared.
        world.clearFaults();
        // An action that already went through is not started again: a second paid run would be a
        // genuine new purchase and break the balance check below.
        if (!through) {
            // Drops the failure's text, so a failed retry reports only what it showed itself.
            probe->forget();
            probe->act();
            QTRY_VERIFY_WITH_TIMEOUT(!probe->busy(), 40000);
            QVERIFY2(probe->done(), qPrintable(probe->shown().join(u" | "_s)));
        }
        // One charge for the whole story, and none more for a repeat with the same key.
        QCOMPARE(before - world.remaining(), probe->cost());
        if (probe->cost() > 0) {
            probe->repeatPaid();
            QCOMPARE(before - world.remaining(), probe->cost());
        }
    }
};

QTEST_MAIN(FaultMatrixTest)
#include "FaultMatrixTest.moc"
