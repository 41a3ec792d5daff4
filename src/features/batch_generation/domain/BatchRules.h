#pragma once

#include "features/studio/data/StudioRepository.h"

#include <QList>
#include <QString>
#include <QStringList>

// The fixed vocabulary of the batch page: its two operations, the platforms and copy styles it offers, the
// image mix of an image run, what a run costs and how statuses read.
namespace BatchRules {

struct Choice {
    QString value;
    QString label;
};

inline const QString& imageOperation() {
    static const QString value = QStringLiteral("IMAGE");
    return value;
}
inline const QString& copyOperation() {
    static const QString value = QStringLiteral("COPY");
    return value;
}
// "批量商品图" for an image run, "批量文案方案" for anything else.
QString operationLabel(const QString& operation);

const QList<Choice>& platforms();
const QStringList& copyStyles();
inline const QString& initialPlatform() {
    static const QString value = QStringLiteral("xiaohongshu");
    return value;
}
inline const QString& initialCopyStyle() {
    static const QString value = QStringLiteral("种草转化");
    return value;
}

// Images per output type of an image run; a copy run sends none.
StudioImageTypeCounts imageMix(const QString& operation);

// Points a run of `products` products is expected to cost: four images at 9 points, or one plan at 5.
qint64 estimatedCoins(const QString& operation, qsizetype products);

// The short label of a run's or an item's status; an unknown status reads as it arrives.
QString shortStatus(const QString& status);
// Whether a run may still start items, so cancelling means something.
bool isActive(const QString& status);
// The share of a run's progress bar, 0…1.
double progressShare(int progress);

// Two runs read the same on screen: every field of the run and of its items.
bool sameRun(const StudioBatchRun& a, const StudioBatchRun& b);

// Only the newest runs are shown.
inline constexpr qsizetype kShownRuns = 8;

} // namespace BatchRules
