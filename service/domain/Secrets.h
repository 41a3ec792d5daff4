#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QString>

namespace vornalux::service::secrets {

// Random bytes from the operating system's generator.
inline QByteArray randomBytes(int count) {
    QByteArray bytes(count, Qt::Uninitialized);
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    return bytes;
}

// A bearer token: `prefix` plus 256 random bits in URL-safe base64.
inline QString newToken(const char* prefix) {
    return QLatin1String(prefix) + QString::fromLatin1(randomBytes(32).toBase64(
                                       QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// 128 random bits in hex: ids that double as capabilities (file names, order numbers).
inline QString randomHex(int bytes = 16) {
    return QString::fromLatin1(randomBytes(bytes).toHex());
}

inline QString newId(const char* prefix) {
    return QLatin1String(prefix) + randomHex(12);
}

inline QString sha256Hex(const QString& value) {
    return QString::fromLatin1(QCryptographicHash::hash(value.toUtf8(), QCryptographicHash::Sha256).toHex());
}

inline QString randomDigits(int count) {
    QString digits;
    for (int i = 0; i < count; ++i)
        digits += QChar(u'0' + char16_t(QRandomGenerator::system()->bounded(10)));
    return digits;
}

} // namespace vornalux::service::secrets
