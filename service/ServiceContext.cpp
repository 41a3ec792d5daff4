/*
 * Builds the service's shared objects, wires them together and interrupts their work on a stop.
 * The constructor prepares the data folder, then creates the objects in the order in which they
 * need one another, with the studio last because it is given the whole context. Route handlers
 * reach them through the accessors. shutdown() runs the registered hooks once; the destructor does
 * not call it.
 */
#include "ServiceContext.h"

#include "domain/Accounts.h"
#include "domain/Clock.h"
#include "domain/Credits.h"
#include "domain/Dashboard.h"
#include "domain/Products.h"
#include "domain/Wallet.h"
#include "files/FileStore.h"
#include "http/FaultInjector.h"
#include "store/Database.h"
#include "studio/Studio.h"

#include <QDir>
#include <QRegularExpression>

#include <stdexcept>

namespace vornalux::service {

// m_dataDir is computed from m_config, not from the moved-out parameter, so m_config must stay
// declared before it.
ServiceContext::ServiceContext(ServiceConfig config, std::shared_ptr<Clock> clock)
    : m_config(std::move(config))
    , m_dataDir(m_config.resolvedDataDir())
    , m_clock(clock ? std::move(clock) : std::make_shared<SystemClock>()) {
    if (!QDir().mkpath(m_dataDir))
        throw std::runtime_error("cannot create the data folder " + m_dataDir.toStdString());
    QFile::setPermissions(m_dataDir,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    m_database = std::make_unique<Database>(m_dataDir + QStringLiteral("/service.sqlite3"));
    m_files = std::make_unique<FileStore>(m_dataDir + QStringLiteral("/files"), m_config.publicBaseUrl);
    m_credits = std::make_unique<Credits>(*m_database, *m_clock);
    m_accounts = std::make_unique<Accounts>(*m_database, *m_clock, m_config, *m_credits);
    m_wallet = std::make_unique<Wallet>(*m_database, *m_clock, *m_credits);
    m_products = std::make_unique<Products>(*m_database, *m_clock);
    m_dashboard = std::make_unique<Dashboard>(*m_clock, *m_credits, *m_products);
    if (!m_config.redeemCodesFile.isEmpty())
        m_credits->loadRedeemCodes(m_config.redeemCodesFile);
    m_faults = std::make_unique<FaultInjector>(FaultInjector::Settings{
        m_config.faultRate, m_config.faultKinds, m_config.faultPaths, m_config.faultSeed});
    m_studio = std::make_unique<Studio>(*this);
    // The dashboard exists before the studio, so it receives these sources afterwards, as
    // callbacks.
    m_dashboard->setRecentJobsSource(
        [this](const QString& account, int limit) { return m_studio->recentJobs(account, limit); });
    m_dashboard->setRecommendedTemplatesSource(
        [this](const QString&, int limit) { return m_studio->recommendedTemplates(limit); });
    // Generations hold request threads open; a stop interrupts them instead of waiting for every image.
    onShutdown([this] {
        m_faults->stop();
        m_studio->interruptAll();
    });
}

ServiceContext::~ServiceContext() {
    // Done by hand while every member still exists: the port, mutex and hook list are declared
    // after m_studio and would otherwise be destroyed before it.
    m_studio.reset();
}

void ServiceContext::onShutdown(std::function<void()> hook) {
    std::lock_guard lock(m_shutdownMutex);
    m_shutdownHooks.push_back(std::move(hook));
}

void ServiceContext::shutdown() {
    std::vector<std::function<void()>> hooks;
    {
        // The hooks are taken out under the lock but run outside it, so one may call onShutdown()
        // or shutdown() without a deadlock. A second caller returns at once, perhaps while the
        // first is still running them.
        std::lock_guard lock(m_shutdownMutex);
        if (m_shutDown)
            return;
        m_shutDown = true;
        hooks.swap(m_shutdownHooks);
    }
    for (const auto& hook : hooks)
        hook();
}

QString ServiceContext::publicBaseUrl(const QString& hostHeader) const {
    if (!m_config.publicBaseUrl.isEmpty())
        return m_config.publicBaseUrl;
    const QString scheme = m_config.tlsEnabled() ? QStringLiteral("https") : QStringLiteral("http");
    // Only a plain host[:port] is echoed back; anything else falls back to the bound address.
    static const QRegularExpression hostPattern(
        QStringLiteral("^(\\[[0-9A-Fa-f:.]+\\]|[A-Za-z0-9.-]+)(:\\d{1,5})?$"));
    if (!hostHeader.isEmpty() && hostPattern.match(hostHeader).hasMatch())
        return scheme + QStringLiteral("://") + hostHeader;
    QString host = m_config.host;
    // These addresses mean listening on every interface and name no host for a client, so loopback
    // is given instead.
    if (host == QLatin1String("0.0.0.0") || host == QLatin1String("::"))
        host = QStringLiteral("127.0.0.1");
    if (host.contains(QLatin1Char(':')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    // Uses the bound port, not the configured one, which may be 0. With port 8787, the host ::1
    // ends as [::1]:8787.
    return QStringLiteral("%1://%2:%3").arg(scheme, host).arg(m_boundPort.load());
}

} // namespace vornalux::service
