/*
 * Checks a downloaded client archive before it is unpacked and the resulting folder tree
 * afterwards. Before unpacking, verify compares the file's digest, then checks the signature over
 * its mapped bytes, and then lets inspectZip read the ZIP directory for paths, links and a client.
 * After unpacking, inspectTree walks the real files without following links, finds the single
 * client and compares its version with the expected one. Both stages stop at the first failure and
 * answer with a Verdict, which reasonText turns into a message. The two stages share no state, so
 * the caller has to run them in that order.
 */
#include "features/update/domain/UpdateArchive.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QStringList>

#include <QRegularExpression>

#include "features/update/domain/ClientUpdate.h"
#include "features/update/domain/UpdateSignature.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <zlib.h>

using namespace Qt::StringLiterals;

namespace UpdateArchive {

// Reads the file through the hash instead of loading it whole. An empty result means the file
// could not be read; an empty file still has a 64-digit digest, so the two cannot be confused.
QString sha256Hex(const QString& filePath) {
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return {};
    return QString::fromLatin1(hash.result().toHex());
}

namespace {

// Record signatures as read32 returns them: the bytes 50 4b 03 04 in the file read as 0x04034b50.
constexpr quint32 kLocalHeader = 0x04034b50;
constexpr quint32 kCentralHeader = 0x02014b50;
constexpr quint32 kEndOfCentralDirectory = 0x06054b50;
// The end record without its trailing comment, whose length is a 16-bit field and so at most
// 65535.
constexpr qsizetype kEndRecordSize = 22;
constexpr qsizetype kMaxCommentSize = 0xFFFF;
// Compared with the high byte of an entry's "made by" field.
constexpr quint32 kUnixHost = 3;
// Octal, as Unix file modes are written: the mask keeps the file type and drops the permissions.
constexpr quint32 kFileTypeMask = 0170000;
constexpr quint32 kSymlinkType = 0120000;
// Limits what inflateRaw allocates, since the size it is given is the archive's own claim.
constexpr qsizetype kMaxLinkTarget = 4096;

// ZIP numbers are little-endian: the bytes 34 12 give 0x1234. There is no range check here, so
// callers must know that two bytes (four for read32) exist at `at`.
quint16 read16(const QByteArray& bytes, qsizetype at) {
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData()) + at;
    return quint16(p[0] | (p[1] << 8));
}

quint32 read32(const QByteArray& bytes, qsizetype at) {
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData()) + at;
    // Widened before shifting, because a byte of 0x80 or more shifted by 24 does not fit a signed
    // int.
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}

struct Entry {
    QString path; // without a trailing "/"
    bool directory = false;
    bool symlink = false;
    QString linkTarget;
};

// Unpacks one deflated link target in memory. Nothing is returned unless the stream ends cleanly
// at exactly `expectedSize` bytes.
std::optional<QByteArray> inflateRaw(const QByteArray& compressed, qsizetype expectedSize) {
    if (expectedSize < 0 || expectedSize > kMaxLinkTarget)
        return std::nullopt;
    QByteArray out(expectedSize, Qt::Uninitialized);
    z_stream stream{};
    // Negative window bits select a raw deflate stream, which is how ZIP stores its data; with a
    // positive value zlib would look for its own header and fail.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return std::nullopt;
    // zlib declares its input pointer without const but does not write through it.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.constData()));
    stream.avail_in = uInt(compressed.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    // One call is enough because the buffer already has the claimed size. A longer stream runs out
    // of room and does not reach Z_STREAM_END; a shorter one fails the total_out comparison.
    const int result = inflate(&stream, Z_FINISH);
    const bool whole = result == Z_STREAM_END && stream.total_out == uLong(expectedSize);
    // Comes before the result is judged, so zlib's state is freed on both outcomes.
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
    for (const auto& step : steps) {
        // Whole steps are compared, so "a..b" passes, while "a/../b" is refused although it would
        // end up inside.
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
    // Drops the link's own name, since a target is read from the folder that holds the link.
    // `linkPath` must have at least one step, which isContainedPath has ensured by then.
    steps.removeLast();
    // For a link "X.app/Contents/a/l" the steps start as X.app, Contents, a. The target "../b"
    // leaves X.app, Contents, b and passes; "../../../../b" finds the list empty at the fourth
    // ".." and fails. This works on text alone and does not resolve other links on the way.
    for (const auto& step : target.split(u'/', Qt::SkipEmptyParts)) {
        if (step == u"."_s)
            continue;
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

// Looks for a client by entry names alone; whether there is exactly one, and of which version, is
// settled by inspectTree on disk.
bool hasClient(const QList<Entry>& entries, InstallPlatform platform) {
    if (platform == InstallPlatform::macOS) {
        // A bundle folder one or two levels down, as the installer looks for it.
        for (const auto& entry : entries) {
            const QStringList steps = entry.path.split(u'/');
            for (qsizetype i = 0; i < std::min<qsizetype>(2, steps.size()); ++i) {
                // A bundle need not have an entry of its own: "X.app/Contents/Info.plist" proves
                // that X.app is a folder because a step follows it. As the last step, it must be a
                // directory entry.
                const bool isFolder = i + 1 < steps.size() || entry.directory;
                if (isFolder && steps[i].endsWith(u".app"_s) && steps[i].size() > 4)
                    return true;
            }
        }
        return false;
    }
    // Collected first, because the marker may be listed before the executable.
    QSet<QString> files;
    for (const auto& entry : entries) {
        if (!entry.directory)
            files.insert(entry.path);
    }
    const QString marker = QString::fromUtf16(UpdateInstall::kInstallFolderMarker);
    const QString executable = QString::fromUtf16(UpdateInstall::kLinuxExecutable);
    for (const auto& entry : entries) {
        const QStringList steps = entry.path.split(u'/');
        // Two or three steps put the install folder one or two levels down: "x/marker" and
        // "a/x/marker" count, a marker at the archive's root does not.
        if (entry.directory || entry.symlink || steps.last() != marker || steps.size() < 2 ||
            steps.size() > 3)
            continue;
        // Keeps the trailing "/", so the executable's relative path can be appended directly.
        const QString folder = entry.path.left(entry.path.size() - marker.size());
        if (files.contains(folder + executable))
            return true;
    }
    return false;
}

} // namespace

// Walks the central directory and checks each entry against its local header, unpacking nothing
// but deflated link targets. `unpackedSize` may be null; it is written once the entries have
// passed, even when the answer is then noClient, and is left untouched by earlier refusals.
Verdict inspectZip(const QByteArray& bytes, InstallPlatform platform, qint64* unpackedSize) {
    const qsizetype size = bytes.size();
    if (size < kEndRecordSize)
        return Verdict::notAnArchive;
    qsizetype end = -1;
    // The end record is searched from the back, since a comment of up to 65535 bytes may follow
    // it. Starting at size - 22 keeps the reads below within the file.
    for (qsizetype at = size - kEndRecordSize; at >= 0 && at >= size - kEndRecordSize - kMaxCommentSize;
         --at) {
        // The signature bytes may also occur by chance, so the record counts only if its comment
        // length leads exactly to the end of the file.
        if (read32(bytes, at) == kEndOfCentralDirectory &&
            at + kEndRecordSize + read16(bytes, at + 20) == size) {
            end = at;
            break;
        }
    }
    if (end < 0)
        return Verdict::notAnArchive;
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
    qint64 unpacked = 0;
    qsizetype at = directoryOffset;
    // Widened before adding, because two 32-bit values could wrap around.
    const qsizetype directoryEnd = qsizetype(directoryOffset) + qsizetype(directorySize);
    for (quint16 i = 0; i < count; ++i) {
        // 46 bytes is the fixed part of a central entry. It must fit before its fields are read;
        // the name, extra field and comment are measured against the directory's end below.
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
        // Bit 0 of the flags marks an encrypted entry, and 0xFFFFFFFF says that the real value is
        // in a 64-bit extension.
        if ((flags & 0x1) != 0 || compressedSize == 0xFFFFFFFF || uncompressedSize == 0xFFFFFFFF ||
            localOffset == 0xFFFFFFFF)
            return Verdict::notAnArchive;
        // A sum of the sizes the archive claims, not of measured ones. At most 65534 entries of
        // under 4 GiB are far from overflowing 64 bits.
        unpacked += uncompressedSize;
        const QByteArray rawName = bytes.mid(at + 46, nameLength);
        // `at` already points to the next entry from here on; the checks below work with the
        // copied fields.
        at += 46 + nameLength + extraLength + commentLength;

        // The data must lie wholly before the central directory: an archive cut short fails here.
        const qsizetype local = localOffset;
        if (local + 30 > qsizetype(directoryOffset) || read32(bytes, local) != kLocalHeader)
            return Verdict::notAnArchive;
        // The name and extra lengths are taken from the local header, as its extra field may
        // differ in length from the one in the central directory.
        const qsizetype dataStart = local + 30 + read16(bytes, local + 26) + read16(bytes, local + 28);
        if (dataStart + qsizetype(compressedSize) > qsizetype(directoryOffset))
            return Verdict::notAnArchive;

        Entry entry;
        entry.path = QString::fromUtf8(rawName);
        // Must be read before the slashes are chopped off, as the trailing "/" is what tells a
        // folder from a file. A name of slashes alone becomes empty and is refused by
        // isContainedPath.
        entry.directory = entry.path.endsWith(u'/');
        while (entry.path.endsWith(u'/'))
            entry.path.chop(1);
        if (!isContainedPath(entry.path))
            return Verdict::escapes;
        // The upper 16 bits of the external attributes hold the Unix mode: 0xA1ED0000 gives
        // 0120755 in octal, whose type bits 0120000 mean a symbolic link.
        const bool linkMode = ((external >> 16) & kFileTypeMask) == kSymlinkType;
        // The Linux install folder needs no links, and an entry may claim any system made it: a link mode
        // is refused whoever says so. (The unpacked tree is checked again, as it is on disk.)
        if (platform == InstallPlatform::linuxPortable && linkMode)
            return Verdict::link;
        // On macOS the mode is believed only if the entry says it was made on a Unix system.
        entry.symlink = (madeBy >> 8) == kUnixHost && linkMode;
        if (entry.symlink) {
            const QByteArray data = bytes.mid(dataStart, compressedSize);
            std::optional<QByteArray> target;
            // A link's data is its target text, either stored (0) or deflated (8). Another method
            // leaves `target` unset, and the archive is refused.
            if (method == 0)
                target = data;
            else if (method == 8)
                target = inflateRaw(data, qsizetype(uncompressedSize));
            if (!target)
                return Verdict::notAnArchive;
            if (!linkStaysInside(entry.path, QString::fromUtf8(*target)))
                return Verdict::escapes;
        }
        entries.append(entry);
    }
    if (unpackedSize)
        *unpackedSize = unpacked;
    return hasClient(entries, platform) ? Verdict::ok : Verdict::noClient;
}

// The digest comes first, then the signature, and the ZIP structure is parsed only after the
// signature has matched.
Verdict verify(const QString& filePath, const QString& expectedSha256, const QString& signature,
               const QStringList& trustedKeys, InstallPlatform platform, qint64* unpackedSize) {
    const QString digest = sha256Hex(filePath);
    if (digest.isEmpty())
        return Verdict::unreadable;
    // sha256Hex gives lower-case digits, while the manifest may use either case.
    if (digest != expectedSha256.toLower())
        return Verdict::digestMismatch;
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return Verdict::unreadable;
    // Mapped rather than read: a client archive runs to a few hundred megabytes.
    const qint64 length = file.size();
    // An empty file cannot be mapped, so it is told apart here and reported as notAnArchive
    // instead of unreadable.
    uchar* mapped = length > 0 ? file.map(0, length) : nullptr;
    if (!mapped)
        return length == 0 ? Verdict::notAnArchive : Verdict::unreadable;
    // fromRawData does not copy: `bytes` is valid only while the mapping lasts. That is why the
    // cases below set `verdict` and leave the switch instead of returning past the unmap.
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(mapped), qsizetype(length));
    Verdict verdict = Verdict::ok;
    switch (UpdateSignature::verify(bytes, signature, trustedKeys)) {
    case UpdateSignature::Check::valid:
        verdict = inspectZip(bytes, platform, unpackedSize);
        break;
    case UpdateSignature::Check::missing:
        verdict = Verdict::signatureMissing;
        break;
    case UpdateSignature::Check::malformed:
        verdict = Verdict::signatureMalformed;
        break;
    case UpdateSignature::Check::notTrusted:
        verdict = Verdict::signatureInvalid;
        break;
    }
    file.unmap(mapped);
    return verdict;
}

// Gives an empty text for ok. The switch has no default, so a compiler that warns about unhandled
// enumerators will point to a Verdict added without a message.
QString reasonText(Verdict verdict) {
    switch (verdict) {
    case Verdict::ok:
        return {};
    case Verdict::unreadable:
        return u"安装包无法读取。"_s;
    case Verdict::digestMismatch:
        return u"安装包校验未通过。"_s;
    case Verdict::notAnArchive:
        return u"安装包不是完整的压缩包。"_s;
    case Verdict::escapes:
        return u"安装包中有文件指向包外。"_s;
    case Verdict::noClient:
        return u"安装包中没有客户端。"_s;
    case Verdict::signatureMissing:
        return u"安装包缺少签名。"_s;
    case Verdict::signatureMalformed:
        return u"安装包签名格式不正确。"_s;
    case Verdict::signatureInvalid:
        return u"安装包签名校验未通过。"_s;
    case Verdict::link:
        return u"安装包中有符号链接。"_s;
    case Verdict::linkEscapes:
        return u"安装包中的符号链接指向应用之外。"_s;
    case Verdict::severalClients:
        return u"安装包中有多个客户端。"_s;
    case Verdict::versionMismatch:
        return u"安装包的版本与更新信息不符。"_s;
    case Verdict::noRoom:
        return u"临时目录空间不足，无法解压安装包。"_s;
    case Verdict::unpackFailed:
        return u"安装包解压失败。"_s;
    }
    return {};
}

// The first line that starts with "version=" decides. Trimming also removes a carriage return, so
// "version=0.3.10\r\n" gives "0.3.10"; without such a line the result is empty, which
// inspectLinuxTree refuses.
QString markerVersion(const QByteArray& markerText) {
    for (const auto& line : markerText.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.startsWith("version="))
            return QString::fromUtf8(trimmed.mid(8)).trimmed();
    }
    return {};
}

namespace {

namespace fs = std::filesystem;

QString toQString(const fs::path& path) {
    return QString::fromStdString(path.string());
}

// What lies under `root`, as lstat sees it; nothing is followed.
struct TreeEntry {
    fs::path path;
    fs::file_type type;
    int depth; // 1 for what lies directly in the root
};

// Lists the tree completely or not at all: a folder that cannot be read gives nullopt, so the
// checks never work on a partial list.
std::optional<QList<TreeEntry>> walk(const fs::path& root) {
    QList<TreeEntry> entries;
    std::error_code error;
    fs::recursive_directory_iterator it(root, fs::directory_options::none, error);
    if (error)
        return std::nullopt;
    for (const fs::recursive_directory_iterator end; it != end; it.increment(error)) {
        if (error)
            return std::nullopt;
        // symlink_status describes the link itself; status would describe what it points to and
        // hide the link.
        const fs::file_status status = it->symlink_status(error);
        if (error)
            return std::nullopt;
        // depth() counts from 0 for what lies directly in the root.
        entries.append({it->path(), status.type(), it.depth() + 1});
    }
    // A failed increment turns the iterator into the end iterator, so the loop stops without
    // reaching its own check and the error is found here.
    if (error)
        return std::nullopt;
    return entries;
}

bool isWithin(const fs::path& path, const fs::path& folder) {
    const QString inner = toQString(path);
    const QString outer = toQString(folder);
    // The added "/" keeps "/t/A.app2" from counting as inside "/t/A.app". The comparison is
    // textual, so both paths must be in the same form.
    return inner == outer || inner.startsWith(outer + u'/');
}

// Searches the property list as text, in its first mebibyte. A file that cannot be opened or does
// not match gives an empty version, which inspectMacTree reports as versionMismatch.
QString bundleVersion(const fs::path& bundle) {
    QFile plist(toQString(bundle / "Contents" / "Info.plist"));
    if (!plist.open(QIODevice::ReadOnly))
        return {};
    // The string must follow its key directly. The lazy capture leaves surrounding blanks out:
    // "<string> 0.3.10 </string>" gives "0.3.10".
    static const QRegularExpression key(
        u"<key>\\s*CFBundleShortVersionString\\s*</key>\\s*<string>\\s*([^<]*?)\\s*</string>"_s);
    const auto match = key.match(QString::fromUtf8(plist.read(1024 * 1024)));
    return match.hasMatch() ? match.captured(1) : QString();
}

// The install folder may hold just regular files and folders; a link, pipe or device anywhere in
// the tree refuses it, also outside the client's folder.
TreeCheck inspectLinuxTree(const QList<TreeEntry>& entries, const QString& expectedVersion) {
    const QString marker = QString::fromUtf16(UpdateInstall::kInstallFolderMarker);
    QList<fs::path> folders;
    for (const auto& entry : entries) {
        if (entry.type == fs::file_type::symlink)
            return {Verdict::link, {}};
        if (entry.type != fs::file_type::regular && entry.type != fs::file_type::directory)
            return {Verdict::escapes, {}};
        // The same two levels that hasClient accepts, here counted as depth below the root.
        if (entry.type == fs::file_type::regular && toQString(entry.path.filename()) == marker &&
            entry.depth >= 2 && entry.depth <= 3)
            folders.append(entry.path.parent_path());
    }
    if (folders.size() > 1)
        return {Verdict::severalClients, {}};
    if (folders.isEmpty())
        return {Verdict::noClient, {}};
    const fs::path& folder = folders.first();
    std::error_code error;
    // Looked up without following links; a missing file does not have the regular type and ends as
    // noClient too.
    const auto executable = fs::symlink_status(folder / "bin" / "vornalux-studio", error);
    if (error || executable.type() != fs::file_type::regular)
        return {Verdict::noClient, {}};
    QFile markerFile(toQString(folder / marker.toStdString()));
    if (!markerFile.open(QIODevice::ReadOnly))
        return {Verdict::unreadable, {}};
    const QString version = markerVersion(markerFile.read(64 * 1024));
    // The empty case needs its own test, since compareVersions reads an empty text as 0 and would
    // match "0.0". Suffixes do not matter: "0.3.10+5" fits an expected "0.3.10".
    if (version.isEmpty() || compareVersions(version, expectedVersion) != 0)
        return {Verdict::versionMismatch, {}};
    return {Verdict::ok, toQString(folder)};
}

TreeCheck inspectMacTree(const QList<TreeEntry>& entries, const QString& expectedVersion) {
    QList<fs::path> bundles;
    for (const auto& entry : entries) {
        if (entry.type == fs::file_type::directory && entry.depth <= 2 && entry.path.extension() == ".app" &&
            entry.path.stem() != "") {
            // The walk lists a folder before its contents, so an outer bundle is already known
            // when "A.app/B.app" comes up, and the inner one is not counted as a second client.
            const bool nested = std::any_of(bundles.cbegin(), bundles.cend(),
                                            [&](const fs::path& b) { return isWithin(entry.path, b); });
            if (!nested)
                bundles.append(entry.path);
        }
    }
    if (bundles.size() > 1)
        return {Verdict::severalClients, {}};
    if (bundles.isEmpty())
        return {Verdict::noClient, {}};
    std::error_code error;
    // The links below are resolved to canonical paths, so the bundle needs the same form.
    // Otherwise a temporary folder that is itself reached through a link would make inner links
    // seem to lead outside.
    const fs::path bundle = fs::canonical(bundles.first(), error);
    if (error)
        return {Verdict::unreadable, {}};
    for (const auto& entry : entries) {
        if (entry.type != fs::file_type::symlink)
            continue;
        // Each link resolved as the system will, chains and ".." included; it must land inside the bundle.
        // An absolute target would point back into this temporary folder once the bundle has moved.
        const fs::path target = fs::read_symlink(entry.path, error);
        if (error || target.is_absolute())
            return {Verdict::linkEscapes, {}};
        // Also fails for a link whose target is missing or that runs in a circle, so those are
        // refused as well. Links beside the bundle are held to the same rule.
        const fs::path resolved = fs::canonical(entry.path, error);
        if (error || !isWithin(resolved, bundle))
            return {Verdict::linkEscapes, {}};
    }
    const QString version = bundleVersion(bundle);
    if (version.isEmpty() || compareVersions(version, expectedVersion) != 0)
        return {Verdict::versionMismatch, {}};
    // Returns the path as it was walked under the given root, not the canonical one.
    return {Verdict::ok, toQString(bundles.first())};
}

} // namespace

// Meant for the folder the archive was unpacked into. On ok the result carries the path of the
// client found; the refusals carry an empty one.
TreeCheck inspectTree(const QString& root, InstallPlatform platform, const QString& expectedVersion) {
    const auto entries = walk(fs::path(root.toStdString()));
    if (!entries)
        return {Verdict::unreadable, {}};
    return platform == InstallPlatform::macOS ? inspectMacTree(*entries, expectedVersion)
                                              : inspectLinuxTree(*entries, expectedVersion);
}

} // namespace UpdateArchive
