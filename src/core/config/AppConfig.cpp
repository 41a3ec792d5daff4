#include "core/config/AppConfig.h"

#include "core/config/BuildEnvironment.h"

#include <array>

namespace {
constexpr std::array kEnvironments{AppEnvironment::development, AppEnvironment::testing,
                                   AppEnvironment::production};
} // namespace

QString appEnvironmentName(AppEnvironment environment)
{
    switch (environment) {
    case AppEnvironment::development:
        return QStringLiteral("development");
    case AppEnvironment::testing:
        return QStringLiteral("testing");
    case AppEnvironment::production:
        return QStringLiteral("production");
    }
    return QStringLiteral("development");
}

QString appEnvironmentText(AppEnvironment environment)
{
    return QStringLiteral("AppEnvironment.") + appEnvironmentName(environment);
}

AppConfig AppConfig::fromEnvironment()
{
    return fromEnvironmentName(QString::fromUtf8(VORNALUX_BUILD_ENVIRONMENT));
}

AppConfig AppConfig::fromEnvironmentName(const QString& buildSetting)
{
    AppConfig config;
    config.environment = AppEnvironment::development;
    for (const auto candidate : kEnvironments) {
        if (appEnvironmentName(candidate) == buildSetting) {
            config.environment = candidate;
            break;
        }
    }
    config.apiBaseUrl = QStringLiteral("https://studio.quenvo.com/api");
    config.appVersion = QStringLiteral("0.3.2");
    config.updateManifestUrl =
        QStringLiteral("https://www.quenvo.com/downloads/vornalux/updates/macos-arm64.json");
    return config;
}
