#pragma once

#include <QString>

namespace vornalux::service {

// Who a request speaks for, once its bearer token has been checked.
struct Caller {
    QString accountId;
    QString deviceId;        // the device the token was issued to
    QString deviceSessionId; // device-token requests only
    QString accountTokenId;  // account-token requests only
};

} // namespace vornalux::service
