#pragma once

#include "features/studio/domain/StudioModels.h"

#include <QCoroFwd>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class StudioRepository;

// What the header's search box finds: products, jobs and poster templates whose name holds what was typed.
// It reads the service's list endpoints, keeps their answers for a while and filters them on every key
// press without waiting for anything: a query typed before the lists arrive is answered when they do.
class HeaderSearch : public QObject {
    Q_OBJECT
public:
    struct Sources {
        std::function<QCoro::Task<QList<StudioProject>>()> products;
        std::function<QCoro::Task<QList<StudioUnifiedJob>>()> jobs;
        std::function<QCoro::Task<QList<StudioPosterTemplate>>()> templates;

        static Sources of(std::function<std::shared_ptr<StudioRepository>()> repository);
    };

    struct Result {
        enum class Kind { product, job, posterTemplate };
        Kind kind = Kind::product;
        QString id;
        QString title;
        QString subtitle;
        // Where opening the result goes.
        QString location;
        bool operator==(const Result&) const = default;
    };

    // At most this many of each kind are listed.
    static constexpr int kPerKind = 5;
    // Lists older than this are fetched again when a search starts.
    static constexpr int kFreshSeconds = 20;

    explicit HeaderSearch(Sources sources, QObject* parent = nullptr);
    ~HeaderSearch() override;

    using Clock = std::function<QDateTime()>;
    void setClock(Clock clock) { m_clock = std::move(clock); }

    // A search begins (the box got the keyboard): lists that are missing or old are fetched in the
    // background.
    void activate();
    void setQuery(const QString& query);
    const QString& query() const { return m_query; }
    const QList<Result>& results() const { return m_results; }
    // Still waiting for a list that has never arrived.
    bool searching() const { return m_pending > 0 && !m_loadedOnce; }

    // The results for `query` among these lists: products first, then jobs, then templates, each in the
    // order given, matched case-insensitively on the name (a job by its product's name or its summary).
    static QList<Result> match(const QString& query, const QList<StudioProject>& products,
                               const QList<StudioUnifiedJob>& jobs,
                               const QList<StudioPosterTemplate>& templates);

Q_SIGNALS:
    void resultsChanged();

private:
    QCoro::Task<void> refresh();
    void recompute();

    Sources m_sources;
    Clock m_clock;
    QString m_query;
    QList<Result> m_results;
    QList<StudioProject> m_products;
    QList<StudioUnifiedJob> m_jobs;
    QList<StudioPosterTemplate> m_templates;
    QDateTime m_fetchedAt;
    int m_pending = 0;
    bool m_loadedOnce = false;
};
