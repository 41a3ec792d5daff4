#pragma once

#include <QString>
#include <QStringList>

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
    // Where update archives may come from, redirects included: origins as "https://host" or
    // "https://host:port"; scheme, host and port must all match. The first is the update host itself, the
    // others its download mirrors.
    QStringList updateHosts;
    // The Ed25519 public keys (base64 of the 32 raw bytes) whose signature of a manifest and of an archive
    // is trusted. More than one while a signing key is being rotated: the new key ships beside the old one
    // before releases are signed with it.
    QStringList updatePublicKeys;

    // The build's environment setting decides; a setting that names no environment means development.
    static AppConfig fromEnvironment();
    static AppConfig fromEnvironmentName(const QString& buildSetting);
};
