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
#include <optional>

class UpdateHttpClient;

// Checks the published manifest, and installs a newer build: downloads its archive from the update host,
// verifies it on a worker thread, starts the detached installer and ends the client so the installer can
// swap it. Everything ends in its fields and one changed() signal; nothing throws to the caller.
class ClientUpdateController : public QObject {
    Q_OBJECT
public:
    struct Settings {
        QString currentVersion;
        QUrl manifestUrl;
        // Archives are taken over https from this host only.
        QString updateHost;
    };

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
};

// Built from the configuration; creating it starts one silent check.
extern const Provider<ClientUpdateController> updateControllerProvider;
