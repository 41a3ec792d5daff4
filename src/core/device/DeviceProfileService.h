#pragma once

#include "core/config/AppConfig.h"
#include "core/di/Container.h"

#include <QCoroFwd>
#include <QString>

#include <memory>

class SecureTokenStorage;

// What this client reports about the machine; built locally, never read from JSON.
struct DeviceProfile {
    QString deviceId;
    QString deviceName;
    QString os;
    QString osVersion;
    QString appVersion;
    bool operator==(const DeviceProfile&) const = default;
};

// Describes this machine to the service. The device id is created once and kept in the keychain (with its
// preference twin), so every later request, also after a restart, reports the same id.
class DeviceProfileService {
public:
    DeviceProfileService(AppConfig config, std::shared_ptr<SecureTokenStorage> tokenStorage);

    QCoro::Task<DeviceProfile> getCurrentProfile();

    // "macos" on macOS, "linux" on Linux, the kernel type elsewhere.
    static QString platformName();

private:
    AppConfig m_config;
    std::shared_ptr<SecureTokenStorage> m_tokenStorage;
};

extern const Provider<DeviceProfileService> deviceProfileServiceProvider;
