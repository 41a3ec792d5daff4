#pragma once

#include "core/di/Container.h"
#include "features/update/domain/ClientUpdate.h"
#include "features/update/domain/InstallPlatform.h"

#include <QCoroFwd>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AppPreferences;
class UpdateHttpClient;

// Checks the published manifest, and installs a newer build: downloads its archive from an update host,
// verifies its digest and signature, unpacks it and checks what came out, starts the detached installer and
// ends the client so the installer can swap it. Nothing is trusted that a signing key of the release did
// not sign. Everything ends in its fields and one changed() signal; nothing throws to the caller. Why a
// check or an installation was refused is logged, never shown.
class ClientUpdateController : public QObject {
    Q_OBJECT
public:
    struct Settings {
        QString currentVersion;
        QUrl manifestUrl;
        // Archives are taken, redirects included, only from these origins ("https://host[:port]").
        QStringList updateHosts;
        // Ed25519 public keys (base64) whose signatures are trusted.
        QStringList publicKeys;
        // Remembers the newest signing time seen, so an older manifest is not taken again; may be null.
        std::shared_ptr<AppPreferences> preferences;
    };

    // How this client gets a newer build: it replaces itself (a portable install folder, a macOS bundle),
    // or someone else has to: the system's package manager, or whoever built it.
    enum class InstallRoute { self, packageManager, other };
    static constexpr auto kNewestSignedAtKey = "vornalux_update_newest_signed_at";

    // What the operating system provides. The defaults are the real thing; tests replace what would start
    // programs or end the test itself.
    struct Environment {
        InstallPlatform platform = UpdateInstall::currentPlatform();
        std::function<QString()> executablePath;
        std::function<qint64()> processId;
        std::function<bool(const QString& program, const QStringList& arguments)> startDetached;
        std::function<void()> exitClient; // ends the process with exit code 0
        std::chrono::milliseconds exitPause{350};
        QString temporaryRoot; // empty: the system's temporary folder
        // Whether the installer's tools are on this machine (Linux needs unzip).
        std::function<bool()> canUnpack;
        // Bytes free in a folder; negative when unknown.
        std::function<qint64(const QString& folder)> freeSpace;

        static Environment system();
    };

    explicit ClientUpdateController(Settings settings, Environment environment = Environment::system(),
                                    QObject* parent = nullptr);
    ~ClientUpdateController() override;

    UpdateState state() const { return m_state; }
    const std::optional<ClientUpdate>& update() const { return m_update; }
    bool isRequired() const { return m_isRequired; }
    const std::optional<QString>& message() const { return m_message; }
    std::optional<double> progress() const { return m_progress; }
    const QString& currentVersion() const { return m_settings.currentVersion; }
    const QUrl& manifestUrl() const { return m_settings.manifestUrl; }
    // The folder the last download went to; it is left in place after a failure.
    const QString& downloadFolder() const { return m_downloadFolder; }
    InstallRoute installRoute() const { return m_route; }
    // For a client that cannot replace itself and holds an update: how the user updates instead, and for a
    // package-manager install the command that does it.
    std::optional<QString> manualUpdateText() const;
    std::optional<QString> manualUpdateCommand() const;

    // A silent check that fails keeps quiet: no message.
    QCoro::Task<void> checkForUpdate(bool silent = false);
    QCoro::Task<void> downloadAndInstall();

    // Shown texts.
    static QString checkFailedText();
    static QString addressRefusedText();
    static QString installFailedText();
    static QString verifiedText();

Q_SIGNALS:
    void changed();

private:
    void notify() { Q_EMIT changed(); }
    QCoro::Task<void> install(ClientUpdate update);
    void failInstall();
    std::optional<QDateTime> newestSignedAt() const;
    void rememberSignedAt(const QDateTime& signedAt);

    Settings m_settings;
    Environment m_environment;
    UpdateHttpClient* m_http;

    UpdateState m_state = UpdateState::idle;
    std::optional<ClientUpdate> m_update;
    bool m_isRequired = false;
    std::optional<QString> m_message;
    std::optional<double> m_progress;
    QString m_downloadFolder;
    quint64 m_checkGeneration = 0;
    InstallRoute m_route = InstallRoute::other;
};

// Built from the configuration; creating it starts one silent check.
extern const Provider<ClientUpdateController> updateControllerProvider;
