/*
 * Builds the JSON for one account's home screen from three places: usage and balance from Credits,
 * the product list from Products, and job and template rows from two pluggable callbacks. The
 * callbacks can be replaced while summaries are being built, so a mutex guards them and summary
 * works on its own copies. Counts, dates and the saved-hours figure are worked out afresh on each
 * call, with nothing cached here.
 */
#include "domain/Dashboard.h"

#include "domain/Clock.h"
#include "domain/Credits.h"
#include "domain/Products.h"

#include <QJsonObject>

#include <cmath>

namespace vornalux::service {

namespace {

// Fallback rows for when no template source has been plugged in. They carry the same four keys
// that the header asks of a source, so the client reads both alike.
QJsonArray builtInTemplates() {
    auto row = [](const char* id, const QString& name, const char* platform, const QString& type) {
        return QJsonObject{{QStringLiteral("id"), QLatin1String(id)},
                           {QStringLiteral("name"), name},
                           {QStringLiteral("platform"), QLatin1String(platform)},
                           {QStringLiteral("type"), type}};
    };
    return {row("tpl_main_clean", QStringLiteral("简洁主图"), "douyin", QStringLiteral("商品主图")),
            row("tpl_scene_home", QStringLiteral("居家生活场景"), "xiaohongshu", QStringLiteral("场景图")),
            row("tpl_poster_promo", QStringLiteral("大促海报"), "taobao", QStringLiteral("海报"))};
}

} // namespace

Dashboard::Dashboard(const Clock& clock, Credits& credits, Products& products)
    : m_clock(clock)
    , m_credits(credits)
    , m_products(products) {}

// A summary that has already copied the previous callback goes on using it; the next one picks up
// the replacement.
void Dashboard::setRecentJobsSource(Source source) {
    std::lock_guard lock(m_mutex);
    m_recentJobs = std::move(source);
}

void Dashboard::setRecommendedTemplatesSource(Source source) {
    std::lock_guard lock(m_mutex);
    m_templates = std::move(source);
}

QJsonObject Dashboard::summary(const QString& accountId) {
    // Months are counted in UTC+8, where the service's users live.
    const QDateTime local = m_clock.now().toOffsetFromUtc(8 * 3600);
    // Midnight on the first of the month, held at the same offset as the local time above. For
    // example, 31 January 17:00 UTC is 1 February 01:00 here, so the count starts at 1 February
    // 00:00, which is 31 January 16:00 UTC.
    const QDateTime monthStart(QDate(local.date().year(), local.date().month(), 1), QTime(0, 0),
                               Qt::OffsetFromUTC, 8 * 3600);
    const qint64 since = monthStart.toMSecsSinceEpoch();
    const qint64 images = m_credits.unitsSince(accountId, QStringLiteral("product_image_generate"), since);
    const qint64 copies = m_credits.unitsSince(accountId, QStringLiteral("product_copy_generate"), since);
    const qint64 posters = m_credits.unitsSince(accountId, QStringLiteral("poster_image_generate"), since);
    // A rough estimate of manual work saved: 15 minutes per image, 20 per copy plan, 30 per poster.
    const qint64 savedHours = qint64(std::lround((images * 15 + copies * 20 + posters * 30) / 60.0));

    QJsonArray recentProjects;
    // The full list is fetched because its size is reported too. It comes with the latest update
    // first, so the first six are the most recently worked on.
    const QList<Product> products = m_products.list(accountId);
    static const char* const colours[] = {"#DCE8FF", "#FFE4D6", "#DDF5E8", "#F3E1FF", "#FFF2C7"};
    for (int i = 0; i < products.size() && i < 6; ++i) {
        const Product& p = products.at(i);
        const QDateTime updated = QDateTime::fromMSecsSinceEpoch(p.updatedAtMs, Qt::OffsetFromUTC, 8 * 3600);
        // Products::create writes both times equal, so a new product reads as waiting until it is
        // touched or given a cover. Colours go by position: the sixth row (i = 5) takes the first
        // colour again.
        recentProjects.append(
            QJsonObject{{QStringLiteral("id"), p.id},
                        {QStringLiteral("name"), p.name},
                        {QStringLiteral("platform"), p.platform},
                        {QStringLiteral("status"), p.updatedAtMs > p.createdAtMs || !p.coverAssetId.isEmpty()
                                                       ? QStringLiteral("创作中")
                                                       : QStringLiteral("待创作")},
                        {QStringLiteral("updated_at"), updated.toString(QStringLiteral("yyyy-MM-dd HH:mm"))},
                        {QStringLiteral("cover_color"), QLatin1String(colours[i % 5])}});
    }

    Source jobs;
    Source templates;
    {
        // Only the copying is locked. Calling a source with the mutex held would make other
        // summaries wait for it, and would deadlock if the source called a setter.
        std::lock_guard lock(m_mutex);
        jobs = m_recentJobs;
        templates = m_templates;
    }
    const Balance balance = m_credits.balance(accountId);
    return {{QStringLiteral("monthly_image_count"), images},
            {QStringLiteral("monthly_copy_count"), copies},
            {QStringLiteral("monthly_poster_export_count"), posters},
            {QStringLiteral("completed_project_count"), qint64(products.size())},
            {QStringLiteral("saved_hours"), savedHours},
            {QStringLiteral("recent_projects"), recentProjects},
            {QStringLiteral("recent_jobs"), jobs ? jobs(accountId, 6) : QJsonArray()},
            // A new account sees the client's "create a product first" state rather than templates alone.
            {QStringLiteral("recommended_templates"),
             products.isEmpty() ? QJsonArray() : (templates ? templates(accountId, 6) : builtInTemplates())},
            {QStringLiteral("value_added_services"),
             QJsonArray{QJsonObject{{QStringLiteral("title"), QStringLiteral("批量生成")},
                                    {QStringLiteral("description"),
                                     QStringLiteral("一次为多个商品生成商品图或文案。")}},
                        QJsonObject{{QStringLiteral("title"), QStringLiteral("高清导出")},
                                    {QStringLiteral("description"),
                                     QStringLiteral("成品图与海报高清导出，不扣服务额度。")}},
                        QJsonObject{{QStringLiteral("title"), QStringLiteral("素材库")},
                                    {QStringLiteral("description"),
                                     QStringLiteral("上传的商品图、品牌 Logo 与生成结果统一归档。")}}}},
            {QStringLiteral("quota_balances"), QJsonArray{balance.toJson()}}};
}

} // namespace vornalux::service
