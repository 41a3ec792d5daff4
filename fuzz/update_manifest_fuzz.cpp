// Arbitrary bytes as the update manifest the update host sent. A manifest either reads into an update that
// can be installed, or is refused with one of the two texts the update check knows; never a crash. The
// version texts in it, and the input's own text, must compare as versions do: each equal to itself, the
// order the same read from either side, and no cycles.

#include "features/update/domain/ClientUpdate.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstddef>
#include <cstdint>

namespace {

int sign(int value) {
    return (value > 0) - (value < 0);
}

void checkOrder(const QString& a, const QString& b, const QString& c) {
    for (const QString& v : {a, b, c}) {
        if (compareVersions(v, v) != 0)
            __builtin_trap();
    }
    const int ab = sign(compareVersions(a, b));
    const int bc = sign(compareVersions(b, c));
    const int ac = sign(compareVersions(a, c));
    if (ab != -sign(compareVersions(b, a)) || bc != -sign(compareVersions(c, b)) ||
        ac != -sign(compareVersions(c, a)))
        __builtin_trap();
    // a ≤ b ≤ c means a ≤ c, and strictly so when either step is strict.
    if (ab <= 0 && bc <= 0 && (ac > 0 || ((ab < 0 || bc < 0) && ac == 0)))
        __builtin_trap();
}

void checkRequired(const ClientUpdate& update, const QStringList& versions) {
    for (const QString& running : versions) {
        const bool required = update.isRequiredFor(running);
        if (update.mandatory && !required)
            __builtin_trap();
        if (!update.mandatory && !update.minimumSupportedVersion && required)
            __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray body = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const ManifestReading reading = readUpdateManifest(body);
    static const QString empty = QStringLiteral("更新信息为空。");
    static const QString incomplete = QStringLiteral("更新信息不完整。");
    if (reading.update) {
        if (!reading.update->isUsable() || !reading.problem.isEmpty())
            __builtin_trap();
    } else if (reading.problem != (body.isEmpty() ? empty : incomplete)) {
        __builtin_trap();
    }

    // Version texts as the manifest gives them, whether or not it reads as a whole, and the input's own
    // text split in two, so that the comparison sees arbitrary text too.
    const QJsonObject object = QJsonDocument::fromJson(body).object();
    const QString version = object.value(QLatin1String("version")).toString();
    const QString minimum = object.value(QLatin1String("minimum_supported_version")).toString();
    const QString text = QString::fromUtf8(body);
    const QString head = text.left(text.size() / 2);
    const QString tail = text.mid(text.size() / 2);
    checkOrder(version, minimum, head);
    checkOrder(head, tail, version);
    checkOrder(head, minimum, version);
    checkOrder(version, tail, head);

    const QStringList versions{version, minimum, head, tail};
    if (reading.update)
        checkRequired(*reading.update, versions);
    // An update assembled from the same texts without the reader's checks must not break the rule either.
    ClientUpdate loose;
    loose.version = head;
    loose.minimumSupportedVersion = tail;
    loose.mandatory = size % 2 == 1;
    checkRequired(loose, versions);
    return 0;
}
