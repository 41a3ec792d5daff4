#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>

// Ed25519 signatures of what the update host serves: the manifest (a detached signature file beside it) and
// the archive (a key of the manifest). Keys and signatures travel as base64 of their raw bytes: 32 bytes for
// a public key, 64 for a signature. The verification itself is OpenSSL's.
namespace UpdateSignature {

enum class Check {
    valid,
    missing,    // no signature at all
    malformed,  // not base64 of 64 bytes
    notTrusted, // no configured key verifies it: altered bytes, or another signer
};

// True for base64 of a 32-byte Ed25519 public key.
bool isWellFormedKey(const QString& publicKeyBase64);

// True for base64 of a 64-byte signature (whether it verifies is another matter).
bool isWellFormedSignature(const QString& signatureBase64);

// Valid when any of `trustedKeys` verifies `signatureBase64` over `message`; keys that are not well formed
// are skipped, so one bad entry in the setting cannot stop updates signed by the others.
Check verify(QByteArrayView message, const QString& signatureBase64, const QStringList& trustedKeys);

} // namespace UpdateSignature
