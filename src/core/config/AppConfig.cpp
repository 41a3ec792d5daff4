/*
 * Builds the app's settings from constants, the build's environment name and the target platform.
 * fromEnvironment() passes the build macro to fromEnvironmentName(), which compares it with the
 * names appEnvironmentName() gives. Only the environment field depends on that name; addresses,
 * version and keys are the same for each environment.
 */
#include "core/config/AppConfig.h"

#include "core/config/BuildEnvironment.h"

#include <array>

namespace {
// An enum value missing here can't be selected by name; a new one also needs its case in the
// switch below.
constexpr std::array kEnvironments{AppEnvironment::development, AppEnvironment::testing,
                                   AppEnvironment::production};
} // namespace

QString appEnvironmentName(AppEnvironment environment) {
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

QString appEnvironmentText(AppEnvironment environment) {
    return QStringLiteral("AppEnvironment.") + appEnvironmentName(environment);
}

AppConfig AppConfig::fromEnvironment() {
    return fromEnvironmentName(QString::fromUtf8(VORNALUX_BUILD_ENVIRONMENT));
}

AppConfig AppConfig::fromEnvironmentName(const QString& buildSetting) {
    AppConfig config;
    // Replaces the struct's default of production, so an unmatched name ends as development, for
    // which ApiClient logs its traffic.
    config.environment = AppEnvironment::development;
    for (const auto candidate : kEnvironments) {
        // The match is exact and case-sensitive: "Production" fits no candidate.
        if (appEnvironmentName(candidate) == buildSetting) {
            config.environment = candidate;
            break;
        }
    }
    config.apiBaseUrl = QStringLiteral("https://studio.quenvo.com/api");
    config.appVersion = QStringLiteral("0.3.2");
    // Each platform's build has its manifest beside the others, named for the platform.
#ifdef Q_OS_MACOS
    const QString platform = QStringLiteral("macos-arm64");
#else
    const QString platform = QStringLiteral("linux-x86_64");
#endif
    const QString updateHost = QStringLiteral("https://www.quenvo.com");
    // The manifest address below is built from the same string, so its origin is in the list.
    config.updateHosts = {updateHost};
    config.updateManifestUrl =
        updateHost + QStringLiteral("/downloads/vornalux/updates/") + platform + QStringLiteral(".json");
    // The release signing key; its private half lives only on the release signing machine.
    config.updatePublicKeys = {QStringLiteral("EF7SnRBTa1F+EXujO0KJezaXH0X8AMl4MiEw4au/3IA=")};
    return config;
}
