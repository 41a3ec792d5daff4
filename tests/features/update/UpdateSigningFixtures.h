#pragma once

// Ed25519 keys made for one test run, and signatures by them, straight from OpenSSL: what a release signer
// does, without the signing tool in between (so the client is checked against an independent signer too).

#include <QByteArray>
#include <QByteArrayView>
#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <openssl/evp.h>

#include <memory>

namespace fixtures {

struct TestKey {
    std::shared_ptr<EVP_PKEY> key;
    QString publicKey; // base64 of the raw 32 bytes, as the client's setting holds it

    static TestKey make() {
        TestKey made;
        made.key.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), EVP_PKEY_free);
        unsigned char raw[32];
        size_t length = sizeof raw;
        if (made.key && EVP_PKEY_get_raw_public_key(made.key.get(), raw, &length) == 1)
            made.publicKey = QString::fromLatin1(QByteArray(reinterpret_cast<char*>(raw), 32).toBase64());
        return made;
    }

    // Base64 of the signature of `message`.
    QString sign(QByteArrayView message) const {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        unsigned char signature[64];
        size_t length = sizeof signature;
        if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
            EVP_DigestSign(context.get(), signature, &length,
                           reinterpret_cast<const unsigned char*>(message.data()),
                           size_t(message.size())) != 1)
            return {};
        return QString::fromLatin1(
            QByteArray(reinterpret_cast<char*>(signature), qsizetype(length)).toBase64());
    }
};

// `manifest` with the digest, the archive's signature by `key` and the signing time.
inline QJsonObject withArchiveSignature(QJsonObject manifest, const TestKey& key, const QByteArray& archive,
                                        const QDateTime& signedAt = QDateTime::currentDateTimeUtc()) {
    manifest.insert(u"sha256"_qs, QString::fromLatin1(
                                      QCryptographicHash::hash(archive, QCryptographicHash::Sha256).toHex()));
    manifest.insert(u"archive_signature"_qs, key.sign(archive));
    manifest.insert(u"signed_at"_qs, signedAt.toUTC().toString(Qt::ISODate));
    return manifest;
}

inline QByteArray jsonBytes(const QJsonObject& object) {
    return QJsonDocument(object).toJson();
}

} // namespace fixtures
