#pragma once

#include <QDateTime>
#include <QString>

#include <atomic>

namespace vornalux::service {

// Time as the service sees it. Tests move a ManualClock to expire codes, tokens and orders without waiting.
class Clock {
public:
    virtual ~Clock() = default;
    virtual qint64 nowMs() const = 0;
    QDateTime now() const { return QDateTime::fromMSecsSinceEpoch(nowMs(), Qt::UTC); }
};

class SystemClock final : public Clock {
public:
    qint64 nowMs() const override { return QDateTime::currentMSecsSinceEpoch(); }
};

class ManualClock final : public Clock {
public:
    explicit ManualClock(qint64 startMs = QDateTime::currentMSecsSinceEpoch())
        : m_ms(startMs) {}
    qint64 nowMs() const override { return m_ms.load(); }
    void advanceSeconds(qint64 seconds) { m_ms += seconds * 1000; }
    void setMs(qint64 ms) { m_ms = ms; }

private:
    std::atomic<qint64> m_ms;
};

// ISO-8601 in UTC with milliseconds, the form every date of the API takes.
inline QString isoUtc(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

} // namespace vornalux::service
