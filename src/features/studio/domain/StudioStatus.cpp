/*
 * Turns the service's status text into an enum value and its display row, with one static table
 * behind the lookups. Text goes through fromWire to a status and from there through info to a row;
 * label chains both.
 */
#include "features/studio/domain/StudioStatus.h"

using namespace Qt::StringLiterals;

namespace StudioStatuses {

const QList<StudioStatusInfo>& table() {
    static const QList<StudioStatusInfo> rows{
        {StudioStatus::pending, "PENDING"_L1, u"排队中"_s, StatusTone::waiting, true},
        {StudioStatus::processing, "PROCESSING"_L1, u"进行中"_s, StatusTone::running, true},
        {StudioStatus::success, "SUCCESS"_L1, u"完成"_s, StatusTone::done, false},
        {StudioStatus::partialSuccess, "PARTIAL_SUCCESS"_L1, u"部分完成"_s, StatusTone::done, false},
        {StudioStatus::failed, "FAILED"_L1, u"失败"_s, StatusTone::failed, false},
        {StudioStatus::cancelled, "CANCELLED"_L1, u"已取消"_s, StatusTone::stopped, false},
    };
    return rows;
}

StudioStatus fromWire(QStringView wire) {
    for (const StudioStatusInfo& row : table()) {
        // The match is exact and case-sensitive: "success" in lower case ends as unknown.
        if (wire == row.wire)
            return row.status;
    }
    return StudioStatus::unknown;
}

const StudioStatusInfo& info(StudioStatus status) {
    // Static like the table, because info returns a reference that must outlive the call.
    static const StudioStatusInfo unknownRow{StudioStatus::unknown, {}, {}, StatusTone::waiting, false};
    for (const StudioStatusInfo& row : table()) {
        if (row.status == status)
            return row;
    }
    return unknownRow;
}

QString label(const QString& wire) {
    const StudioStatus status = fromWire(wire);
    return status == StudioStatus::unknown ? wire : info(status).label;
}

} // namespace StudioStatuses
