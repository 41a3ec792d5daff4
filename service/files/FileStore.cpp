/*
 * Keeps files on disk under random names and turns those names into paths and addresses and back.
 * New content arrives in one of two ways: `store` writes bytes it is given, while `incoming` hands
 * out a temporary path that `adopt` later renames to its final name. Both give the file its final
 * name only by a rename, once its size has been checked. Failures along the way surface as the
 * storage-full error. Lookups go through `pathFor`, which checks the form of a name before
 * touching the disk.
 */
#include "files/FileStore.h"

#include "domain/DomainError.h"
#include "domain/Secrets.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include <stdexcept>

#include <cstdio>
#include <unistd.h>

namespace vornalux::service {

namespace {

// Matches the names `freshName` builds. Temporary names do not match: ".incoming-…" starts with a
// dot, and "….png.part" has a second extension.
const QRegularExpression& namePattern() {
    static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{32}(\\.[a-z0-9]{1,5})?$"));
    return pattern;
}

} // namespace

FileStore::FileStore(QString root, QString publicBaseUrl)
    : m_root(std::move(root))
    , m_publicBaseUrl(std::move(publicBaseUrl)) {
    // `mkpath` also succeeds when the directory already exists, so a restart reuses the same
    // store.
    if (!QDir().mkpath(m_root))
        throw std::runtime_error("cannot create the file store " + m_root.toStdString());
}

// An empty path means there is nothing to remove: the object was default-constructed, moved from
// or released.
IncomingFile::~IncomingFile() {
    if (!m_path.isEmpty())
        QFile::remove(m_path);
}

IncomingFile::IncomingFile(IncomingFile&& other) noexcept
    : clientName(std::move(other.clientName))
    , size(other.size)
    , tooLarge(other.tooLarge)
    , writeFailed(other.writeFailed)
    , m_path(std::move(other.m_path)) {
    // A moved-from QString is not guaranteed to be empty. Left set, the path would let the
    // source's destructor delete the file that now belongs to this object.
    other.m_path.clear();
}

IncomingFile& IncomingFile::operator=(IncomingFile&& other) noexcept {
    // Without this check a self-assignment would delete the very file the object holds.
    if (this != &other) {
        // The file held so far is about to lose its owner, so it is removed before the path is
        // replaced.
        if (!m_path.isEmpty())
            QFile::remove(m_path);
        m_path = std::move(other.m_path);
        other.m_path.clear();
        clientName = std::move(other.clientName);
        size = other.size;
        tooLarge = other.tooLarge;
        writeFailed = other.writeFailed;
    }
    return *this;
}

namespace {

// Normalises the extension before using it: ".PNG" becomes "png", while "tar.gz" (a dot inside)
// and "jpegxl" (six characters) become "bin".
StoredFile freshName(const QString& root, const QString& extension) {
    static const QRegularExpression extensionPattern(QStringLiteral("^[a-z0-9]{1,5}$"));
    QString ext = extension.toLower();
    if (ext.startsWith(QLatin1Char('.')))
        ext.remove(0, 1);
    if (!extensionPattern.match(ext).hasMatch())
        ext = QStringLiteral("bin");
    StoredFile file;
    file.name = secrets::randomHex(16) + QLatin1Char('.') + ext;
    file.path = root + QLatin1Char('/') + file.name;
    file.relativeUrl = QStringLiteral("/files/") + file.name;
    return file;
}

} // namespace

StoredFile FileStore::store(const QByteArray& bytes, const QString& extension) {
    const StoredFile file = freshName(m_root, extension);
    writeWhole(file.path, bytes);
    return file;
}

IncomingFile FileStore::incoming() const {
    // Only the path is made here, not the file. It lies in the store's own directory, so `adopt`
    // can rename it without crossing file systems.
    return IncomingFile(m_root + QStringLiteral("/.incoming-") + secrets::randomHex(16));
}

StoredFile FileStore::adopt(IncomingFile& incoming, const QString& extension) {
    // The size on disk must equal the count of bytes received, which catches an upload that was
    // cut short.
    if (incoming.writeFailed || incoming.tooLarge || QFileInfo(incoming.path()).size() != incoming.size)
        throw errors::storageFull();
    const StoredFile file = freshName(m_root, extension);
    if (::rename(QFile::encodeName(incoming.path()).constData(), QFile::encodeName(file.path).constData()) !=
        0)
        throw errors::storageFull();
    // Reached only after the rename worked. On the throws above, `incoming` still owns its
    // temporary file and removes it when destroyed.
    incoming.release();
    return file;
}

void FileStore::writeWhole(const QString& path, const QByteArray& bytes) {
    // Written whole or not at all: a reader never sees half an image. Every step is checked, because a
    // full disk does not always fail the write itself: buffered data can fail only when flushed, synced
    // or closed, and QSaveFile ignores some of those failures and keeps a short or empty file.
    const QString partial = path + QStringLiteral(".part");
    QFile out(partial);
    // Always throws, so the code after a call to it runs only when the step succeeded.
    auto fail = [&]() -> void {
        out.close();
        QFile::remove(partial);
        throw errors::storageFull();
    };
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
        fail();
    // A write may take only part of the data, so the loop continues from `done`. Zero counts as
    // failure, since it would otherwise loop forever. Empty input skips the loop and yields an
    // empty file.
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 written = out.write(bytes.constData() + done, bytes.size() - done);
        if (written <= 0)
            fail();
        done += written;
    }
    // Synced before the rename, so the final name is not given to data still waiting in the
    // system's cache.
    if (::fsync(out.handle()) != 0)
        fail();
    out.close();
    // `close` returns nothing, so its failure has to be read from `error()`.
    if (out.error() != QFileDevice::NoError || QFileInfo(partial).size() != bytes.size())
        fail();
    if (::rename(QFile::encodeName(partial).constData(), QFile::encodeName(path).constData()) != 0)
        fail();
}

QString FileStore::addressOf(const StoredFile& file) const {
    return addressOf(file.relativeUrl);
}

// The relative part brings its own leading slash, so the base must not end with one.
QString FileStore::addressOf(const QString& relativeUrl) const {
    return m_publicBaseUrl.isEmpty() ? relativeUrl : m_publicBaseUrl + relativeUrl;
}

std::optional<QString> FileStore::pathFor(const QString& name) const {
    if (!namePattern().match(name).hasMatch())
        return std::nullopt;
    const QString path = m_root + QLatin1Char('/') + name;
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    return path;
}

// Only the path of the address counts; scheme, host and query are dropped. It arrives
// percent-decoded, so `pathFor` checks the decoded name.
std::optional<QString> FileStore::pathForAddress(const QString& address) const {
    const QString path = QUrl(address).path();
    if (!path.startsWith(QLatin1String("/files/")))
        return std::nullopt;
    // 7 is the length of "/files/".
    return pathFor(path.mid(7));
}

// Goes by the last suffix alone, without reading the content. Unlisted suffixes, "bin" among them,
// are served as plain bytes.
QString FileStore::contentTypeFor(const QString& name) {
    const QString ext = QFileInfo(name).suffix().toLower();
    if (ext == QLatin1String("png"))
        return QStringLiteral("image/png");
    if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg"))
        return QStringLiteral("image/jpeg");
    if (ext == QLatin1String("webp"))
        return QStringLiteral("image/webp");
    if (ext == QLatin1String("gif"))
        return QStringLiteral("image/gif");
    if (ext == QLatin1String("svg"))
        return QStringLiteral("image/svg+xml");
    if (ext == QLatin1String("json"))
        return QStringLiteral("application/json");
    if (ext == QLatin1String("txt"))
        return QStringLiteral("text/plain; charset=utf-8");
    return QStringLiteral("application/octet-stream");
}

} // namespace vornalux::service
