#pragma once

// One client against one stand-in whose chosen routes all fail in one way, and the same data served again
// without faults: the two halves of every cell of the fault matrix.

#include "core/config/AppConfig.h"
#include "core/network/ApiClient.h"
#include "core/network/SessionInvalidationNotifier.h"
#include "core/storage/AppPreferences.h"
#include "core/storage/FakeKeyStores.h"
#include "core/storage/SecureTokenStorage.h"
#include "features/studio/data/StudioRepository.h"
#include "service/ServiceHarness.h"
#include "support/AwaitTask.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <chrono>
#include <memory>

namespace reliability {

using vornalux::service::test::HarnessOptions;
using vornalux::service::test::ServiceHarness;
using vornalux::service::test::SignedIn;

// What the user must never read: the fault's vendor, model and key text, this run's own secrets, and the
// marks scrubbing leaves in a text written for logs.
inline QString leakIn(const QString& text, const QStringList& secrets) {
    static const QStringList kInternal{QStringLiteral("gpt-4o"),     QStringLiteral("openai"),
                                       QStringLiteral("api_key"),    QStringLiteral("sk-proj"),
                                       QStringLiteral("Bearer"),     QStringLiteral("[REDACTED]"),
                                       QStringLiteral("[INTERNAL]"), QStringLiteral("JSON key")};
    for (const QString& term : kInternal + secrets) {
        if (!term.isEmpty() && text.contains(term, Qt::CaseInsensitive))
            return term;
    }
    return {};
}

inline QString writePhoto(const QString& path, QColor colour) {
    QImage image(240, 320, QImage::Format_RGB32);
    image.fill(QColor(0xF4, 0xF4, 0xF2));
    QPainter painter(&image);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawRoundedRect(QRectF(70, 50, 100, 220), 20, 20);
    painter.end();
    image.save(path, "PNG");
    return path;
}

class FaultWorld {
public:
    // Short enough that a hanging answer ends a cell in seconds, longer than "slow"'s 5 s at most.
    static constexpr ApiTimeouts kTimeouts{std::chrono::seconds(3), std::chrono::seconds(8),
                                           std::chrono::seconds(8)};

    // Starts without faults, so the probe can set up what its action needs. `renderDelayMs` keeps the
    // service's runs going that long per step, for actions on a run still in progress.
    FaultWorld(const QString& kind, const QStringList& paths, int renderDelayMs = 0)
        : m_kind(kind)
        , m_paths(paths)
        , m_renderDelayMs(renderDelayMs)
        , m_clock(std::make_shared<vornalux::service::ManualClock>()) {
        start(false);
        signedIn = m_service->signIn();
        preferences = std::make_shared<AppPreferences>(m_dir.filePath(QStringLiteral("preferences.ini")));
        pointClient();
        storage = std::make_shared<SecureTokenStorage>(std::make_shared<MemoryKeyStore>(), preferences);
        awaitTask(storage->saveSession(DeviceSession::fromJson(signedIn.deviceSession)));
        notifier = std::make_shared<SessionInvalidationNotifier>();
        api = std::make_shared<ApiClient>(AppConfig::fromEnvironmentName(QStringLiteral("testing")),
                                          preferences, storage, notifier, kTimeouts);
        studio = std::make_shared<StudioRepository>(api);
    }

    ServiceHarness& service() { return *m_service; }
    bool faulty() const { return m_faulty; }

    // The service restarts on the same data with every request to the family's routes failing.
    void breakService() { restart(true); }
    // The service restarts on the same data without faults.
    void clearFaults() {
        if (m_faulty)
            restart(false);
    }

    // The balance of the device session the client holds now (a refresh may have replaced it).
    qint64 remaining() {
        const std::optional<QString> token = awaitTask(storage->readSessionToken());
        return m_service->remaining(token.value_or(signedIn.licenseToken));
    }

    // The tokens of the first sign-in and the device token the client holds now.
    QStringList secrets() const {
        QStringList all{signedIn.accessToken, signedIn.refreshToken, signedIn.licenseToken};
        if (const std::optional<QString> token = awaitTask(storage->readSessionToken()))
            all << *token;
        return all;
    }

    QString path(const QString& name) const { return m_dir.filePath(name); }

    SignedIn signedIn;
    std::shared_ptr<AppPreferences> preferences;
    std::shared_ptr<SecureTokenStorage> storage;
    std::shared_ptr<SessionInvalidationNotifier> notifier;
    std::shared_ptr<ApiClient> api;
    std::shared_ptr<StudioRepository> studio;

private:
    void start(bool faulty) {
        HarnessOptions options;
        options.config.renderDelayMs = m_renderDelayMs;
        if (faulty) {
            options.config.faultRate = 1;
            options.config.faultKinds = {m_kind};
            options.config.faultPaths = m_paths;
        }
        options.dataDir = m_dir.filePath(QStringLiteral("service"));
        options.clock = m_clock;
        m_service = std::make_unique<ServiceHarness>(options);
        m_faulty = faulty;
    }
    void restart(bool faulty) {
        m_service->stop();
        m_service.reset();
        start(faulty);
        pointClient();
    }
    void pointClient() {
        if (preferences)
            preferences->setText(QString::fromLatin1(AppPreferences::kServerBaseUrl),
                                 QStringLiteral("http://127.0.0.1:%1/api").arg(m_service->port()));
    }

    QString m_kind;
    QStringList m_paths;
    int m_renderDelayMs = 0;
    QTemporaryDir m_dir;
    std::shared_ptr<vornalux::service::ManualClock> m_clock;
    std::unique_ptr<ServiceHarness> m_service;
    bool m_faulty = false;
};

// One page state or controller and the one user action a cell puts through the fault.
class Probe {
public:
    virtual ~Probe() = default;
    // Starts the action; it may still run when this returns.
    virtual void act() = 0;
    // Any busy flag or spinner the action set.
    virtual bool busy() const = 0;
    // The action's effect is there.
    virtual bool done() const = 0;
    // What the user typed before the action is still there (QVERIFY inside).
    virtual void checkKept() const {}
    // Actions that move points: their price (negative for a credit or a refund), and a repeat of the
    // successful request with its own idempotency key or code.
    virtual qint64 cost() const { return 0; }
    virtual void repeatPaid() {}
    // The actions whose answer may take minutes end a hang only when the connection goes.
    virtual bool longCall() const { return false; }
    // A background poll: while it fails it says nothing and keeps what is shown.
    virtual bool quiet() const { return false; }

    // What the user reads now: the messages shown since the last `forget()` and any error on screen.
    virtual QStringList shown() const { return messages; }
    void forget() { messages.clear(); }

    QStringList messages;
};

} // namespace reliability
