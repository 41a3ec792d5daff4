#pragma once

#include <QCoroFwd>
#include <QtGlobal>

#include <functional>

// Where a page reads the service-credit balance before a paid run, and how it reloads it afterwards. In the
// client both come from the session controller (`sessionCreditAccess` in core/session/SessionView.h); tests
// hand in their own.
struct CreditAccess {
    std::function<qint64()> remaining;
    std::function<QCoro::Task<void>()> refresh;
};
