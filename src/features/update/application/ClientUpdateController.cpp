/*
 * Drives a client update from the check to the handover. A check fetches the manifest and its
 * signature and leaves a newer build in m_update; downloadAndInstall passes a copy to install,
 * which fetches, verifies, unpacks and inspects the archive, then starts a detached installer and
 * ends the client. State, message and progress are shared fields, announced through changed(). The
 * controller can go away during a wait, so checkForUpdate and install hold a QPointer and test it
 * before touching a member again. m_checkGeneration lets a later check or a download void a check
 * that is still waiting.
 */
#include "features/update/application/ClientUpdateController.h"

#include "core/async/FirstFrame.h"
#include "core/config/AppConfig.h"
#include "core/di/StartupProviders.h"
#include "core/logging/AppLogger.h"
#include "core/logging/GuardedZone.h"
#include "core/storage/AppPreferences.h"
#include "features/update/data/UpdateHttpClient.h"
#include "features/update/domain/UpdateArchive.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QCoroProcess>
#include <QCoroTask>
#include <QCoroTimer>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

using namespace Qt::StringLiterals;

namespace {

// A manifest is a few hundred bytes; anything near this is not one.
constexpr qint64 kManifestLimit = 1024 * 1024;
// A signature file holds 88 characters of base64 and a line end.
constexpr qint64 kSignatureLimit = 4096;
// Unpacking a client of a few hundred megabytes takes seconds; this is for a machine under heavy load.
constexpr int kUnpackLimitMs = 10 * 60 * 1000;

const UpdateHttpClient::Limits kManifestLimits{std::chrono::seconds(10), std::chrono::seconds(10),
                                               std::chrono::seconds(15)};
const UpdateHttpClient::Limits kArchiveLimits{std::chrono::seconds(10), std::chrono::seconds(15),
                                              std::chrono::seconds(300)};

// A refusal whose text is the internal reason: logged, never shown.
class Refused : public std::runtime_error {
public:
    explicit Refused(const QString& reason)
        : std::runtime_error(reason.toStdString()) {}
};

// Only the path grows: /client/latest.json becomes /client/latest.json.sig, and a query keeps its
// place behind it.
QUrl signatureUrlFor(const QUrl& manifest) {
    QUrl signature = manifest;
    signature.setPath(manifest.path() + u".sig"_s);
    return signature;
}

void logRefusal(const char* what, const std::exception& error) {
    // Refused stores its reason through toStdString, which writes UTF-8, so the Chinese reasons
    // stay readable only when decoded the same way.
    AppLogger::instance().error(QString::fromLatin1(what) + QString::fromUtf8(error.what()));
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
    // The platform is copied into the lambda, because the local environment is gone once this
    // returns. A platform changed afterwards does not reach this test.
    environment.canUnpack = [platform = environment.platform] {
        return platform == InstallPlatform::macOS || QFileInfo(u"/usr/bin/unzip"_s).isExecutable();
    };
    environment.freeSpace = [](const QString& folder) {
        const QStorageInfo storage(folder);
        // -1 stands for unknown, which install does not take as a lack of room.
        return storage.isValid() ? storage.bytesAvailable() : qint64(-1);
    };
    return environment;
}

ClientUpdateController::ClientUpdateController(Settings settings, Environment environment, QObject* parent)
    : QObject(parent)
    , m_settings(std::move(settings))
    , m_environment(std::move(environment))
    , m_http(new UpdateHttpClient(this)) {
    const QString executable = m_environment.executablePath ? m_environment.executablePath() : QString();
    // The route follows from where the executable lies. A located install target gives self;
    // failing that, a portable Linux client under /usr/, such as /usr/bin/client, belongs to the
    // package manager; the rest keeps the default, other. Nothing updates the route later, while
    // install locates its target anew.
    if (UpdateInstall::locateInstallTarget(m_environment.platform, executable,
                                           [](const QString& path) { return QFileInfo(path).isFile(); }))
        m_route = InstallRoute::self;
    else if (m_environment.platform == InstallPlatform::linuxPortable && executable.startsWith(u"/usr/"_s))
        m_route = InstallRoute::packageManager;
}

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

// Empty without an update, or when the client can replace itself. For a required update the
// sentence goes on to say that use continues after updating; otherwise it just ends.
std::optional<QString> ClientUpdateController::manualUpdateText() const {
    if (!m_update || m_route == InstallRoute::self)
        return std::nullopt;
    const QString& version = m_update->version;
    const QString then = m_isRequired ? u" 后继续使用。"_s : u"。"_s;
    if (m_route == InstallRoute::packageManager)
        return u"请通过系统的软件包管理器更新 Vornalux Studio 至 "_s + version + then;
    return u"此客户端不能自行更新，请安装 Vornalux Studio "_s + version + then;
}

std::optional<QString> ClientUpdateController::manualUpdateCommand() const {
    if (!m_update || m_route != InstallRoute::packageManager)
        return std::nullopt;
    // Version 1.4.0 gives "sudo apt install ./vornalux-studio_1.4.0_amd64.deb". The leading ./
    // makes apt take a local file rather than a package name, so the command works in the folder
    // that holds the package.
    return u"sudo apt install ./vornalux-studio_"_s + m_update->version + u"_amd64.deb"_s;
}

// Without preferences or a stored text the result is empty, and readSignedManifest gets no earlier
// time to compare with.
std::optional<QDateTime> ClientUpdateController::newestSignedAt() const {
    if (!m_settings.preferences)
        return std::nullopt;
    const auto text = m_settings.preferences->getText(QString::fromLatin1(kNewestSignedAtKey));
    return text ? readSigningTime(*text) : std::nullopt;
}

void ClientUpdateController::rememberSignedAt(const QDateTime& signedAt) {
    if (!m_settings.preferences)
        return;
    const auto newest = newestSignedAt();
    // The stored time only moves forward; an equal or older one leaves it as it is.
    if (newest && *newest >= signedAt)
        return;
    // Written in UTC with milliseconds, so the text does not depend on the local time zone and two
    // signings within one second stay distinct.
    m_settings.preferences->setText(QString::fromLatin1(kNewestSignedAtKey),
                                    signedAt.toUTC().toString(Qt::ISODateWithMs));
}

QCoro::Task<void> ClientUpdateController::checkForUpdate(bool silent) {
    // A download under way owns the state until it ends; a check now would only muddle what is shown.
    if (m_state == UpdateState::downloading)
        co_return;
    // Suppose one check waits with generation 1 and a second raises the counter to 2. When the
    // first resumes it finds 1 against 2 and leaves state, message and update to the second.
    const quint64 generation = ++m_checkGeneration;
    QPointer<ClientUpdateController> self(this);
    m_state = UpdateState::checking;
    m_message.reset();
    notify();

    std::optional<ClientUpdate> manifest;
    try {
        auto fetch = m_http->fetch(m_settings.manifestUrl, kManifestLimits, kManifestLimit);
        const QByteArray body = co_await std::move(fetch);
        if (!self)
            co_return;
        QByteArray signature;
        try {
            auto fetchSignature =
                m_http->fetch(signatureUrlFor(m_settings.manifestUrl), kManifestLimits, kSignatureLimit);
            signature = co_await std::move(fetchSignature);
        } catch (const UpdateTransferError&) {
            // No signature to be had is a manifest without one.
        }
        if (!self)
            co_return;
        // A signature that could not be fetched goes in as empty bytes; judging it is left to
        // readSignedManifest, as is the comparison with the newest signing time.
        SignedManifestReading reading =
            readSignedManifest(body, signature, m_settings.publicKeys, newestSignedAt());
        if (!reading.update)
            throw Refused(reading.problem);
        // Reached only for an accepted manifest, but before the versions are compared, so a
        // manifest that offers nothing newer still moves the remembered time forward.
        rememberSignedAt(reading.signedAt);
        manifest = std::move(reading.update);
    } catch (const std::exception& error) {
        // The reason stays internal: the user is only told that the check did not work.
        logRefusal("Update check failed: ", error);
    }
    // The catch above falls through to here, so this also stops a check whose fetch threw because
    // the controller went away.
    if (!self || generation != m_checkGeneration)
        co_return;

    // m_update is left alone: an update found by an earlier check can still be installed after a
    // failed one. A silent check also ends in the failed state, only without a message.
    if (!manifest) {
        m_state = UpdateState::failed;
        m_message = silent ? std::nullopt : std::optional<QString>(checkFailedText());
        notify();
        co_return;
    }
    // An equal version counts as the latest too. An update offered before is dropped here, so
    // downloadAndInstall has nothing left to act on.
    if (compareVersions(manifest->version, m_settings.currentVersion) <= 0) {
        m_update.reset();
        m_isRequired = false;
        m_state = UpdateState::latest;
        notify();
        co_return;
    }
    // Asked first, because the next line moves the content out of manifest.
    m_isRequired = manifest->isRequiredFor(m_settings.currentVersion);
    m_update = std::move(manifest);
    m_state = UpdateState::available;
    notify();
}

QCoro::Task<void> ClientUpdateController::downloadAndInstall() {
    if (!m_update || m_state == UpdateState::downloading)
        co_return;
    // The first address is tested here, since the redirect callback in install is asked only about
    // later hops. A refusal has its own text and leaves before the state turns to downloading.
    if (!isAllowedUpdateAddress(QUrl(m_update->downloadUrl, QUrl::StrictMode), m_settings.updateHosts)) {
        AppLogger::instance().error(
            u"Update install refused: the download address is not on an update host"_s);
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
    // install works on its own copy and so reads nothing from m_update across its waits.
    ClientUpdate update = *m_update;
    co_await install(std::move(update));
}

// Runs the steps in order and turns a standard exception from any of them into a log entry and the
// failed state. What it writes before the installer starts lies in one temporary folder.
QCoro::Task<void> ClientUpdateController::install(ClientUpdate update) {
    QPointer<ClientUpdateController> self(this);
    // Declared outside the try so that the catch can remove the folder; empty means that unpacking
    // was not reached.
    QString unpacked;
    try {
        // The check offers only newer builds; this holds whatever led here.
        if (compareVersions(update.version, m_settings.currentVersion) <= 0)
            throw Refused(u"更新版本不高于当前版本。"_s);
        const QString executable = m_environment.executablePath ? m_environment.executablePath() : QString();
        const auto target = UpdateInstall::locateInstallTarget(
            m_environment.platform, executable, [](const QString& path) { return QFileInfo(path).isFile(); });
        if (!target) {
            throw Refused(m_environment.platform == InstallPlatform::macOS
                              ? u"未能定位当前 macOS 应用目录。"_s
                              : u"未能定位当前安装目录。"_s);
        }
        if (m_environment.canUnpack && !m_environment.canUnpack())
            throw Refused(u"缺少解压安装包的工具（unzip）。"_s);

        const QString root =
            m_environment.temporaryRoot.isEmpty() ? QDir::tempPath() : m_environment.temporaryRoot;
        QTemporaryDir folder(root + u"/vornalux-update-XXXXXX"_s);
        if (!folder.isValid())
            throw Refused(u"无法创建临时目录。"_s);
        // The folder must outlive this function: the detached installer is given its path and the
        // unpacked client, and works after this process has ended.
        folder.setAutoRemove(false);
        m_downloadFolder = folder.path();
        const QString archive = folder.filePath(u"update.zip"_s);

        auto download = m_http->download(
            QUrl(update.downloadUrl), archive, kArchiveLimits,
            [self](qint64 received, qint64 total) {
                // The total is not positive while the size is unknown, and no fraction can be made
                // from it. With a known size, 50 of 200 bytes give 0.25.
                if (!self || total <= 0)
                    return;
                self->m_progress = double(received) / double(total);
                self->notify();
            },
            [hosts = m_settings.updateHosts](const QUrl& next) {
                return isAllowedUpdateAddress(next, hosts);
            });
        co_await std::move(download);
        if (!self)
            co_return;

        // Digest and signature before anything of the archive is unpacked.
        auto unpackedSize = std::make_shared<qint64>(0);
        // Checking a large archive would block the event loop, so it runs on a pool thread. The
        // lambda holds copies and touches no member, as the controller may go away meanwhile. The
        // shared size is read only after the wait, when the worker has finished with it.
        QFuture<UpdateArchive::Verdict> checked = QtConcurrent::run(
            [archive, update, keys = m_settings.publicKeys, platform = m_environment.platform, unpackedSize] {
                return UpdateArchive::verify(archive, update.sha256, update.archiveSignature, keys, platform,
                                             unpackedSize.get());
            });
        const UpdateArchive::Verdict verdict = co_await std::move(checked);
        if (!self)
            co_return;
        if (verdict != UpdateArchive::Verdict::ok)
            throw Refused(UpdateArchive::reasonText(verdict));

        // Unpacked here, whole, before the client exits: an archive that does not fit, or that unpacks into
        // something else than it claims, is found while the user can still be told.
        unpacked = folder.filePath(u"unpacked"_s);
        // The unpacked size plus a twentieth plus 1 MiB: 200 MiB unpacked asks for 200 + 10 + 1 =
        // 211 MiB. The archive is already on the disk by now and needs no share of its own.
        const qint64 needed = *unpackedSize + *unpackedSize / 20 + 1024 * 1024;
        const qint64 free = m_environment.freeSpace ? m_environment.freeSpace(folder.path()) : -1;
        // A negative free value skips the comparison. A folder that cannot be created is reported
        // as lack of room too.
        if ((free >= 0 && free < needed) || !QDir().mkpath(unpacked))
            throw Refused(UpdateArchive::reasonText(UpdateArchive::Verdict::noRoom));
        const QStringList command = UpdateInstall::unpackCommand(m_environment.platform, archive, unpacked);
        QProcess unpacker;
        // The list holds the program first and its arguments after it, so it must not be empty.
        unpacker.setProgram(command.first());
        unpacker.setArguments(command.mid(1));
        unpacker.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Output nobody reads would otherwise collect in the QProcess; errors still go to the
        // client's own error stream.
        unpacker.setStandardOutputFile(QProcess::nullDevice());
        unpacker.start();
        const bool finished = co_await qCoro(unpacker).waitForFinished(kUnpackLimitMs);
        if (!self)
            co_return;
        // A false result covers both a tool that did not start and one that ran past the limit,
        // which kill then ends. The exit code has a meaning only after a normal exit.
        if (!finished || unpacker.exitStatus() != QProcess::NormalExit || unpacker.exitCode() != 0) {
            unpacker.kill();
            throw Refused(UpdateArchive::reasonText(UpdateArchive::Verdict::unpackFailed));
        }
        // Looks at what actually came out, against the platform and the offered version, and
        // yields the client path handed to the installer below.
        QFuture<UpdateArchive::TreeCheck> treeChecked =
            QtConcurrent::run(&UpdateArchive::inspectTree, unpacked, m_environment.platform, update.version);
        const UpdateArchive::TreeCheck tree = co_await std::move(treeChecked);
        if (!self)
            co_return;
        if (tree.verdict != UpdateArchive::Verdict::ok)
            throw Refused(UpdateArchive::reasonText(tree.verdict));

        const QStringList arguments = UpdateInstall::installerArguments(
            m_environment.platform, tree.client, *target,
            m_environment.processId ? m_environment.processId() : 0, folder.path());
        // A missing starter counts as a failed start, so the client does not exit with no
        // installer behind it.
        if (!m_environment.startDetached || !m_environment.startDetached(u"/bin/sh"_s, arguments))
            throw Refused(u"安装程序未能启动。"_s);
    } catch (const std::exception& error) {
        logRefusal("Update install failed: ", error);
        // What was unpacked was refused, or is of no use now; the archive stays for a look.
        if (!unpacked.isEmpty())
            QDir(unpacked).removeRecursively();
        // The cleanup above uses local paths and runs even when the controller is gone; only the
        // fields need it alive.
        if (self)
            failInstall();
        co_return;
    }

    // The state stays downloading until the exit, so a check or a second install called during the
    // pause returns at once.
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

// m_update stays and the state is no longer downloading, so downloadAndInstall can be called
// again.
void ClientUpdateController::failInstall() {
    m_state = UpdateState::failed;
    m_message = installFailedText();
    m_progress.reset();
    notify();
}

const Provider<ClientUpdateController> updateControllerProvider("updateControllerProvider", [](Container& c) {
    const auto config = c.read(appConfigProvider);
    auto controller = std::make_shared<ClientUpdateController>(ClientUpdateController::Settings{
        config->appVersion, QUrl(config->updateManifestUrl), config->updateHosts, config->updatePublicKeys,
        c.read(appPreferencesProvider)});
    // The check sets up TLS and resolves the update host; none of that is needed to show the first screen.
    FirstFrame::afterFirstFrame(controller.get(), [weak = QPointer(controller.get())] {
        // The controller may be dropped before the first frame; the callback then does nothing.
        if (weak)
            GuardedZone::runDetached(weak->checkForUpdate(true));
    });
    return controller;
});
