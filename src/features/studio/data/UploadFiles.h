#pragma once

#include <QCoroFwd>
#include <QString>

// What the service accepts as one uploaded image, checked on this side before a byte is sent: a file that is
// gone, unreadable, too big or plainly not a picture is refused at once with a message that says which,
// instead of after a long upload (or a dropped connection) with the service's reply.
namespace UploadFiles {

inline constexpr qint64 kMaxBytes = 20 * 1024 * 1024;

// Empty when the file may go; otherwise the message for the user. Reads the file's first bytes: call it off
// the user-interface thread (see `check`).
QString problemWith(const QString& path);

// Runs `problemWith` on a worker and throws an ApiException with its message.
QCoro::Task<void> check(QString path);

} // namespace UploadFiles
