// Keeps the client signed in on the product images workbench against the stand-in process for a long time:
// the workbench reloads as the page does, a small generation runs every few minutes, and the service is
// restarted once half way. Resident memory and open file descriptors are sampled every minute; what they
// grew after the first five minutes is the result (goal: under 5 MB and no descriptor growth).
//
//   workbench_soak [--minutes N] [--generate-every MINUTES] [--service PATH]

#include "core/config/AppConfig.h"
#include "core/network/ApiClient.h"
#include "core/network/SessionInvalidationNotifier.h"
#include "core/storage/AppPreferences.h"
#include "core/storage/KeyStore.h"
#include "core/storage/SecureTokenStorage.h"
#include "features/product_images/application/ProductImagesBackend.h"
#include "features/product_images/application/ProductImagesPageState.h"
#include "features/studio/data/StudioRepository.h"

#include <QApplication>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <httplib.h>

#include <cstdio>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Runs the client's workbench state without a visible window against a child service process and
// reports how memory and descriptors grow. Sign-in goes over plain HTTP; the session is then saved
// in an in-memory key store, from which the client's own API and repository objects work. A
// product and photo are prepared by blocking on coroutines, after which a minute timer drives
// generations, the restart and the samples from the event loop. The order matters: the service
// must be listening before its address is stored, and the session must be saved before the first
// API call.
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

// Owns the service child process and stops it on destruction. The binary and data directory are
// kept, so the same object can be started again on its earlier data.
class Service {
public:
    Service(QString binary, QString dataDir)
        : m_binary(std::move(binary))
        , m_dataDir(std::move(dataDir)) {}
    ~Service() { stop(); }

    // Starts on `port` (0: any free one) and answers the address it serves.
    bool start(int port) {
        // On a restart the old drain handler would swallow the output before the ready line could
        // be matched, so it is removed first. On the first start there is nothing to disconnect.
        QObject::disconnect(m_drain);
        // With both streams merged, the ready line is found on either one and a failed start
        // prints everything the process wrote.
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(m_binary, {u"--port"_s, QString::number(port), u"--data-dir"_s, m_dataDir,
                                   u"--sms-code"_s, u"123456"_s, u"--render-delay-ms"_s, u"200"_s});
        if (!m_process.waitForStarted(10000))
            return false;
        // The port is taken from this line because the service picks it itself when asked for port
        // 0.
        static const QRegularExpression ready(u"ready on http://127\\.0\\.0\\.1:(\\d+)/api"_s);
        QString output;
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 15000) {
            m_process.waitForReadyRead(200);
            // Output is accumulated because the ready line may arrive split over several reads.
            output += QString::fromUtf8(m_process.readAll());
            if (const auto match = ready.match(output); match.hasMatch()) {
                m_port = match.captured(1).toInt();
                // Its request log is not kept; it is drained so it never fills the pipe.
                m_drain = QObject::connect(&m_process, &QProcess::readyRead, &m_process,
                                           [this] { m_process.readAll(); });
                return true;
            }
        }
        std::fprintf(stderr, "service did not start:\n%s\n", qPrintable(output));
        return false;
    }
    // Asks the process to end, and kills it if it is still running after 10 seconds. The last wait
    // lets QProcess collect a killed child. The early return makes a second call, such as the
    // destructor's, do nothing.
    void stop() {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished(2000);
    }
    int port() const { return m_port; }

private:
    QString m_binary;
    QString m_dataDir;
    QProcess m_process;
    QMetaObject::Connection m_drain;
    int m_port = 0;
};

// Blocks until the answer arrives. A failed request or a body that is not a JSON object gives an
// empty object, so callers see missing fields rather than an error; the HTTP status is not looked
// at.
QJsonObject post(int port, const std::string& path, const QJsonObject& body, const QString& token = {}) {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(30, 0);
    httplib::Headers headers{{"X-Vornalux-Client", "desktop"}};
    if (!token.isEmpty())
        headers.emplace("Authorization", "Bearer " + token.toStdString());
    const auto result =
        client.Post("/api/" + path, headers, QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(),
                    "application/json");
    return result ? QJsonDocument::fromJson(QByteArray::fromStdString(result->body)).object() : QJsonObject{};
}

// The device session of a new account, as the sign-in leaves it in the keychain.
QJsonObject signIn(int port) {
    // The code must match the one given to the service with --sms-code when it was started.
    const QJsonObject verify = post(port, "account/auth/phone/verify",
                                    {{u"phone_number"_s, u"13700137000"_s},
                                     {u"code"_s, u"123456"_s},
                                     {u"device_id"_s, u"soak-device"_s},
                                     {u"device_name"_s, u"soak"_s},
                                     {u"platform"_s, u"linux"_s}});
    const QString access = verify.value(u"access_token"_s).toString();
    // The access token from the first call authorizes this one, and both name the same device id.
    // If verification failed the token is empty and no Authorization header is sent.
    return post(port, "license/account/session",
                {{u"device_id"_s, u"soak-device"_s},
                 {u"device_name"_s, u"soak"_s},
                 {u"os"_s, u"linux"_s},
                 {u"os_version"_s, u"12"_s},
                 {u"app_version"_s, u"0.3.2"_s}},
                access)
        .value(u"data"_s)
        .toObject();
}

} // namespace

// Exits with 2 when the service cannot start, sign-in fails or the restart fails. A finished run
// exits with 0 even when a goal is missed, so the result has to be read from the last printed
// lines.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int minutes = 30;
    int generateEvery = 3;
    QString binary = QString::fromUtf8(VORNALUX_SERVICE_BIN);
    const QStringList args = app.arguments();
    // Arguments are read as name and value pairs; a last name without a value is ignored. A number
    // that does not parse becomes 0 and is raised to 1.
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == u"--minutes"_s)
            minutes = std::max(1, args[i + 1].toInt());
        else if (args[i] == u"--generate-every"_s)
            generateEvery = std::max(1, args[i + 1].toInt());
        else if (args[i] == u"--service"_s)
            binary = args[i + 1];
    }

    // Declared before the service so that it is destroyed after it: the process has stopped before
    // its data directory is removed.
    QTemporaryDir dir;
    Service service(binary, dir.filePath(u"service"_s));
    if (!service.start(0))
        return 2;
    const QJsonObject deviceSession = signIn(service.port());
    // An empty token covers a failure in either of the two sign-in calls.
    if (deviceSession.value(u"license_token"_s).toString().isEmpty()) {
        std::fprintf(stderr, "sign-in failed\n");
        return 2;
    }

    auto preferences = std::make_shared<AppPreferences>(dir.filePath(u"preferences.ini"_s));
    // This address stays valid for the whole run because the restart asks for the same port.
    preferences->setText(QString::fromLatin1(AppPreferences::kServerBaseUrl),
                         u"http://127.0.0.1:%1/api"_s.arg(service.port()));
    auto storage = std::make_shared<SecureTokenStorage>(std::make_shared<MemoryKeys>(), preferences);
    // Saving yields no value, so it is wrapped in a task that returns true to suit await. The
    // temporary lambda lives until the end of this statement, and so outlasts the coroutine that
    // uses its captures.
    await([&]() -> QCoro::Task<bool> {
        co_await storage->saveSession(DeviceSession::fromJson(deviceSession));
        co_return true;
    }());
    auto api = std::make_shared<ApiClient>(AppConfig::fromEnvironmentName(u"testing"_s), preferences, storage,
                                           std::make_shared<SessionInvalidationNotifier>());
    auto studio = std::make_shared<StudioRepository>(api);

    CreateProjectInput input;
    input.name = u"山野冷萃咖啡"_s;
    input.productName = input.name;
    input.category = u"食品饮料"_s;
    const StudioProject product = await(studio->createProject(input));
    QImage photo(320, 420, QImage::Format_RGB32);
    photo.fill(QColor(0xF4, 0xF4, 0xF2));
    // The temporary painter ends with this statement, before the image is saved.
    QPainter(&photo).fillRect(100, 60, 120, 300, Qt::darkRed);
    const QString photoPath = dir.filePath(u"front.png"_s);
    photo.save(photoPath, "PNG");
    (void)await(studio->uploadOriginal(photoPath, product.id));

    // What the balance shows, kept fresh after each run as the session controller does.
    qint64 remaining = deviceSession.value(u"quota_balances"_s).toArray().at(0)[u"remaining"_s].toInteger();
    auto refreshBalance = [&]() -> QCoro::Task<void> {
        const QJsonValue quota = co_await api->getJson(u"license/quota"_s);
        // If the answer lacks the field, the previous balance is kept instead of falling to 0.
        remaining = quota.toArray().at(0)[u"remaining"_s].toInteger(remaining);
    };
    // The callbacks hold a reference to the local balance, which is declared earlier and so
    // outlives both the backend and the page state.
    auto backend = makeProductImagesBackend(
        studio, CreditAccess{.remaining = [&remaining] { return remaining; }, .refresh = refreshBalance},
        preferences);
    // The workbench reloads the shown product on its own timer, as while the page stays open.
    ProductImagesPageState state(backend, product.id);
    state.setPollingActive(true);
    int generations = 0;
    int notices = 0;
    QObject::connect(&state, &ProductImagesPageState::notice, &state, [&](const QString& text) {
        ++notices;
        std::printf("  notice: %s\n", qPrintable(text));
        std::fflush(stdout);
    });

    QList<qint64> rss;
    QList<int> fds;
    // Each call appends one entry to both lists. With sample(0) taken before the timer starts and
    // one call per tick, the list index equals the minute, which the final comparison relies on.
    auto sample = [&](int minute) {
        rss << residentKb();
        fds << openDescriptors();
        std::printf("minute %2d  rss %7.1f MB  fds %3d  generations %d  results %lld\n", minute,
                    double(rss.last()) / 1024.0, fds.last(), generations,
                    qlonglong(state.visibleResultAssets().size()));
        std::fflush(stdout);
    };
    sample(0);

    QTimer minuteTimer;
    minuteTimer.setInterval(60000);
    int minute = 0;
    QObject::connect(&minuteTimer, &QTimer::timeout, &app, [&] {
        ++minute;
        // With 30 minutes the restart falls on minute 15. With 1 minute the half is 0, which the
        // counter never equals, so there is no restart.
        if (minute == minutes / 2) {
            // The service goes away and comes back on the same port and data, as after an update.
            const int port = service.port();
            service.stop();
            if (!service.start(port)) {
                std::fprintf(stderr, "service did not come back on port %d\n", port);
                // exit() only asks the event loop to end, so the return is needed to skip the
                // generation and sample of this tick.
                app.exit(2);
                return;
            }
            std::printf("  service restarted\n");
        }
        // With an interval of 3 this runs at minutes 1, 4, 7 and so on, 10 times in 30 minutes. An
        // interval of 1 needs its own test, as the remainder is then 0 every time.
        if (minute % generateEvery == 1 || generateEvery == 1) {
            // Counts requests made, whether or not they lead to results.
            ++generations;
            state.generate();
        }
        sample(minute);
        if (minute >= minutes)
            app.quit();
    });
    minuteTimer.start();
    const int code = app.exec();
    if (code != 0)
        return code;

    // The baseline skips the warm-up: minute 5 for runs longer than 5 minutes, otherwise minute 1.
    // Both lists hold that index because at least one minute is always run.
    const int from = minutes > 5 ? 5 : 1;
    // Samples are in kB, so a rise of 3072 is reported as 3.00 MB; a negative value means memory
    // shrank.
    const double grewMb = double(rss.last() - rss.at(from)) / 1024.0;
    const int fdGrowth = fds.last() - fds.at(from);
    std::printf(
        "\nafter minute %d: rss grew %.2f MB (goal < 5 MB: %s), fds grew %d (goal 0: %s); %d generations, "
        "%d notices\n",
        from, grewMb, grewMb < 5 ? "met" : "NOT met", fdGrowth, fdGrowth <= 0 ? "met" : "NOT met",
        generations, notices);
    return 0;
}
