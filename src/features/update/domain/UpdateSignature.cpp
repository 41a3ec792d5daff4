/*
 * Checks Ed25519 signatures with OpenSSL. Key and signature texts both pass through decodeExact,
 * which turns them into raw bytes of a fixed length or into nothing, and verify tries the decoded
 * signature against one key after another until one matches. No state is kept between calls.
 */
#include "features/update/domain/UpdateSignature.h"

#include <QByteArray>

#include <openssl/evp.h>

#include <memory>

namespace UpdateSignature {

namespace {

constexpr qsizetype kPublicKeySize = 32;
constexpr qsizetype kSignatureSize = 64;

// Strict base64: what does not decode cleanly to exactly `size` bytes is no key or signature.
QByteArray decodeExact(const QString& text, qsizetype size) {
    const auto decoded =
        QByteArray::fromBase64Encoding(text.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // An empty array is the failure value for the callers, unambiguous because both sizes asked
    // for are above zero. A key text that decodes to 31 bytes ends here.
    if (!decoded || decoded.decoded.size() != size)
        return {};
    return decoded.decoded;
}

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

bool verifiesWith(const QByteArray& rawKey, QByteArrayView message, const QByteArray& signature) {
    std::unique_ptr<EVP_PKEY, KeyFree> key(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(rawKey.constData()),
        size_t(rawKey.size())));
    if (!key)
        return false;
    std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
    // Ed25519 hashes internally: no digest is named, and the message goes in whole.
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // Only 1 means the signature matches; 0 is a mismatch and a negative value another error, so a
    // plain truth test would accept errors.
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                            size_t(signature.size()), reinterpret_cast<const unsigned char*>(message.data()),
                            size_t(message.size())) == 1;
}

} // namespace

bool isWellFormedKey(const QString& publicKeyBase64) {
    return !decodeExact(publicKeyBase64, kPublicKeySize).isEmpty();
}

bool isWellFormedSignature(const QString& signatureBase64) {
    return !decodeExact(signatureBase64, kSignatureSize).isEmpty();
}

Check verify(QByteArrayView message, const QString& signatureBase64, const QStringList& trustedKeys) {
    // Blank text is sorted out before decoding, since decodeExact would give the same empty result
    // for it as for a damaged signature.
    if (signatureBase64.trimmed().isEmpty())
        return Check::missing;
    const QByteArray signature = decodeExact(signatureBase64, kSignatureSize);
    if (signature.isEmpty())
        return Check::malformed;
    for (const auto& key : trustedKeys) {
        const QByteArray raw = decodeExact(key, kPublicKeySize);
        if (!raw.isEmpty() && verifiesWith(raw, message, signature))
            return Check::valid;
    }
    return Check::notTrusted;
}

} // namespace UpdateSignature
