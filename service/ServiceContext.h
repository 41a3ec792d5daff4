#pragma once

#include "ServiceConfig.h"

#include <QJsonArray>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace vornalux::service {

class Accounts;
class Clock;
class Credits;
class Dashboard;
class FaultInjector;
class Database;
class FileStore;
class Products;
class Router;
class Studio;
class Wallet;

// Everything a route handler needs, built once per running service. Domain objects are thread-safe:
// each call borrows its own database connection.
class ServiceContext {
public:
    explicit ServiceContext(ServiceConfig config, std::shared_ptr<Clock> clock = {});
    ~ServiceContext();
    ServiceContext(const ServiceContext&) = delete;
    ServiceContext& operator=(const ServiceContext&) = delete;

    const ServiceConfig& config() const { return m_config; }
    const QString& dataDir() const { return m_dataDir; }
    Clock& clock() const { return *m_clock; }
    Database& database() const { return *m_database; }
    FileStore& files() const { return *m_files; }
    Accounts& accounts() const { return *m_accounts; }
    Credits& credits() const { return *m_credits; }
    Wallet& wallet() const { return *m_wallet; }
    Products& products() const { return *m_products; }
    Dashboard& dashboard() const { return *m_dashboard; }
    Studio& studio() const { return *m_studio; }
    FaultInjector& faults() const { return *m_faults; }

    // Every route of the service, registered on the server's router: the one place that knows them all.
    void registerRoutes(Router& router);

    // The address clients use to reach this service, without a trailing "/" and without "/api":
    // --public-base-url when given, else the scheme and the request's Host header, else host and port.
    QString publicBaseUrl(const QString& hostHeader = {}) const;
    void setBoundPort(int port) { m_boundPort = port; }

    // Work that holds request threads open (generations) registers here, so a stop interrupts it at once
    // instead of waiting for every image still to be rendered. Runs each hook once, on the first call.
    void onShutdown(std::function<void()> hook);
    void shutdown();
    int boundPort() const { return m_boundPort; }

private:
    ServiceConfig m_config;
    QString m_dataDir;
    std::shared_ptr<Clock> m_clock;
    std::unique_ptr<Database> m_database;
    std::unique_ptr<FileStore> m_files;
    std::unique_ptr<Accounts> m_accounts;
    std::unique_ptr<Credits> m_credits;
    std::unique_ptr<Wallet> m_wallet;
    std::unique_ptr<Products> m_products;
    std::unique_ptr<Dashboard> m_dashboard;
    std::unique_ptr<FaultInjector> m_faults;
    // Last, so its workers stop before anything they use goes away.
    std::unique_ptr<Studio> m_studio;
    std::atomic<int> m_boundPort{0};
    std::mutex m_shutdownMutex;
    std::vector<std::function<void()>> m_shutdownHooks;
    bool m_shutDown = false;
};

} // namespace vornalux::service
