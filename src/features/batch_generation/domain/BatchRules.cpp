/*
 * Answers the batch page's fixed questions from plain values: labels, choices, the image mix, a
 * cost estimate and whether two runs match. The tables are built on first use and handed out by
 * reference. An operation other than the image one gets the copy answer, and questions about a
 * status go on to StudioStatuses.
 */
#include "features/batch_generation/domain/BatchRules.h"

#include "features/studio/domain/StudioStatus.h"

#include <QtGlobal>

using namespace Qt::StringLiterals;

namespace BatchRules {

QString operationLabel(const QString& operation) {
    return operation == imageOperation() ? u"批量商品图"_s : u"批量文案方案"_s;
}

const QList<Choice>& platforms() {
    static const QList<Choice> table{
        {u"xiaohongshu"_s, u"小红书"_s},
        {u"douyin"_s, u"抖音"_s},
        {u"taobao"_s, u"淘宝"_s},
        {u"general"_s, u"通用"_s},
    };
    return table;
}

const QStringList& copyStyles() {
    static const QStringList list{u"种草转化"_s, u"专业参数"_s, u"高端品牌"_s, u"促销成交"_s};
    return list;
}

StudioImageTypeCounts imageMix(const QString& operation) {
    if (operation != imageOperation())
        return {};
    // The repository leaves types without images out of the request.
    return {
        {u"WHITE_BACKGROUND"_s, 1},
        {u"LIFESTYLE_SCENE"_s, 1},
        {u"SELLING_POINT"_s, 2},
        {u"SMART_MATCH"_s, 0},
    };
}

// Three products come to 3 × 36 = 108 for images and 3 × 5 = 15 otherwise. The 36 stands for the 1
// + 1 + 2 images of imageMix() at 9 points each, so a change to the mix has to be carried over
// here by hand.
qint64 estimatedCoins(const QString& operation, qsizetype products) {
    return qint64(products) * (operation == imageOperation() ? 36 : 5);
}

QString shortStatus(const QString& status) {
    return StudioStatuses::label(status);
}

bool isActive(const QString& status) {
    return StudioStatuses::isRunning(StudioStatuses::fromWire(status));
}

// Values outside the range are clamped: 45 gives 0.45, 130 gives 1.0 and -5 gives 0.
double progressShare(int progress) {
    return qBound(0, progress, 100) / 100.0;
}

// Items are compared by position, so the same items in another order count as a change. The sizes
// are compared first, which keeps b.items[i] in range.
bool sameRun(const StudioBatchRun& a, const StudioBatchRun& b) {
    if (a.id != b.id || a.operation != b.operation || a.status != b.status || a.progress != b.progress ||
        a.totalCount != b.totalCount || a.successCount != b.successCount || a.failedCount != b.failedCount ||
        a.currentStage != b.currentStage || a.items.size() != b.items.size())
        return false;
    for (qsizetype i = 0; i < a.items.size(); ++i) {
        const StudioBatchItem& x = a.items[i];
        const StudioBatchItem& y = b.items[i];
        if (x.productName != y.productName || x.status != y.status || x.errorMessage != y.errorMessage)
            return false;
    }
    return true;
}

} // namespace BatchRules
