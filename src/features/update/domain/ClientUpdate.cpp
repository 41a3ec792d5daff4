/*
 * Reads the update manifest, decides whether it may be used, compares version texts and matches
 * download addresses against allowed origins. A signed manifest passes through readSignedManifest,
 * which checks the detached signature and then gives the same bytes to readUpdateManifest; that
 * one parses them through ClientUpdate::fromJson and filters the result with isUsable. Signing
 * time, archive signature and age are checked last, and the first failure decides the reason
 * returned. Nothing is remembered between calls, so the caller has to keep the newest signing time
 * and pass it in again.
 */
#include "features/update/domain/ClientUpdate.h"

#include "core/json/JsonReader.h"
#include "features/update/domain/UpdateSignature.h"

#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

// Absent texts do not fail here: they stay empty, and isUsable or readSignedManifest refuses the
// ones that matter.
ClientUpdate ClientUpdate::fromJson(const QJsonObject& json) {
    const JsonReader reader(json);
    ClientUpdate update;
    update.version = reader.text("version"_L1);
    update.minimumSupportedVersion = reader.optionalText("minimum_supported_version"_L1);
    update.mandatory = reader.boolean("mandatory"_L1);
    update.downloadUrl = reader.text("download_url"_L1);
    update.sha256 = reader.text("sha256"_L1);
    update.archiveSignature = reader.text("archive_signature"_L1);
    update.signedAt = reader.text("signed_at"_L1);
    for (const auto& note : reader.array("release_notes"_L1)) {
        if (note.isString())
            update.releaseNotes.append(note.toString());
    }
    return update;
}

ManifestReading readUpdateManifest(const QByteArray& body) {
    if (body.isEmpty())
        return {std::nullopt, u"更新信息为空。"_s};
    const ManifestReading incomplete{std::nullopt, u"更新信息不完整。"_s};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return incomplete;
    ClientUpdate update;
    try {
        update = ClientUpdate::fromJson(document.object());
    } catch (const JsonReadError&) {
        return incomplete;
    }
    if (!update.isUsable())
        return incomplete;
    return {std::move(update), {}};
}

// An empty `origins` list accepts no address. The path and query play no part in the match.
bool isAllowedUpdateAddress(const QUrl& address, const QStringList& origins) {
    if (!address.isValid() || address.isRelative() || address.scheme() != u"https"_s ||
        address.host().isEmpty() || !address.userInfo().isEmpty())
        return false;
    return std::any_of(origins.cbegin(), origins.cend(), [&](const QString& text) {
        const QUrl origin(text, QUrl::StrictMode);
        return origin.isValid() && origin.scheme() == u"https"_s &&
               origin.host().compare(address.host(), Qt::CaseInsensitive) == 0 &&
               origin.port(443) == address.port(443);
    });
}

std::optional<QDateTime> readSigningTime(const QString& text) {
    const QDateTime time = QDateTime::fromString(text.trimmed(), Qt::ISODateWithMs);
    // Without a zone the time would be read as this machine's local time, which the signer never meant.
    if (!time.isValid() || time.timeSpec() == Qt::LocalTime)
        return std::nullopt;
    // Given in UTC whatever zone was written: "2027-01-03T08:00:00+08:00" becomes
    // 2027-01-03T00:00:00Z.
    return time.toUTC();
}

SignedManifestReading readSignedManifest(const QByteArray& body, const QByteArray& signature,
                                         const QStringList& trustedKeys,
                                         const std::optional<QDateTime>& newestSeen) {
    if (body.isEmpty())
        return {std::nullopt, {}, u"更新信息为空。"_s};
    // This has to come before readUpdateManifest, so that the JSON parser sees just those bytes
    // whose signature matched one of the keys.
    switch (UpdateSignature::verify(body, QString::fromLatin1(signature), trustedKeys)) {
    case UpdateSignature::Check::valid:
        break;
    case UpdateSignature::Check::missing:
        return {std::nullopt, {}, u"更新信息缺少签名。"_s};
    case UpdateSignature::Check::malformed:
        return {std::nullopt, {}, u"更新信息签名格式不正确。"_s};
    case UpdateSignature::Check::notTrusted:
        return {std::nullopt, {}, u"更新信息签名校验未通过。"_s};
    }
    ManifestReading reading = readUpdateManifest(body);
    if (!reading.update)
        return {std::nullopt, {}, reading.problem};
    const auto signedAt = readSigningTime(reading.update->signedAt);
    if (!signedAt)
        return {std::nullopt, {}, u"更新信息缺少签名时间。"_s};
    if (reading.update->archiveSignature.isEmpty())
        return {std::nullopt, {}, u"更新信息缺少安装包签名。"_s};
    if (!UpdateSignature::isWellFormedSignature(reading.update->archiveSignature))
        return {std::nullopt, {}, u"安装包签名格式不正确。"_s};
    // An equal time passes, so the manifest already seen can be read again at the next check.
    // Without a `newestSeen` there is nothing to compare with and the step is skipped.
    if (newestSeen && *signedAt < *newestSeen)
        return {std::nullopt, {}, u"更新信息的签名时间早于已见过的更新信息。"_s};
    return {std::move(reading.update), *signedAt, {}};
}

bool ClientUpdate::isUsable() const {
    // Static, so the pattern is compiled once. Both letter cases pass because
    // UpdateArchive::verify lowers the digest before comparing.
    static const QRegularExpression digest(u"^[a-fA-F0-9]{64}$"_s);
    return !version.isEmpty() && !downloadUrl.isEmpty() && digest.match(sha256).hasMatch();
}

bool ClientUpdate::isRequiredFor(const QString& currentVersion) const {
    return mandatory ||
           (minimumSupportedVersion && compareVersions(currentVersion, *minimumSupportedVersion) < 0);
}

namespace {

// "v0.3.10-beta+5" loses its "v", is cut at the "-" and gives {0, 3, 10}. An empty text gives {0}.
QList<qint64> versionParts(const QString& text) {
    QString rest = text.trimmed();
    if (rest.startsWith(u'v'))
        rest.remove(0, 1);
    // A plain scan: versions are compared often enough (every check, every fuzz input) that compiling a
    // pattern per call showed.
    const auto cut = std::find_if(rest.cbegin(), rest.cend(), [](QChar c) { return c == u'+' || c == u'-'; });
    rest.truncate(cut - rest.cbegin());
    QList<qint64> parts;
    for (const auto& part : rest.split(u'.')) {
        bool ok = false;
        const qint64 number = part.toLongLong(&ok);
        // A number too large for 64 bits also fails to convert and counts as 0.
        parts.append(ok ? number : 0);
    }
    return parts;
}

} // namespace

int compareVersions(const QString& a, const QString& b) {
    const QList<qint64> left = versionParts(a);
    const QList<qint64> right = versionParts(b);
    const qsizetype length = std::max(left.size(), right.size());
    // The shorter list is padded with zeros, so "1.2" equals "1.2.0". "0.3.10" against "0.3.2"
    // differs at index 2 and returns 8.
    for (qsizetype i = 0; i < length; ++i) {
        const qint64 x = i < left.size() ? left[i] : 0;
        const qint64 y = i < right.size() ? right[i] : 0;
        if (x != y) {
            // A part can be any 64-bit number; the sign is what callers need, kept within an int.
            const long double difference = static_cast<long double>(x) - static_cast<long double>(y);
            // A part of 5000000000 against 0 returns 2147483647 rather than a wrapped value.
            return int(std::clamp<long double>(difference, std::numeric_limits<int>::min(),
                                               std::numeric_limits<int>::max()));
        }
    }
    return 0;
}
