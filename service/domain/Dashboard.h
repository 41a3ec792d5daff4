#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <mutex>

namespace vornalux::service {

class Clock;
class Credits;
class Products;

// The home overview. Jobs and templates live with the studio, which plugs its sources in here.
class Dashboard {
public:
    using Source = std::function<QJsonArray(const QString& accountId, int limit)>;

    Dashboard(const Clock& clock, Credits& credits, Products& products);

    // Rows of {"id", "name", "type", "status", "progress", "timestamp"}.
    void setRecentJobsSource(Source source);
    // Rows of {"id", "name", "platform", "type"}.
    void setRecommendedTemplatesSource(Source source);

    QJsonObject summary(const QString& accountId);

private:
    const Clock& m_clock;
    Credits& m_credits;
    Products& m_products;
    std::mutex m_mutex;
    Source m_recentJobs;
    Source m_templates;
};

} // namespace vornalux::service
