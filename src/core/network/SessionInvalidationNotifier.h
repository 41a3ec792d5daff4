#pragma once

#include <QObject>

// Raised when the stored device session had to be dropped; the session controller answers it.
class SessionInvalidationNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void notify() { Q_EMIT changed(); }

Q_SIGNALS:
    void changed();
};
