// Keeps the whole client (start-up, session, router, shell and the product images page in its window) signed
// in on the workbench against the stand-in process for a long time: the page polls as it does on a seller's
// desk, the Generate button is pressed every few minutes, and the service is restarted once half way.
// Resident memory and open file descriptors are sampled every minute; what they grew after the first five
// minutes is the result (goal: under 5 MB and no descriptor growth).
//
//   workbench_soak [--minutes N] [--generate-every MINUTES] [--service PATH]

#include "app/bootstrap.h"
#include "app/router/AppRouter.h"
#include "core/config/AppConfig.h"
#include "core/storage/AppPreferences.h"
#include "core/storage/KeyStore.h"
#include "features/auth/application/AppSessionController.h"
#include "features/product_images/application/ProductImagesPageState.h"
#include "features/product_images/presentation/pages/ProductImagesPage.h"
#include "features/studio/data/StudioProviders.h"
#include "features/studio/data/StudioRepository.h"
#include "shared/navigation/Locations.h"

#include <QApplication>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QMainWindow>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <optional>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

constexpr auto kPhone = "13700137000";
constexpr auto kSmsCode = "123456";

// The keychain of a machine that keeps its sessions; in memory, as nothing here outlives the run.
class MemoryKeys final : public KeyStore {
public:
    QCoro::Task<std::optional<QString>> read(const QString& key) override {
        // A missing key answers nullopt, which keeps it distinct from a stored empty string.
        if (!m_entries.contains(key))
            co_return std::nullopt;
        co_return m_entries.value(key);
    }
    QCoro::Task<void> write(const QString& key, const QString& value) override {
        m_entries.insert(key, value);
        co_return;
    }
    QCoro::Task<void> remove(const QString& key) override {
        m_entries.remove(key);
        co_return;
    }

private:
    QHash<QString, QString> m_entries;
};

// Runs a coroutine to its end from ordinary code by spinning a nested event loop, so timers and
// network replies are still handled meanwhile. T must be a real value type, because the result is
// held in an optional.
template <class T>
T await(QCoro::Task<T>&& task) {
    QEventLoop loop;
    std::optional<T> result;
    std::exception_ptr error;
    auto run = [&]() -> QCoro::Task<void> {
        try {
            result.emplace(co_await std::move(task));
        } catch (...) {
            // The exception is carried out of the coroutine and rethrown to the caller once the
            // loop has ended.
            error = std::current_exception();
        }
        loop.quit();
    };
    auto runner = run();
    // The task starts at once and may finish without suspending. quit() has then already been
    // called on a loop that was not running, which has no effect, and exec() would wait forever.
    if (!result && !error)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}

// Turns the event loop until `done` holds or `ms` have passed.
bool waitUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

// Reads the resident size in kB from the Linux process status. Answers -1 if the file cannot be
// opened and 0 if the line is not found.
qint64 residentKb() {
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    static const QRegularExpression rss(u"VmRSS:\\s+(\\d+)"_s);
    return rss.match(QString::fromLatin1(status.readAll())).captured(1).toLongLong();
}

// Counts the entries the kernel lists for this process. QDir::System is needed so that sockets and
// pipes are counted besides regular files.
int openDescriptors() {
    return int(
        QDir(u"/proc/self/fd"_s).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size());
}

class Service {
public:
    Service(QString binary, QString dataDir)
        : m_binary(std::move(binary))
        , m_dataDir(std::move(dataDir)) {}
    ~Service() { stop(); }

    // Starts on `port` (0: any free one) and answers the address it serves.
    bool start(int port) {
        QObject::disconnect(m_drain);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        // Credits enough for every press of the button, whatever the run's length.
        m_process.start(m_binary, {u"--port"_s, QString::number(port), u"--data-dir"_s, m_dataDir,
                                   u"--sms-code"_s, QString::fromLatin1(kSmsCode), u"--render-delay-ms"_s,
                                   u"200"_s, u"--initial-credits"_s, u"1000000"_s});
        if (!m_process.waitForStarted(10000))
            return false;
        static const QRegularExpression ready(u"ready on http://127\\.0\\.0\\.1:(\\d+)/api"_s);
        QString output;
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 15000) {
            m_process.waitForReadyRead(200);
            output += QString::fromUtf8(m_process.readAll());
            if (const auto match = ready.match(output); match.hasMatch()) {
                m_port = match.captured(1).toInt();
                // Its request log is not kept, only the workbench's reads counted, which shows the page
                // still polling; it is drained so it never fills the pipe.
                m_drain = QObject::connect(&m_process, &QProcess::readyRead, &m_process, [this] {
                    m_workbenchReads += int(m_process.readAll().count(" GET /api/product-images/"));
                });
                return true;
            }
        }
        std::fprintf(stderr, "service did not start:\n%s\n", qPrintable(output));
        return false;
    }
    void stop() {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished(2000);
    }
    int port() const { return m_port; }
    // Workbench reads the service answered since the last call.
    int takeWorkbenchReads() { return std::exchange(m_workbenchReads, 0); }

private:
    QString m_binary;
    QString m_dataDir;
    QProcess m_process;
    QMetaObject::Connection m_drain;
    int m_port = 0;
    int m_workbenchReads = 0;
};

int fail(const char* what) {
    std::fprintf(stderr, "soak: %s\n", what);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int minutes = 30;
    int generateEvery = 3;
    QString binary = QString::fromUtf8(VORNALUX_SERVICE_BIN);
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == u"--minutes"_s)
            minutes = std::max(1, args[i + 1].toInt());
        else if (args[i] == u"--generate-every"_s)
            generateEvery = std::max(1, args[i + 1].toInt());
        else if (args[i] == u"--service"_s)
            binary = args[i + 1];
    }

    QTemporaryDir dir;
    Service service(binary, dir.filePath(u"service"_s));
    if (!service.start(0))
        return 2;

    // The client as it starts on a seller's machine, pointed at the stand-in, its update check kept here.
    auto preferences = std::make_shared<AppPreferences>(dir.filePath(u"preferences.ini"_s));
    preferences->setText(QString::fromLatin1(AppPreferences::kServerBaseUrl),
                         u"http://127.0.0.1:%1/api"_s.arg(service.port()));
    BootstrapOptions options;
    options.makePreferences = [preferences] { return preferences; };
    options.makeKeyStore = [] { return std::make_shared<MemoryKeys>(); };
    options.adjustConfig = [](AppConfig& config) {
        config.updateHosts = {u"https://127.0.0.1:9"_s};
        config.updateManifestUrl = u"https://127.0.0.1:9/manifest.json"_s;
    };
    const std::shared_ptr<AppRuntime> runtime = bootstrap(std::move(options));
    if (!waitUntil([&] { return runtime->started; }, 20000))
        return fail("the client did not start");

    // Signing in as on the launch screen: consent, the code, then the code typed back.
    const auto controller = runtime->container.read(sessionControllerProvider);
    if (!waitUntil([&] { return controller->isReady(); }, 20000))
        return fail("the session controller did not get ready");
    controller->setPrivacyPolicyAccepted(true);
    const QString phone = QString::fromLatin1(kPhone);
    if (!await(controller->sendPhoneCode(phone)) ||
        !await(controller->verifyPhoneCode(phone, QString::fromLatin1(kSmsCode))))
        return fail("sign-in failed");
    if (!waitUntil(
            [&] { return controller->state() == SessionState::signedIn && controller->deviceSession(); },
            20000))
        return fail("no device session after sign-in");

    // One product with its front photo, made through the client's own repository.
    const auto studio = runtime->container.read(studioRepositoryProvider);
    CreateProjectInput input;
    input.name = u"山野冷萃咖啡"_s;
    input.productName = input.name;
    input.category = u"食品饮料"_s;
    const StudioProject product = await(studio->createProject(input));
    QImage photo(320, 420, QImage::Format_RGB32);
    photo.fill(QColor(0xF4, 0xF4, 0xF2));
    QPainter(&photo).fillRect(100, 60, 120, 300, Qt::darkRed);
    const QString photoPath = dir.filePath(u"front.png"_s);
    photo.save(photoPath, "PNG");
    (void)await(studio->uploadOriginal(photoPath, product.id));

    runtime->window->resize(1600, 1000);
    runtime->container.read(appRouterProvider)->go(Locations::productImagesFor(product.id));
    // Held weakly: a session lost across the restart would send the router back to sign-in and take the page.
    QPointer<ProductImagesPageState> state;
    QPointer<QPushButton> generate;
    const bool opened = waitUntil(
        [&] {
            auto* page = runtime->window->findChild<ProductImagesPage*>();
            state = page ? page->findChild<ProductImagesPageState*>(u"productImagesPageState"_s) : nullptr;
            generate = page ? page->findChild<QPushButton*>(u"generateButton"_s) : nullptr;
            return state && generate && generate->isEnabled();
        },
        30000);
    if (!opened)
        return fail("the workbench did not open with its Generate button enabled");

    int presses = 0;
    int finished = 0;
    int notices = 0;
    QObject::connect(state, &ProductImagesPageState::notice, state, [&](const QString& text) {
        ++notices;
        std::printf("  notice: %s\n", qPrintable(text));
        std::fflush(stdout);
    });
    QObject::connect(state, &ProductImagesPageState::generationFinished, state, [&](int) { ++finished; });

    QList<qint64> rss;
    QList<int> fds;
    auto sample = [&](int minute) {
        rss << residentKb();
        fds << openDescriptors();
        std::printf(
            "minute %2d  rss %7.1f MB  fds %3d  presses %d  finished %d  results %lld  workbench reads %d\n",
            minute, double(rss.last()) / 1024.0, fds.last(), presses, finished,
            qlonglong(state->visibleResultAssets().size()), service.takeWorkbenchReads());
        std::fflush(stdout);
    };
    sample(0);

    QTimer minuteTimer;
    minuteTimer.setInterval(60000);
    int minute = 0;
    QObject::connect(&minuteTimer, &QTimer::timeout, &app, [&] {
        ++minute;
        if (!state || !generate) {
            std::fprintf(stderr, "the workbench page went away at minute %d\n", minute);
            app.exit(2);
            return;
        }
        if (minute == minutes / 2) {
            // The service goes away and comes back on the same port and data, as after an update.
            const int port = service.port();
            service.stop();
            if (!service.start(port)) {
                std::fprintf(stderr, "service did not come back on port %d\n", port);
                app.exit(2);
                return;
            }
            std::printf("  service restarted\n");
        }
        if (minute % generateEvery == 1 || generateEvery == 1) {
            // The button as the seller presses it; a press while it is disabled does nothing, as on screen.
            if (generate->isEnabled())
                ++presses;
            generate->click();
        }
        sample(minute);
        if (minute >= minutes)
            app.quit();
    });
    minuteTimer.start();
    const int code = app.exec();
    if (code != 0)
        return code;

    const int from = minutes > 5 ? 5 : 1;
    const double grewMb = double(rss.last() - rss.at(from)) / 1024.0;
    const int fdGrowth = fds.last() - fds.at(from);
    std::printf(
        "\nafter minute %d: rss grew %.2f MB (goal < 5 MB: %s), fds grew %d (goal 0: %s); %d presses, "
        "%d generations finished, %d notices\n",
        from, grewMb, grewMb < 5 ? "met" : "NOT met", fdGrowth, fdGrowth <= 0 ? "met" : "NOT met", presses,
        finished, notices);
    return 0;
}
