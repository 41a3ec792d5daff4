#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

// Signing of client releases: an Ed25519 key pair, the archive's signature and digest written into the
// manifest with the signing time, and the manifest's own detached signature ("<manifest>.sig": base64 of
// the signature of the manifest's exact bytes). Keys are PEM (PKCS #8) as `openssl genpkey -algorithm
// ed25519` writes them; public keys and signatures travel as base64 of their raw bytes.
namespace vornalux::service::signing {

struct KeyPair {
    QByteArray privateKeyPem;
    QString publicKey;
};

// Each throws std::runtime_error on a key that is not an Ed25519 private key, or when OpenSSL fails.
KeyPair generateKey();
QString publicKeyOf(const QByteArray& privateKeyPem);
QString sign(const QByteArray& privateKeyPem, QByteArrayView message);

struct SignedRelease {
    QByteArray manifest;  // the bytes to publish
    QByteArray signature; // the contents of the ".sig" file beside it
};
// `manifest` with "sha256", "archive_signature" and "signed_at" set for `archive`, then signed.
SignedRelease signRelease(const QByteArray& privateKeyPem, QJsonObject manifest, const QByteArray& archive,
                          const QDateTime& signedAt);

// `vornalux-service sign-update ARGS…`: keygen, public-key and sign (see the usage text). Returns the exit
// code; messages go to standard output and errors to standard error.
int runSignUpdate(const QStringList& arguments);

} // namespace vornalux::service::signing
