#pragma once

#include "core/di/Container.h"

#include <QObject>

// Whether the service answered the last request that tried to reach it. The API client reports every
// outcome; the session controller shows it in the header badge and probes "health" while the service is out
// of reach; pages that show an error retry by themselves once it is back.
class ServiceReachability : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool isReachable() const { return m_reachable; }

    // Any answer from the service, error statuses included.
    void reportAnswer() { set(true); }
    // A request that never got an answer: refused, dropped, timed out.
    void reportUnreachable() { set(false); }

Q_SIGNALS:
    void reachabilityChanged(bool reachable);
    // The service answers again after being out of reach.
    void restored();

private:
    void set(bool reachable) {
        if (reachable == m_reachable)
            return;
        m_reachable = reachable;
        Q_EMIT reachabilityChanged(reachable);
        if (reachable)
            Q_EMIT restored();
    }

    bool m_reachable = true;
};

extern const Provider<ServiceReachability> serviceReachabilityProvider;
