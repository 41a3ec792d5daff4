#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// The published manifest of the newest client build.
struct ClientUpdate {
    QString version;
    std::optional<QString> minimumSupportedVersion;
    bool mandatory = false;
    QString downloadUrl;
    QString sha256;
    QList<QString> releaseNotes;
    // Beside the digest: base64 of the Ed25519 signature of the archive's bytes.
    QString archiveSignature;
    // When the release was signed, ISO-8601 with a zone ("2027-01-03T08:00:00Z"): an older manifest than
    // one already seen is a replay.
    QString signedAt;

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

// The manifest with its detached signature (the file "<manifest>.sig" beside it: base64 of the Ed25519
// signature of the manifest's exact bytes). The signature is checked before a byte of the manifest is read;
// then the manifest must be usable, carry its archive's signature and its signing time, and be signed no
// earlier than `newestSeen`. `problem` names the reason of a refusal, for the log only.
struct SignedManifestReading {
    std::optional<ClientUpdate> update;
    QDateTime signedAt;
    QString problem;
};
SignedManifestReading readSignedManifest(const QByteArray& body, const QByteArray& signature,
                                         const QStringList& trustedKeys,
                                         const std::optional<QDateTime>& newestSeen);

// True for an https address without credentials whose scheme, host and port are those of one of
// `origins` ("https://host" or "https://host:port"; 443 when no port is named).
bool isAllowedUpdateAddress(const QUrl& address, const QStringList& origins);

// A signing time with its zone; anything else is not one.
std::optional<QDateTime> readSigningTime(const QString& text);

enum class UpdateState { idle, checking, latest, available, downloading, failed };

// Compares two version texts part by part ("v0.3.10" against "0.3.2"): negative when `a` is older, zero when
// both name the same version, positive when `a` is newer; the value is the difference at the first part
// that differs. Build and pre-release suffixes ("+5", "-beta") are ignored, a missing part counts as 0 and
// so does a part that is not a number.
int compareVersions(const QString& a, const QString& b);
