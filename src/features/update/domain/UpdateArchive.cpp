/*
 * Decides whether a downloaded archive holds an installable client, without unpacking it. The file
 * is hashed first, and only a matching digest leads on to mapping it into memory and walking its
 * zip structure. That walk goes from the end record to the central directory, and from each
 * directory record to the entry's local header, collecting paths on the way. The first defect
 * found ends it with a verdict, so the search for the client sees only entries that have passed.
 */
#include "features/update/domain/UpdateArchive.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QStringList>

#include <zlib.h>

using namespace Qt::StringLiterals;

namespace UpdateArchive {

QString sha256Hex(const QString& filePath) {
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // The device is read to its end, and a failed read is reported here, so the digest of half a
    // file is not returned.
    if (!hash.addData(&file))
        return {};
    return QString::fromLatin1(hash.result().toHex());
}

namespace {

// Signatures as read32 yields them: the low byte comes first in the file, so 0x04034b50 is stored
// as 50 4B 03 04.
constexpr quint32 kLocalHeader = 0x04034b50;
constexpr quint32 kCentralHeader = 0x02014b50;
constexpr quint32 kEndOfCentralDirectory = 0x06054b50;
constexpr qsizetype kEndRecordSize = 22;
constexpr qsizetype kMaxCommentSize = 0xFFFF;
constexpr quint32 kUnixHost = 3;
constexpr quint32 kFileTypeMask = 0170000;
constexpr quint32 kSymlinkType = 0120000;
constexpr qsizetype kMaxLinkTarget = 4096;

// Neither reader checks its range; the caller must know that `at` plus two or four bytes lies
// within the data.
quint16 read16(const QByteArray& bytes, qsizetype at) {
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData()) + at;
    return quint16(p[0] | (p[1] << 8));
}

quint32 read32(const QByteArray& bytes, qsizetype at) {
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData()) + at;
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}

struct Entry {
    QString path; // without a trailing "/"
    bool directory = false;
    bool symlink = false;
    QString linkTarget;
};

std::optional<QByteArray> inflateRaw(const QByteArray& compressed, qsizetype expectedSize) {
    // The cap keeps a size claimed by the archive from deciding how much memory is taken.
    if (expectedSize < 0 || expectedSize > kMaxLinkTarget)
        return std::nullopt;
    QByteArray out(expectedSize, Qt::Uninitialized);
    z_stream stream{};
    // Negative window bits select raw deflate data without a zlib header, the form a zip entry
    // holds.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return std::nullopt;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.constData()));
    stream.avail_in = uInt(compressed.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    const int result = inflate(&stream, Z_FINISH);
    // Data that ends early gives too small a total, and data longer than declared runs out of room
    // before Z_STREAM_END; both are refused.
    const bool whole = result == Z_STREAM_END && stream.total_out == uLong(expectedSize);
    inflateEnd(&stream);
    if (!whole)
        return std::nullopt;
    return out;
}

// A relative path without "." or ".." steps and without a drive or a backslash.
bool isContainedPath(const QString& path) {
    if (path.isEmpty() || path.startsWith(u'/') || path.contains(u'\\') || path.contains(QChar(0)) ||
        (path.size() >= 2 && path[1] == u':'))
        return false;
    const QStringList steps = path.split(u'/', Qt::SkipEmptyParts);
    if (steps.isEmpty())
        return false;
    // Whole steps are compared, so "a/../b" is refused while "a/..b" passes.
    for (const auto& step : steps) {
        if (step == u".."_s || step == u"."_s)
            return false;
    }
    return true;
}

// A link stays inside when its target, read from the link's own folder, never climbs above the root.
bool linkStaysInside(const QString& linkPath, const QString& target) {
    if (target.isEmpty() || target.startsWith(u'/') || target.contains(u'\\') || target.contains(QChar(0)))
        return false;
    QStringList steps = linkPath.split(u'/', Qt::SkipEmptyParts);
    // Drops the link's own name to leave its folder. The list cannot be empty here, because
    // inspectZip has already put the path through isContainedPath.
    steps.removeLast();
    for (const auto& step : target.split(u'/', Qt::SkipEmptyParts)) {
        if (step == u"."_s)
            continue;
        // Tested at every step rather than on the final result: from "a/link", the target
        // "../../a/x" empties the list at its first ".." and fails at the second, although it ends
        // in a folder named "a".
        if (step == u".."_s) {
            if (steps.isEmpty())
                return false;
            steps.removeLast();
        } else {
            steps.append(step);
        }
    }
    return true;
}

bool hasClient(const QList<Entry>& entries, InstallPlatform platform) {
    if (platform == InstallPlatform::macOS) {
        // A bundle folder one or two levels down, as the installer looks for it.
        for (const auto& entry : entries) {
            const QStringList steps = entry.path.split(u'/');
            for (qsizetype i = 0; i < std::min<qsizetype>(2, steps.size()); ++i) {
                // A step with another after it must be a folder, so "X.app/Contents/Info.plist"
                // counts even when the archive has no entry of its own for "X.app/".
                const bool isFolder = i + 1 < steps.size() || entry.directory;
                if (isFolder && steps[i].endsWith(u".app"_s) && steps[i].size() > 4)
                    return true;
            }
        }
        return false;
    }
    QSet<QString> files;
    for (const auto& entry : entries) {
        if (!entry.directory)
            files.insert(entry.path);
    }
    const QString marker = QString::fromUtf16(UpdateInstall::kInstallFolderMarker);
    const QString executable = QString::fromUtf16(UpdateInstall::kLinuxExecutable);
    for (const auto& entry : entries) {
        const QStringList steps = entry.path.split(u'/');
        // Two or three steps match the depths the install script searches for the marker, which
        // must be a plain file.
        if (entry.directory || entry.symlink || steps.last() != marker || steps.size() < 2 ||
            steps.size() > 3)
            continue;
        // The folder keeps its trailing "/": "v/" plus "bin/vornalux-studio" is then looked up as
        // one path.
        const QString folder = entry.path.left(entry.path.size() - marker.size());
        if (files.contains(folder + executable))
            return true;
    }
    return false;
}

} // namespace

Verdict inspectZip(const QByteArray& bytes, InstallPlatform platform) {
    const qsizetype size = bytes.size();
    if (size < kEndRecordSize)
        return Verdict::notAnArchive;
    qsizetype end = -1;
    // Searches backwards, since a comment of up to 65535 bytes may follow the record. The comment
    // length must reach exactly to the end of the file, which rules out most chance signatures: in
    // 1000 bytes without a comment, 978 + 22 + 0 = 1000.
    for (qsizetype at = size - kEndRecordSize; at >= 0 && at >= size - kEndRecordSize - kMaxCommentSize;
         --at) {
        if (read32(bytes, at) == kEndOfCentralDirectory &&
            at + kEndRecordSize + read16(bytes, at + 20) == size) {
            end = at;
            break;
        }
    }
    if (end < 0)
        return Verdict::notAnArchive;
    // These reads all fall inside the 22-byte record just found.
    const quint16 disk = read16(bytes, end + 4);
    const quint16 directoryDisk = read16(bytes, end + 6);
    const quint16 count = read16(bytes, end + 10);
    const quint32 directorySize = read32(bytes, end + 12);
    const quint32 directoryOffset = read32(bytes, end + 16);
    // Split and 64-bit archives are not what the release build makes; nothing here can check them.
    if (disk != 0 || directoryDisk != 0 || count == 0xFFFF || directoryOffset == 0xFFFFFFFF ||
        qsizetype(directoryOffset) + qsizetype(directorySize) > end)
        return Verdict::notAnArchive;

    QList<Entry> entries;
    qsizetype at = directoryOffset;
    const qsizetype directoryEnd = qsizetype(directoryOffset) + qsizetype(directorySize);
    for (quint16 i = 0; i < count; ++i) {
        // 46 bytes is the fixed part of a directory record; the name, extra field and comment
        // follow it, and their lengths are checked before the name is taken.
        if (at + 46 > directoryEnd || read32(bytes, at) != kCentralHeader)
            return Verdict::notAnArchive;
        const quint16 madeBy = read16(bytes, at + 4);
        const quint16 flags = read16(bytes, at + 8);
        const quint16 method = read16(bytes, at + 10);
        const quint32 compressedSize = read32(bytes, at + 20);
        const quint32 uncompressedSize = read32(bytes, at + 24);
        const quint16 nameLength = read16(bytes, at + 28);
        const quint16 extraLength = read16(bytes, at + 30);
        const quint16 commentLength = read16(bytes, at + 32);
        const quint32 external = read32(bytes, at + 38);
        const quint32 localOffset = read32(bytes, at + 42);
        if (at + 46 + nameLength + extraLength + commentLength > directoryEnd)
            return Verdict::notAnArchive;
        // Bit 0 marks an encrypted entry; 0xFFFFFFFF means the real value sits in a 64-bit extra
        // field.
        if ((flags & 0x1) != 0 || compressedSize == 0xFFFFFFFF || localOffset == 0xFFFFFFFF)
            return Verdict::notAnArchive;
        const QByteArray rawName = bytes.mid(at + 46, nameLength);
        at += 46 + nameLength + extraLength + commentLength;

        // The data must lie wholly before the central directory: an archive cut short fails here.
        const qsizetype local = localOffset;
        if (local + 30 > qsizetype(directoryOffset) || read32(bytes, local) != kLocalHeader)
            return Verdict::notAnArchive;
        // The lengths come from the local header, because its extra field may differ in size from
        // the one in the central directory.
        const qsizetype dataStart = local + 30 + read16(bytes, local + 26) + read16(bytes, local + 28);
        if (dataStart + qsizetype(compressedSize) > qsizetype(directoryOffset))
            return Verdict::notAnArchive;

        Entry entry;
        entry.path = QString::fromUtf8(rawName);
        // A trailing "/" is how zip marks a folder. It must be noted before the slashes are cut
        // off; a name of slashes alone becomes empty and is refused below.
        entry.directory = entry.path.endsWith(u'/');
        while (entry.path.endsWith(u'/'))
            entry.path.chop(1);
        if (!isContainedPath(entry.path))
            return Verdict::escapes;
        // For entries made on Unix the upper 16 bits hold the file mode: 0xA1FF0000 gives 0120777,
        // whose type bits are 0120000, a link.
        entry.symlink = (madeBy >> 8) == kUnixHost && ((external >> 16) & kFileTypeMask) == kSymlinkType;
        if (entry.symlink) {
            const QByteArray data = bytes.mid(dataStart, compressedSize);
            std::optional<QByteArray> target;
            if (method == 0)
                target = data;
            else if (method == 8)
                target = inflateRaw(data, qsizetype(uncompressedSize));
            // Still empty when the compression method is neither stored (0) nor deflate (8), or
            // when inflating failed.
            if (!target)
                return Verdict::notAnArchive;
            if (!linkStaysInside(entry.path, QString::fromUtf8(*target)))
                return Verdict::escapes;
        }
        entries.append(entry);
    }
    return hasClient(entries, platform) ? Verdict::ok : Verdict::noClient;
}

Verdict verify(const QString& filePath, const QString& expectedSha256, InstallPlatform platform) {
    const QString digest = sha256Hex(filePath);
    // Tested before the comparison, so an empty expected digest cannot match a file that could not
    // be read.
    if (digest.isEmpty())
        return Verdict::unreadable;
    if (digest != expectedSha256.toLower())
        return Verdict::digestMismatch;
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return Verdict::unreadable;
    // Mapped rather than read: a client archive runs to a few hundred megabytes.
    const qint64 length = file.size();
    // An empty file has a valid digest and can get this far; it is not mapped, and is reported as
    // no archive.
    uchar* mapped = length > 0 ? file.map(0, length) : nullptr;
    if (!mapped)
        return length == 0 ? Verdict::notAnArchive : Verdict::unreadable;
    // fromRawData does not copy, so `bytes` must not be read after the unmap below; the verdict is
    // a plain value and outlives it.
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(mapped), qsizetype(length));
    const Verdict verdict = inspectZip(bytes, platform);
    file.unmap(mapped);
    return verdict;
}

} // namespace UpdateArchive
