/*
 * Describes this machine from Qt's system information, the configured version and a stored device
 * id, and registers the service with the container. Only the id needs storage: it is read first,
 * and created when none is found.
 */
#include "core/device/DeviceProfileService.h"

#include "core/di/StartupProviders.h"
#include "core/storage/SecureTokenStorage.h"

#include <QCoroTask>
#include <QSysInfo>
#include <QUuid>

DeviceProfileService::DeviceProfileService(AppConfig config, std::shared_ptr<SecureTokenStorage> tokenStorage)
    : m_config(std::move(config))
    , m_tokenStorage(std::move(tokenStorage)) {}

QString DeviceProfileService::platformName() {
#if defined(Q_OS_MACOS)
    return QStringLiteral("macos");
#elif defined(Q_OS_LINUX)
    return QStringLiteral("linux");
#else
    return QSysInfo::kernelType();
#endif
}

QCoro::Task<DeviceProfile> DeviceProfileService::getCurrentProfile() {
    QString deviceId = (co_await m_tokenStorage->readStoredDeviceId()).value_or(QString());
    // A missing id and a stored empty one both lead here.
    if (deviceId.isEmpty()) {
        deviceId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        // Awaited before the profile is returned: if saving throws, the caller gets the exception
        // and no unsaved id.
        co_await m_tokenStorage->saveDeviceId(deviceId);
    }
    co_return DeviceProfile{deviceId, QSysInfo::machineHostName(), platformName(),
                            QSysInfo::prettyProductName(), m_config.appVersion};
}

const Provider<DeviceProfileService>
    deviceProfileServiceProvider("deviceProfileServiceProvider", [](Container& c) {
        return std::make_shared<DeviceProfileService>(*c.read(appConfigProvider),
                                                      c.read(secureTokenStorageProvider));
    });
