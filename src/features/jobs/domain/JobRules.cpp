/*
 * Turns a job's fields into the words its card shows and answers what kind of job it is and
 * whether it can be cancelled. The functions keep no state, and missing times or names become
 * fixed placeholder texts.
 */
#include "features/jobs/domain/JobRules.h"

#include "features/studio/domain/StudioModels.h"

using namespace Qt::StringLiterals;

namespace JobRules {

QString formatJobTime(const QDateTime& time) {
    const QDate date = time.date();
    const QTime clock = time.time();
    // Pads with a leading zero to two digits: 5 becomes "05", while 12 stays as it is.
    const auto two = [](int value) { return u"%1"_s.arg(value, 2, 10, QLatin1Char('0')); };
    return QString::number(date.year()) + u'-' + two(date.month()) + u'-' + two(date.day()) + u' ' +
           two(clock.hour()) + u':' + two(clock.minute()) + u':' + two(clock.second());
}

QString startTimeText(const StudioUnifiedJob& job) {
    return job.startedAt ? formatJobTime(*job.startedAt) : u"等待开始"_s;
}

QString finishTimeText(const StudioUnifiedJob& job) {
    // The finish time is tested first, so a job that ended without ever starting still shows when
    // it ended. Only then does the start time separate running from waiting.
    if (job.finishedAt)
        return formatJobTime(*job.finishedAt);
    return job.startedAt ? u"进行中"_s : u"尚未开始"_s;
}

bool isCancellable(const StudioUnifiedJob& job) {
    return job.isRunning();
}

bool isImageJob(const StudioUnifiedJob& job) {
    return job.jobKind == u"PRODUCT_IMAGE"_s;
}

QString badgeText(const StudioUnifiedJob& job) {
    return isImageJob(job) ? u"图"_s : u"文"_s;
}

QString productNameText(const StudioUnifiedJob& job) {
    // A missing name and an empty one get the same placeholder.
    return job.productName && !job.productName->isEmpty() ? *job.productName : u"未命名商品"_s;
}

} // namespace JobRules
