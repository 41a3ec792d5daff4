#pragma once

#include "studio/StudioCommon.h"

namespace vornalux::service {

class StudioJobs;

// Paid copy plans and the written sets an account keeps.
class Copywriting {
public:
    Copywriting(ServiceContext& context, StudioJobs& jobs)
        : m_context(context)
        , m_jobs(jobs) {}

    QJsonObject generateCopy(const QString& account, const QJsonObject& body);
    // One copy plan for `product`, charged under `key` (already scoped to its operation).
    QJsonObject writeCopy(const QString& account, const Product& product, const QJsonObject& body,
                          const QString& key);
    QJsonArray contents(const QString& account, const std::optional<QString>& productId);
    // Gives a written set its id, product and time stamp, and keeps it, inside the caller's transaction.
    QString storeContentWithin(Connection& db, const QString& account, const QString& productId,
                               QJsonObject& content);

private:
    ServiceContext& m_context;
    StudioJobs& m_jobs;
};

} // namespace vornalux::service
