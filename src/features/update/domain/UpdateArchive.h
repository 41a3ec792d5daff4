#pragma once

#include "features/update/domain/InstallPlatform.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// What is known of a downloaded archive before anything of it runs. Both checks read the whole file and
// belong on a worker thread.
namespace UpdateArchive {

enum class Verdict {
    ok,
    unreadable,     // the file cannot be opened
    digestMismatch, // not the archive the manifest describes
    notAnArchive,   // cut short, or not a zip archive this client can check
    escapes,        // an entry would land outside the folder it is unpacked into
    noClient,       // no client inside: no ".app" bundle, or no install folder with its marker and executable
    signatureMissing,
    signatureMalformed,
    signatureInvalid, // no trusted key signed these bytes
    link,             // a symbolic link where none may be (anywhere in a Linux install folder)
    linkEscapes,      // a link of a macOS bundle that resolves outside the bundle, or to nothing
    severalClients,   // more than one install folder or bundle: which one would be installed is a guess
    versionMismatch,  // the client inside is not the version the manifest offers
    noRoom,           // the unpacked client does not fit in the temporary folder
    unpackFailed,     // the unpacking tool did not finish the job
};

// The reason for the log ("安装包校验未通过。" for a digest that differs); never shown to the user.
QString reasonText(Verdict verdict);

// The lower-case hexadecimal SHA-256 of the file, or an empty text when it cannot be read.
QString sha256Hex(const QString& filePath);

// The entries of a zip archive in `bytes`, checked: every entry complete within the bytes, none encrypted,
// no absolute path, no ".." step; on Linux no symbolic link at all (whatever system the entry says made
// it), on macOS none whose text points outside the archive's own folder; and the client of `platform`
// inside. `unpackedSize`, when given, receives the sum of the entries' unpacked sizes.
Verdict inspectZip(const QByteArray& bytes, InstallPlatform platform, qint64* unpackedSize = nullptr);

// Digest first (compared without regard to letter case), then the Ed25519 signature of the bytes by one of
// `trustedKeys`, then the archive.
Verdict verify(const QString& filePath, const QString& expectedSha256, const QString& signature,
               const QStringList& trustedKeys, InstallPlatform platform, qint64* unpackedSize = nullptr);

// The unpacked archive under `root`, as the files really are on disk (lstat, never the archive's word for
// it). Linux: exactly one install folder (the marker and the executable, one or two levels down), no
// symbolic link anywhere, nothing but files and folders, and the marker's "version=" is `expectedVersion`.
// macOS: exactly one bundle one or two levels down, every link relative and resolving inside the bundle,
// and its CFBundleShortVersionString is `expectedVersion`. `client` is the install folder or bundle found.
struct TreeCheck {
    Verdict verdict = Verdict::noClient;
    QString client;
};
TreeCheck inspectTree(const QString& root, InstallPlatform platform, const QString& expectedVersion);

// The "version=" line of an install folder marker's text; empty when there is none.
QString markerVersion(const QByteArray& markerText);

} // namespace UpdateArchive
