#pragma once

#include <QString>

enum class AppEnvironment { development, testing, production };

// "development", "testing" or "production".
QString appEnvironmentName(AppEnvironment environment);
// "AppEnvironment." followed by the value name.
QString appEnvironmentText(AppEnvironment environment);

struct AppConfig {
    AppEnvironment environment = AppEnvironment::production;
    QString apiBaseUrl;
    QString appVersion;
    QString updateManifestUrl; // this platform's manifest on the update host
    QString updateHost;        // the one host update archives are downloaded from, over https

    // The build's environment setting decides; a setting that names no environment means development.
    static AppConfig fromEnvironment();
    static AppConfig fromEnvironmentName(const QString& buildSetting);
};
