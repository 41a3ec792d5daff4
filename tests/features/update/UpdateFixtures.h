#pragma once

// Small builders for update tests: zip archives written byte by byte (so tests can make the bad ones no
// archiver would), a certificate authority of the test's own for HTTPS over loopback, and a fake
// portable install folder with a "client" that records being started.

#include "features/update/domain/InstallPlatform.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

#include <zlib.h>

namespace fixtures {

struct ZipEntry {
    enum Kind { file, folder, symlink };
    QString path; // folders end without "/": the writer adds it
    QByteArray data;
    Kind kind = file;
    bool executable = false;
    quint8 madeBy = 3; // the system the entry says made it: 3 Unix, 0 MS-DOS
};

inline void put16(QByteArray& out, quint16 v) {
    out.append(char(v & 0xFF)).append(char(v >> 8));
}
inline void put32(QByteArray& out, quint32 v) {
    put16(out, quint16(v & 0xFFFF));
    put16(out, quint16(v >> 16));
}

// A zip archive with stored (uncompressed) entries made on a Unix host, as unzip reads them.
inline QByteArray zip(const QList<ZipEntry>& entries) {
    QByteArray out;
    QByteArray directory;
    for (const auto& entry : entries) {
        const QByteArray name = (entry.kind == ZipEntry::folder ? entry.path + u'/' : entry.path).toUtf8();
        const quint32 crc = quint32(
            crc32(0, reinterpret_cast<const Bytef*>(entry.data.constData()), uInt(entry.data.size())));
        const quint32 mode = entry.kind == ZipEntry::folder    ? 0040755
                             : entry.kind == ZipEntry::symlink ? 0120777
                             : entry.executable                ? 0100755
                                                               : 0100644;
        const quint32 offset = quint32(out.size());
        put32(out, 0x04034b50);
        put16(out, 20);
        put16(out, 0x0800); // names in UTF-8
        put16(out, 0);      // stored
        put32(out, 0);      // time and date
        put32(out, crc);
        put32(out, quint32(entry.data.size()));
        put32(out, quint32(entry.data.size()));
        put16(out, quint16(name.size()));
        put16(out, 0);
        out.append(name).append(entry.data);

        put32(directory, 0x02014b50);
        put16(directory, quint16((entry.madeBy << 8) | 20));
        put16(directory, 20);
        put16(directory, 0x0800);
        put16(directory, 0);
        put32(directory, 0);
        put32(directory, crc);
        put32(directory, quint32(entry.data.size()));
        put32(directory, quint32(entry.data.size()));
        put16(directory, quint16(name.size()));
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put32(directory, mode << 16);
        put32(directory, offset);
        directory.append(name);
    }
    const quint32 directoryOffset = quint32(out.size());
    out.append(directory);
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, quint16(entries.size()));
    put16(out, quint16(entries.size()));
    put32(out, quint32(directory.size()));
    put32(out, directoryOffset);
    put16(out, 0);
    return out;
}

inline QString sha256(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

inline QString marker() {
    return QString::fromUtf16(UpdateInstall::kInstallFolderMarker);
}

// The "client": writes its folder's version into $VORNALUX_TEST_STARTED when started.
inline QByteArray clientScript() {
    return "#!/bin/sh\n"
           "dir=\"$(cd \"$(dirname \"$0\")/..\" && pwd)\"\n"
           "cat \"$dir/version.txt\" > \"$VORNALUX_TEST_STARTED\"\n";
}

inline QByteArray markerText(const QString& version) {
    return "This folder is a Vornalux Studio install folder.\n\nversion=" + version.toUtf8() + "\n";
}

// The entries of a portable Linux build as the release archives it: one folder holding the client and the
// marker (whose version may differ from the folder's, as a crafted archive's would).
inline QList<ZipEntry> linuxClientEntries(const QString& version, bool withMarker = true,
                                          const QString& markerVersion = {}) {
    const QString folder = u"vornalux-studio-"_qs + version;
    QList<ZipEntry> entries{
        {folder, {}, ZipEntry::folder},
        {folder + u"/bin"_qs, {}, ZipEntry::folder},
        {folder + u"/bin/vornalux-studio"_qs, clientScript(), ZipEntry::file, true},
        {folder + u"/version.txt"_qs, version.toUtf8()},
        {folder + u"/lib"_qs, {}, ZipEntry::folder},
        {folder + u"/lib/libcore.so.1"_qs, "core"},
    };
    if (withMarker)
        entries.append(
            {folder + u"/"_qs + marker(), markerText(markerVersion.isEmpty() ? version : markerVersion)});
    return entries;
}
inline QByteArray linuxClientArchive(const QString& version, bool withMarker = true) {
    return zip(linuxClientEntries(version, withMarker));
}

inline bool writeFile(const QString& path, const QByteArray& bytes, bool executable = false) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    if (executable)
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
    return true;
}

inline QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// An installed portable client of `version` at `folder`.
inline bool makeInstallFolder(const QString& folder, const QString& version) {
    return writeFile(folder + u"/bin/vornalux-studio"_qs, clientScript(), true) &&
           writeFile(folder + u"/version.txt"_qs, version.toUtf8()) &&
           writeFile(folder + u"/"_qs + marker(), markerText(version));
}

// A certificate authority made for one test run and a server certificate for 127.0.0.1 signed by it.
struct TestCa {
    QTemporaryDir dir;
    QString caCert, serverCert, serverKey;
    QString error;

    bool make() {
        const QString openssl = QStandardPaths::findExecutable(u"openssl"_qs);
        if (openssl.isEmpty()) {
            error = u"openssl is not installed"_qs;
            return false;
        }
        const QString caKey = dir.filePath(u"ca.key"_qs);
        caCert = dir.filePath(u"ca.pem"_qs);
        serverKey = dir.filePath(u"server.key"_qs);
        serverCert = dir.filePath(u"server.pem"_qs);
        const QString request = dir.filePath(u"server.csr"_qs);
        const QString extensions = dir.filePath(u"server.ext"_qs);
        writeFile(extensions, "subjectAltName=IP:127.0.0.1,DNS:localhost\n");
        const QList<QStringList> steps{
            {u"req"_qs, u"-x509"_qs, u"-newkey"_qs, u"rsa:2048"_qs, u"-nodes"_qs, u"-days"_qs, u"2"_qs,
             u"-subj"_qs, u"/CN=Vornalux Test CA"_qs, u"-keyout"_qs, caKey, u"-out"_qs, caCert},
            {u"req"_qs, u"-newkey"_qs, u"rsa:2048"_qs, u"-nodes"_qs, u"-subj"_qs, u"/CN=127.0.0.1"_qs,
             u"-keyout"_qs, serverKey, u"-out"_qs, request},
            {u"x509"_qs, u"-req"_qs, u"-in"_qs, request, u"-CA"_qs, caCert, u"-CAkey"_qs, caKey,
             u"-CAcreateserial"_qs, u"-days"_qs, u"2"_qs, u"-extfile"_qs, extensions, u"-out"_qs, serverCert},
        };
        for (const auto& arguments : steps) {
            QProcess run;
            run.start(openssl, arguments);
            if (!run.waitForFinished(60000) || run.exitCode() != 0) {
                error = QString::fromLocal8Bit(run.readAllStandardError());
                return false;
            }
        }
        return true;
    }

    // The process trusts this authority from now on; nothing outside the test process does.
    void trustInThisProcess() const {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.addCaCertificates(QSslCertificate::fromPath(caCert));
        QSslConfiguration::setDefaultConfiguration(configuration);
    }
};

} // namespace fixtures
