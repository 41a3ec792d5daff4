#include "features/update/application/ClientUpdateController.h"

#include "core/async/FirstFrame.h"
#include "core/config/AppConfig.h"
#include "core/di/StartupProviders.h"
#include "core/logging/GuardedZone.h"
#include "features/update/data/UpdateHttpClient.h"
#include "features/update/domain/UpdateArchive.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QCoroTask>
#include <QCoroTimer>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

using namespace Qt::StringLiterals;

namespace {

// A manifest is a few hundred bytes; anything near this is not one.
constexpr qint64 kManifestLimit = 1024 * 1024;

const UpdateHttpClient::Limits kManifestLimits{std::chrono::seconds(10), std::chrono::seconds(10),
                                               std::chrono::seconds(15)};
const UpdateHttpClient::Limits kArchiveLimits{std::chrono::seconds(10), std::chrono::seconds(15),
                                              std::chrono::seconds(300)};

class CheckFailed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

ClientUpdate readManifest(const QByteArray& body) {
    ManifestReading reading = readUpdateManifest(body);
    if (!reading.update)
        throw CheckFailed(reading.problem.toStdString());
    return std::move(*reading.update);
}

bool isAllowedDownload(const QString& address, const QString& updateHost) {
    const QUrl url(address, QUrl::StrictMode);
    return url.isValid() && !url.isRelative() && url.scheme() == u"https"_s && !url.host().isEmpty() &&
           url.host().compare(updateHost, Qt::CaseInsensitive) == 0 && url.userInfo().isEmpty();
}

} // namespace

ClientUpdateController::Environment ClientUpdateController::Environment::system() {
    Environment environment;
    environment.executablePath = [] { return QCoreApplication::applicationFilePath(); };
    environment.processId = [] { return QCoreApplication::applicationPid(); };
    environment.startDetached = [](const QString& program, const QStringList& arguments) {
        return QProcess::startDetached(program, arguments);
    };
    environment.exitClient = [] { QCoreApplication::exit(0); };
    environment.canUnpack = [platform = environment.platform] {
        return platform == InstallPlatform::macOS || QFileInfo(u"/usr/bin/unzip"_s).isExecutable();
    };
    return environment;
}

ClientUpdateController::ClientUpdateController(Settings settings, Environment environment, QObject* parent)
    : QObject(parent)
    , m_settings(std::move(settings))
    , m_environment(std::move(environment))
    , m_http(new UpdateHttpClient(this)) {}

ClientUpdateController::~ClientUpdateController() = default;

QString ClientUpdateController::checkFailedText() {
    return u"暂时无法检查更新，请稍后重试。"_s;
}
QString ClientUpdateController::addressRefusedText() {
    return u"更新下载地址校验失败。"_s;
}
QString ClientUpdateController::installFailedText() {
    return u"更新下载或安装失败，当前版本未受影响，请稍后重试。"_s;
}
QString ClientUpdateController::verifiedText() {
    return u"安装包已验证，客户端将退出并完成更新。"_s;
}

QCoro::Task<void> ClientUpdateController::checkForUpdate(bool silent) {
    // A download under way owns the state until it ends; a check now would only muddle what is shown.
    if (m_state == UpdateState::downloading)
        co_return;
    const quint64 generation = ++m_checkGeneration;
    QPointer<ClientUpdateController> self(this);
    m_state = UpdateState::checking;
    m_message.reset();
    notify();

    std::optional<ClientUpdate> manifest;
    try {
        auto fetch = m_http->fetch(m_settings.manifestUrl, kManifestLimits, kManifestLimit);
        const QByteArray body = co_await std::move(fetch);
        manifest = readManifest(body);
    } catch (const std::exception&) {
        // The reason stays internal: the user is only told that the check did not work.
    }
    if (!self || generation != m_checkGeneration)
        co_return;

    if (!manifest) {
        m_state = UpdateState::failed;
        m_message = silent ? std::nullopt : std::optional<QString>(checkFailedText());
        notify();
        co_return;
    }
    if (compareVersions(manifest->version, m_settings.currentVersion) <= 0) {
        m_update.reset();
        m_isRequired = false;
        m_state = UpdateState::latest;
        notify();
        co_return;
    }
    m_isRequired = manifest->isRequiredFor(m_settings.currentVersion);
    m_update = std::move(manifest);
    m_state = UpdateState::available;
    notify();
}

QCoro::Task<void> ClientUpdateController::downloadAndInstall() {
    if (!m_update || m_state == UpdateState::downloading)
        co_return;
    if (!isAllowedDownload(m_update->downloadUrl, m_settings.updateHost)) {
        m_message = addressRefusedText();
        m_state = UpdateState::failed;
        notify();
        co_return;
    }
    // A check finishing meanwhile must not overwrite the download's state.
    ++m_checkGeneration;
    m_state = UpdateState::downloading;
    m_message.reset();
    m_progress = 0.0;
    notify();
    ClientUpdate update = *m_update;
    co_await install(std::move(update));
}

QCoro::Task<void> ClientUpdateController::install(ClientUpdate update) {
    QPointer<ClientUpdateController> self(this);
    try {
        const QString executable = m_environment.executablePath ? m_environment.executablePath() : QString();
        const auto target = UpdateInstall::locateInstallTarget(
            m_environment.platform, executable, [](const QString& path) { return QFileInfo(path).isFile(); });
        if (!target || (m_environment.canUnpack && !m_environment.canUnpack()))
            throw std::runtime_error("no installed client to replace");

        const QString root =
            m_environment.temporaryRoot.isEmpty() ? QDir::tempPath() : m_environment.temporaryRoot;
        QTemporaryDir folder(root + u"/vornalux-update-XXXXXX"_s);
        if (!folder.isValid())
            throw std::runtime_error("no temporary folder");
        folder.setAutoRemove(false);
        m_downloadFolder = folder.path();
        const QString archive = folder.filePath(u"update.zip"_s);

        auto download = m_http->download(QUrl(update.downloadUrl), archive, kArchiveLimits,
                                         [self](qint64 received, qint64 total) {
                                             if (!self || total <= 0)
                                                 return;
                                             self->m_progress = double(received) / double(total);
                                             self->notify();
                                         });
        co_await std::move(download);
        if (!self)
            co_return;

        QFuture<UpdateArchive::Verdict> checked =
            QtConcurrent::run(&UpdateArchive::verify, archive, update.sha256, m_environment.platform);
        const UpdateArchive::Verdict verdict = co_await std::move(checked);
        if (!self)
            co_return;
        if (verdict != UpdateArchive::Verdict::ok)
            throw std::runtime_error("the archive did not pass its checks");

        const QStringList arguments =
            UpdateInstall::installerArguments(m_environment.platform, archive, *target,
                                              m_environment.processId ? m_environment.processId() : 0);
        if (!m_environment.startDetached || !m_environment.startDetached(u"/bin/sh"_s, arguments))
            throw std::runtime_error("the installer did not start");
    } catch (const std::exception&) {
        if (self)
            failInstall();
        co_return;
    }

    m_message = verifiedText();
    notify();
    // A moment to read the message; then the installer, waiting for this process to go, takes over.
    QTimer pause;
    pause.setSingleShot(true);
    pause.start(m_environment.exitPause);
    co_await pause;
    if (self && m_environment.exitClient)
        m_environment.exitClient();
}

void ClientUpdateController::failInstall() {
    m_state = UpdateState::failed;
    m_message = installFailedText();
    m_progress.reset();
    notify();
}

const Provider<ClientUpdateController> updateControllerProvider("updateControllerProvider", [](Container& c) {
    const auto config = c.read(appConfigProvider);
    auto controller = std::make_shared<ClientUpdateController>(ClientUpdateController::Settings{
        config->appVersion, QUrl(config->updateManifestUrl), config->updateHost});
    // The check sets up TLS and resolves the update host; none of that is needed to show the first screen.
    FirstFrame::afterFirstFrame(controller.get(), [weak = QPointer(controller.get())] {
        if (weak)
            GuardedZone::runDetached(weak->checkForUpdate(true));
    });
    return controller;
});
