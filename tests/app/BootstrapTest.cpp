/*
 * Runs the application's start-up with in-memory or temporary storage and checks the window, the
 * shared objects, the timing of the update check and what reaches the log. Before each test init()
 * empties the list of log lines, makes a new directory and points the shared logger at the list;
 * cleanup() detaches it. Start-up may finish after bootstrap() has returned, so the tests let the
 * event loop run until a flag or a log line appears before they check the rest.
 */
#include "core/storage/FakeKeyStores.h"

#include "app/VornaluxApp.h"
#include "app/bootstrap.h"
#include "app/window/WindowService.h"
#include "core/config/AppConfig.h"
#include "core/di/StartupProviders.h"
#include "core/logging/AppLogger.h"
#include "core/logging/GuardedZone.h"
#include "core/security/PublicTextSanitizer.h"
#include "core/storage/AppPreferences.h"
#include "core/storage/LocalDatabase.h"
#include "core/storage/SecureTokenStorage.h"
#include "features/update/application/ClientUpdateController.h"

#include <QCoroTimer>
#include <QDir>
#include <QMainWindow>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

struct LogLine {
    AppLogger::Level level;
    QString text;
};

// Suspends at the timer, so the exception is thrown from a later turn of the event loop, when the
// caller has already moved on and cannot catch it. The timer lives in the coroutine's frame and so
// survives the wait.
QCoro::Task<void> failLater() {
    QTimer timer;
    timer.start(1);
    co_await timer;
    throw std::runtime_error("late failure: model=doubao-pro Authorization: Bearer eyJhbGci.x-y_z");
}

// Notes the first paint of any widget of one window.
class PaintSeen : public QObject {
public:
    // Turns null when the window is destroyed, and a null window matches no paint.
    QPointer<QWidget> window;
    bool seen = false;

protected:
    // Installed on the application, so it sees the events of other objects too: isWidgetType() has
    // to come before the cast, and returning false lets each event go on to its receiver.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && window && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->window() == window)
            seen = true;
        return false;
    }
};

} // namespace

class BootstrapTest : public QObject {
    Q_OBJECT

    QList<LogLine> m_lines;
    std::unique_ptr<QTemporaryDir> m_dir;

    QList<LogLine> linesAt(AppLogger::Level level) const {
        QList<LogLine> out;
        for (const auto& line : m_lines)
            if (line.level == level)
                out << line;
        return out;
    }

private Q_SLOTS:
    void init() {
        m_lines.clear();
        // Replacing the pointer deletes the previous test's directory with its contents, so no
        // preferences carry over.
        m_dir = std::make_unique<QTemporaryDir>();
        AppLogger::instance().setSink([this](AppLogger::Level level, const QString& text) {
            m_lines << LogLine{level, text};
        });
    }
    // The sink captures this object while the logger is shared, so it must not stay installed. Qt
    // Test calls cleanup() after a failed check as well.
    void cleanup() { AppLogger::instance().setSink({}); }

    void startsWindowAndRootViewWithTheStartupObjects() {
        auto preferences = std::make_shared<AppPreferences>(m_dir->filePath(u"prefs.conf"_s));
        BootstrapOptions options;
        options.makePreferences = [&] { return preferences; };
        options.makeKeyStore = [] { return std::make_shared<MemoryKeyStore>(); };
        // Start-up checks for a new build on its own; a test must not reach the real update host.
        options.adjustConfig = [](AppConfig& config) {
            config.updateHosts = {u"https://127.0.0.1:9"_s};
            config.updateManifestUrl = u"https://127.0.0.1:9/manifest.json"_s;
        };
        int started = 0;
        // Writes to a local by reference; the counter is declared before the runtime and therefore
        // outlives it.
        options.onStarted = [&](AppRuntime&) { ++started; };
        auto runtime = bootstrap(std::move(options));
        QTRY_VERIFY(runtime->started);
        QCOMPARE(started, 1);

        const auto info = linesAt(AppLogger::Level::info);
        // Exactly one info line is expected, so another one logged during start-up makes this test
        // fail.
        QCOMPARE(info.size(), 1);
        // Read afresh from the environment. The adjustment above touches the update settings
        // alone, so the environment name still agrees.
        const auto config = AppConfig::fromEnvironment();
        QCOMPARE(info.first().text,
                 u"Bootstrapping Vornalux Studio: "_s + appEnvironmentName(config.environment));
        QVERIFY(linesAt(AppLogger::Level::error).isEmpty());

        QVERIFY(runtime->window->isVisible());
        QCOMPARE(runtime->window->windowTitle(), u"Vornalux Studio"_s);
        QCOMPARE(runtime->window->centralWidget(), runtime->root.data());

        // The container hands out the very objects start-up built, for the whole run.
        Container& c = runtime->container;
        QCOMPARE(c.read(appPreferencesProvider).get(), preferences.get());
        QCOMPARE(c.read(appConfigProvider)->environment, config.environment);
        const auto storage = c.read(secureTokenStorageProvider);
        QCOMPARE(c.read(secureTokenStorageProvider).get(), storage.get());
        QVERIFY(c.read(localDatabaseProvider));
        QVERIFY(c.read(windowServiceProvider));

        // The content seam: a page plugged in replaces the empty page; null brings it back.
        auto* page = new QWidget;
        runtime->root->setContent(page);
        QCOMPARE(runtime->root->content(), page);
        runtime->root->setContent(nullptr);
        QVERIFY(!runtime->root->content());

        // The picture is there to be looked at: the result of save() is not checked, so a folder
        // that cannot be written does not fail the test.
        const QString out = qEnvironmentVariable("VORNALUX_TEST_OUTPUT", QDir::tempPath());
        QDir().mkpath(out);
        runtime->window->grab().save(QDir(out).filePath(u"bootstrap-window.png"_s));
    }

    // The silent update check loads TLS and resolves the update host: none of it may delay the first frame.
    void silentUpdateCheckStartsOnlyAfterTheFirstFrame() {
        auto preferences = std::make_shared<AppPreferences>(m_dir->filePath(u"prefs.conf"_s));
        BootstrapOptions options;
        options.makePreferences = [&] { return preferences; };
        options.makeKeyStore = [] { return std::make_shared<MemoryKeyStore>(); };
        // The loopback address lets the check begin and leave the idle state without a request
        // going out to the network.
        options.adjustConfig = [](AppConfig& config) {
            config.updateHosts = {u"https://127.0.0.1:9"_s};
            config.updateManifestUrl = u"https://127.0.0.1:9/manifest.json"_s;
        };
        // Declared before the runtime so that it outlives it: the filter and the connection below
        // both refer to it.
        PaintSeen paints;
        // Empty until onStarted runs, so a callback that was never called cannot pass for the idle
        // state.
        std::optional<UpdateState> atStart;
        bool paintedBeforeCheck = false;
        // Everything is hooked up here because the first paint and the check can both happen while
        // QTRY_VERIFY below is running the event loop.
        options.onStarted = [&](AppRuntime& runtime) {
            paints.window = runtime.window.get();
            qApp->installEventFilter(&paints);
            const auto updates = runtime.container.read(updateControllerProvider);
            atStart = updates->state();
            // The raw pointer is captured because an owning one, kept inside the controller's own
            // connection, would hold the controller alive.
            connect(updates.get(), &ClientUpdateController::changed, &paints, [&, raw = updates.get()] {
                if (raw->state() == UpdateState::checking)
                    paintedBeforeCheck = paints.seen;
            });
        };
        auto runtime = bootstrap(std::move(options));
        QTRY_VERIFY(runtime->started);
        QCOMPARE(atStart, std::optional(UpdateState::idle));
        const auto updates = runtime->container.read(updateControllerProvider);
        QTRY_VERIFY(updates->state() != UpdateState::idle);
        // This alone shows that a paint happened at some point; the next check, sampled while the
        // state was checking, shows that it came first.
        QVERIFY(paints.seen);
        QVERIFY(paintedBeforeCheck);
        qApp->removeEventFilter(&paints);
    }

    void startupErrorIsLoggedOnceScrubbedAndStopsTheSequence() {
        const char* raw = "preferences unavailable: provider=openai, api_key=sk-abcdefgh12345 (火山引擎)";
        BootstrapOptions options;
        // The return type is spelled out because a body that only throws would be deduced as void
        // and would not fit the factory's signature.
        options.makePreferences = [raw]() -> std::shared_ptr<AppPreferences> {
            throw std::runtime_error(raw);
        };
        bool started = false;
        options.onStarted = [&](AppRuntime&) { started = true; };
        auto runtime = bootstrap(std::move(options));

        // The zone is entered and the error already handled; later turns of the event loop add nothing.
        QTRY_COMPARE(linesAt(AppLogger::Level::error).size(), 1);
        // Three ticks of 5 ms give a second report of the same error time to appear before the
        // count is compared again.
        QTimer tick;
        QSignalSpy ticks(&tick, &QTimer::timeout);
        tick.start(5);
        QTRY_VERIFY(ticks.count() >= 3); // the event loop is alive and nothing else is logged meanwhile
        QCOMPARE(linesAt(AppLogger::Level::error).size(), 1);

        const QString logged = linesAt(AppLogger::Level::error).first().text;
        // Two separate checks: the first ties the log to the sanitizer's output, the second fixes
        // the wording, so a sanitizer that let the raw text through would still fail.
        QCOMPARE(logged, PublicTextSanitizer::sanitize(QString::fromUtf8(raw)));
        QCOMPARE(
            logged,
            u"preferences unavailable: engine=[INTERNAL], credential=[REDACTED] (Vornalux 自研算法引擎)"_s);
        QVERIFY(!logged.contains(u'\n')); // no stack trace

        // Even the greeting line is absent, which shows that the preferences are made before it is
        // logged and that nothing after the failure ran.
        QVERIFY(linesAt(AppLogger::Level::info).isEmpty());
        QVERIFY(!runtime->window);
        QVERIFY(!runtime->started);
        QVERIFY(!started);
    }

    void detachedWorkFailingLaterIsLoggedOnce() {
        // Needs no bootstrap(): the zone itself has to catch what the detached task throws and
        // pass it to the logger, scrubbed.
        GuardedZone::runDetached(failLater());
        QTRY_COMPARE(linesAt(AppLogger::Level::error).size(), 1);
        QCOMPARE(linesAt(AppLogger::Level::error).first().text,
                 u"late failure: engine=[INTERNAL] credential=[REDACTED]"_s);
    }
};

// The generated main() creates the application object that the windows and qApp above rely on.
QTEST_MAIN(BootstrapTest)
#include "BootstrapTest.moc"
