#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// Saving a downloaded file into a folder the user chose, the same way everywhere in the client: the bytes go
// to a hidden temporary file in that folder first, so the final name only ever names a whole file, and an
// existing file is never replaced; a name already taken moves the file on to "name-2.ext", "name-3.ext", ….
namespace SafeFileSave {

// The image extension a file name asks for, lower-cased: "png", "jpg", "jpeg" or "webp" after the last dot
// (a dot neither first nor last); "png" for anything else.
QString imageExtension(const QString& fileName);

// `folder`/`name` when `exists` says it is free, otherwise the first free "stem-N.ext" (N from 2), where ext
// is `imageExtension(name)`.
QString availablePath(const QString& folder, const QString& name,
                      const std::function<bool(const QString&)>& exists);

struct Result {
    QString path;  // where the file was written; empty on failure
    QString error; // a message for the user; empty on success
};

// Blocks on the file system: run it off the UI thread.
Result storeWithoutReplacing(const QString& folder, const QString& name, const QByteArray& bytes);

// Writes `path` whole or not at all: the bytes go to a temporary file beside it, which is then renamed over
// any file of that name (the user has agreed to replace it). A failed write leaves the old file as it was.
// Blocks on the file system: run it off the UI thread.
Result storeReplacing(const QString& path, const QByteArray& bytes);

} // namespace SafeFileSave
