#pragma once

#include "features/update/domain/InstallPlatform.h"

#include <QByteArray>
#include <QString>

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
};

// The lower-case hexadecimal SHA-256 of the file, or an empty text when it cannot be read.
QString sha256Hex(const QString& filePath);

// The entries of a zip archive in `bytes`, checked: every entry complete within the bytes, none encrypted,
// no absolute path, no ".." step and no symbolic link pointing outside the archive's own folder; and the
// client of `platform` inside.
Verdict inspectZip(const QByteArray& bytes, InstallPlatform platform);

// Digest first (compared without regard to letter case), then the archive.
Verdict verify(const QString& filePath, const QString& expectedSha256, InstallPlatform platform);

} // namespace UpdateArchive
