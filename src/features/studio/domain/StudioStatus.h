#pragma once

#include <QLatin1StringView>
#include <QList>
#include <QString>

// The statuses the service gives its jobs (image jobs, copy jobs, the job monitor's rows), its batch runs and
// their items, and so the state of a workspace's latest job. Read once from the wire text; code acts on the
// value, never on the spelling.
enum class StudioStatus {
    pending,
    processing,
    success,
    partialSuccess,
    failed,
    cancelled,
    unknown, // a text this client does not know: shown as it arrived, never taken as running
};

// What a status looks like: the presentation picks the colour of each tone from the theme.
enum class StatusTone {
    waiting, // queued, or a status the client does not know
    running,
    done,
    failed,
    stopped,
};

struct StudioStatusInfo {
    StudioStatus status;
    QLatin1StringView wire;
    QString label; // the short label lists show
    StatusTone tone;
    bool running; // still running: the job can be cancelled, and pages keep polling for it
};

namespace StudioStatuses {

// The one table, in the order the service moves through it; `unknown` is not in it.
const QList<StudioStatusInfo>& table();

StudioStatus fromWire(QStringView wire);
// The row of a known status; for `unknown` a row with an empty label, the waiting tone and not running.
const StudioStatusInfo& info(StudioStatus status);

inline bool isRunning(StudioStatus status) {
    return info(status).running;
}
inline StatusTone tone(StudioStatus status) {
    return info(status).tone;
}
// The short label of a wire text; a text outside the table is shown as it arrives.
QString label(const QString& wire);

} // namespace StudioStatuses
