#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// The published manifest of the newest client build.
struct ClientUpdate {
    QString version;
    std::optional<QString> minimumSupportedVersion;
    bool mandatory = false;
    QString downloadUrl;
    QString sha256;
    QList<QString> releaseNotes;

    // A missing key takes its default; a key of the wrong JSON type throws JsonReadError. Elements of
    // "release_notes" that are not text are dropped.
    static ClientUpdate fromJson(const QJsonObject& json);

    // A version, an archive address and a 64-digit hexadecimal digest: all an installation needs.
    bool isUsable() const;

    // True when the running version may not go on: the build is mandatory, or the running version is
    // below the lowest one the service still supports.
    bool isRequiredFor(const QString& currentVersion) const;

    bool operator==(const ClientUpdate&) const = default;
};

// The manifest's bytes as the update host sent them: the update when it can be installed, otherwise why
// not ("更新信息为空。" for no bytes, "更新信息不完整。" for anything unreadable or unusable).
struct ManifestReading {
    std::optional<ClientUpdate> update;
    QString problem;
};
ManifestReading readUpdateManifest(const QByteArray& body);

enum class UpdateState { idle, checking, latest, available, downloading, failed };

// Compares two version texts part by part ("v0.3.10" against "0.3.2"): negative when `a` is older, zero when
// both name the same version, positive when `a` is newer; the value is the difference at the first part
// that differs. Build and pre-release suffixes ("+5", "-beta") are ignored, a missing part counts as 0 and
// so does a part that is not a number.
int compareVersions(const QString& a, const QString& b);
