#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

struct StudioUnifiedJob;

namespace JobRules {

// "2025-03-07 09:05:00": the year unpadded, everything after it two digits, in the time's own zone (the
// studio models already give local time).
QString formatJobTime(const QDateTime& time);
QString startTimeText(const StudioUnifiedJob& job);
QString finishTimeText(const StudioUnifiedJob& job);
// Only jobs that have not finished can be cancelled.
bool isCancellable(const StudioUnifiedJob& job);
// "图" for product image jobs, "文" for every other kind.
QString badgeText(const StudioUnifiedJob& job);
bool isImageJob(const StudioUnifiedJob& job);
QString productNameText(const StudioUnifiedJob& job);

} // namespace JobRules
