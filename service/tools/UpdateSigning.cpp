/*
 * Makes Ed25519 keys, signs release archives and their manifests through OpenSSL, and offers both
 * as a small command line tool. runSignUpdate reads the files and passes their bytes to
 * signRelease, which completes the manifest and signs first the archive and then the finished
 * manifest text. The functions below it work on bytes in memory and report failure by throwing
 * std::runtime_error, which runSignUpdate turns into a message and an exit code.
 */
#include "tools/UpdateSigning.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace vornalux::service::signing {

namespace {

// These deleters let unique_ptr own OpenSSL's objects, so they are released on every path,
// including the throws.
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

Key readPrivateKey(const QByteArray& pem) {
    // The BIO reads straight from the bytes of `pem` without copying them, so `pem` must outlive
    // it; the parsed key is independent of both.
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    Key key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    // The PEM reader accepts other key types too, such as RSA, so the type is checked here and the
    // rest of the code can rely on the fixed Ed25519 sizes.
    if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519)
        throw std::runtime_error("not an Ed25519 private key in PEM form");
    return key;
}

QString rawPublicKey(EVP_PKEY* key) {
    unsigned char raw[32];
    // Goes in as the room in the buffer and comes back as the bytes written. An Ed25519 public key
    // is 32 bytes, which gives 44 characters of base64.
    size_t length = sizeof raw;
    if (EVP_PKEY_get_raw_public_key(key, raw, &length) != 1 || length != sizeof raw)
        throw std::runtime_error("cannot read the public key");
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(raw), sizeof raw).toBase64());
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    return file.readAll();
}

// QSaveFile writes to a temporary file and puts it in place on commit, so a throw before that
// leaves an existing file as it was. Permissions are set before the commit so that a private key
// does not appear under its final name while others can still read it; an empty set leaves the
// defaults.
void writeFile(const QString& path, const QByteArray& bytes, QFileDevice::Permissions permissions = {}) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
    if (permissions && !file.setPermissions(permissions))
        throw std::runtime_error("cannot restrict the permissions of " + path.toStdString());
    if (!file.commit())
        throw std::runtime_error("cannot write " + path.toStdString());
}

const char* const kUsage =
    "usage: vornalux-service sign-update keygen PRIVATE_KEY\n"
    "       vornalux-service sign-update public-key PRIVATE_KEY\n"
    "       vornalux-service sign-update sign --key PRIVATE_KEY MANIFEST ARCHIVE\n"
    "\n"
    "keygen      makes an Ed25519 key pair: writes the private key (PEM, readable by you only; never\n"
    "            into the repository) and prints the public key for the client's updatePublicKeys\n"
    "public-key  prints the public key of PRIVATE_KEY\n"
    "sign        sets \"sha256\", \"archive_signature\" and \"signed_at\" (now) in MANIFEST for ARCHIVE,\n"
    "            rewrites MANIFEST and writes its signature to MANIFEST.sig\n";

} // namespace

KeyPair generateKey() {
    Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
    if (!key)
        throw std::runtime_error("cannot make an Ed25519 key");
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    // No cipher and no passphrase are given, so the PEM text holds the private key unencrypted and
    // its protection rests on the file's permissions.
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        throw std::runtime_error("cannot write the private key");
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    // `data` points into the BIO's own memory, so the bytes are copied into the QByteArray before
    // the BIO is freed on return.
    return {QByteArray(data, qsizetype(length)), rawPublicKey(key.get())};
}

QString publicKeyOf(const QByteArray& privateKeyPem) {
    return rawPublicKey(readPrivateKey(privateKeyPem).get());
}

QString sign(const QByteArray& privateKeyPem, QByteArrayView message) {
    const Key key = readPrivateKey(privateKeyPem);
    std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
    unsigned char signature[64];
    size_t length = sizeof signature;
    // Ed25519 does its own hashing, so the digest argument has to stay null, and OpenSSL offers it
    // only as a one-shot call: the whole message must be in memory. The signature is 64 bytes, or
    // 88 characters of base64.
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(context.get(), signature, &length,
                       reinterpret_cast<const unsigned char*>(message.data()), size_t(message.size())) != 1)
        throw std::runtime_error("cannot sign");
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(signature), qsizetype(length)).toBase64());
}

// All three fields must be in place before the manifest is turned into text, because the signature
// covers exactly those bytes: even a change of whitespace afterwards makes it invalid. Fields
// already present under these names are replaced and the others stay, so a signed manifest can be
// signed again.
SignedRelease signRelease(const QByteArray& privateKeyPem, QJsonObject manifest, const QByteArray& archive,
                          const QDateTime& signedAt) {
    manifest.insert(
        QStringLiteral("sha256"),
        QString::fromLatin1(QCryptographicHash::hash(archive, QCryptographicHash::Sha256).toHex()));
    manifest.insert(QStringLiteral("archive_signature"), sign(privateKeyPem, archive));
    // Converted to UTC first, so 10:00 at two hours ahead is written as 08:00:00Z.
    manifest.insert(QStringLiteral("signed_at"), signedAt.toUTC().toString(Qt::ISODate));
    SignedRelease release;
    release.manifest = QJsonDocument(manifest).toJson(QJsonDocument::Indented);
    release.signature = sign(privateKeyPem, release.manifest).toLatin1() + '\n';
    return release;
}

// Returns 0 on success or for --help, 1 when a command fails and 2 when the arguments fit no
// command. A known command with the wrong number of arguments also falls through to the usage
// text.
int runSignUpdate(const QStringList& arguments) {
    try {
        const QString command = arguments.value(0);
        if (command == QLatin1String("keygen") && arguments.size() == 2) {
            const QString path = arguments[1];
            // Needed because writeFile would replace an existing file without asking, and a lost
            // private key cannot be recovered.
            if (QFileInfo::exists(path))
                throw std::runtime_error(path.toStdString() + " exists; refusing to overwrite a key");
            const KeyPair pair = generateKey();
            // The key is stored before its public half is printed, so a public key on the output
            // means that the private one was saved.
            writeFile(path, pair.privateKeyPem, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            std::printf("%s\n", qPrintable(pair.publicKey));
            return 0;
        }
        if (command == QLatin1String("public-key") && arguments.size() == 2) {
            std::printf("%s\n", qPrintable(publicKeyOf(readFile(arguments[1]))));
            return 0;
        }
        if (command == QLatin1String("sign") && arguments.size() == 5 &&
            arguments[1] == QLatin1String("--key")) {
            const QByteArray key = readFile(arguments[2]);
            const QString manifestPath = arguments[3];
            QJsonParseError error;
            const QJsonDocument manifest = QJsonDocument::fromJson(readFile(manifestPath), &error);
            if (error.error != QJsonParseError::NoError || !manifest.isObject())
                throw std::runtime_error(manifestPath.toStdString() + " is not a JSON object");
            // Everything is read and signed before the first write, so a bad key or an unreadable
            // archive leaves the manifest untouched.
            const SignedRelease release =
                signRelease(key, manifest.object(), readFile(arguments[4]), QDateTime::currentDateTimeUtc());
            // Writes the very bytes that were signed, not a fresh serialization of the object.
            writeFile(manifestPath, release.manifest);
            writeFile(manifestPath + QStringLiteral(".sig"), release.signature);
            std::printf("signed %s (key %s)\n", qPrintable(manifestPath), qPrintable(publicKeyOf(key)));
            return 0;
        }
        std::fputs(kUsage, command == QLatin1String("--help") ? stdout : stderr);
        return command == QLatin1String("--help") ? 0 : 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vornalux-service sign-update: %s\n", error.what());
        return 1;
    }
}

} // namespace vornalux::service::signing
