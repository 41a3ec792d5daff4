#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace vornalux::service {

struct StoredFile {
    QString name;        // e.g. "3f9c…e1.png": 128 random bits, the capability to read the file
    QString path;        // on disk
    QString relativeUrl; // "/files/<name>"
};

// An upload as it arrives, streamed to a temporary file in the store so that no request holds a file in
// memory. Removed when it goes unless the store adopted it.
class IncomingFile {
public:
    IncomingFile() = default;
    explicit IncomingFile(QString path)
        : m_path(std::move(path)) {}
    ~IncomingFile();
    IncomingFile(IncomingFile&& other) noexcept;
    IncomingFile& operator=(IncomingFile&& other) noexcept;
    IncomingFile(const IncomingFile&) = delete;
    IncomingFile& operator=(const IncomingFile&) = delete;

    const QString& path() const { return m_path; }
    QString clientName;
    qint64 size = 0;       // bytes received
    bool tooLarge = false; // more arrived than may be kept; only `size` counts it
    bool writeFailed = false;

    // The store took the file over: it is no longer removed here.
    void release() { m_path.clear(); }

private:
    QString m_path;
};

// Uploads and renders on disk under <data dir>/files, served at "/files/<name>". Names are random, so an
// address can only be known by whoever was given it.
class FileStore {
public:
    // `publicBaseUrl` (may be empty) makes addresses absolute, for clients on another host.
    FileStore(QString root, QString publicBaseUrl);

    // `extension` without the dot ("png"); anything but a short alphanumeric text becomes "bin". Throws
    // the 507 error when the bytes cannot all be written (a full disk): nothing is left behind then.
    StoredFile store(const QByteArray& bytes, const QString& extension);
    // A new place for an arriving upload; never served, removed unless adopted.
    IncomingFile incoming() const;
    // Moves a completely received upload into the store under a fresh name.
    StoredFile adopt(IncomingFile& file, const QString& extension);
    // Writes `bytes` to `path` through a temporary file, checking every step, then renames it in place.
    static void writeWhole(const QString& path, const QByteArray& bytes);
    // The address to put in answers: relative ("/files/…") or absolute with --public-base-url.
    QString addressOf(const StoredFile& file) const;
    QString addressOf(const QString& relativeUrl) const;

    // The path of a stored file by its name, when the name is well-formed and the file exists.
    std::optional<QString> pathFor(const QString& name) const;
    // The stored file behind an address this store handed out ("/files/…" or absolute).
    std::optional<QString> pathForAddress(const QString& address) const;
    static QString contentTypeFor(const QString& name);
    const QString& root() const { return m_root; }

private:
    QString m_root;
    QString m_publicBaseUrl;
};

} // namespace vornalux::service
