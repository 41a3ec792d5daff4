#pragma once

#include <QCoroFwd>
#include <QSize>
#include <QString>

#include <memory>

class QTemporaryDir;

// What the service accepts as one uploaded image, checked on this side before a byte is sent: a file that is
// gone, unreadable or plainly not a picture is refused at once with a message that says which, instead of
// after a long upload (or a dropped connection) with the service's reply.
//
// Photos as sellers have them go too: a phone's HEIC/HEIF and a WebP are sent as JPEG (PNG when they are
// see-through), upright; a picture over the size limit or with more pixels than the service works with is
// scaled down and re-encoded until it fits, and the user is told so.
namespace UploadFiles {

inline constexpr qint64 kMaxBytes = 20 * 1024 * 1024;
// The service never works with more than this on a side (cut-outs are made at 2048, renders are at most
// 1920 long): more pixels only make the upload longer.
inline constexpr int kMaxSide = 2048;

// The file to send for one chosen picture.
struct Prepared {
    QString path;     // the chosen file itself, or a converted copy
    QString fileName; // the name it is sent under
    QString notice;   // what was done to it, for the user; empty when only its format changed
    // Holds the converted copy; the copy is removed when the last Prepared holding it goes.
    std::shared_ptr<QTemporaryDir> scratch;
};

// True when this build reads HEIC/HEIF photos.
bool readsHeic();

// Checks, converts and scales as above; throws an ApiException with the message for the user. Reads and
// may decode the whole file: call it off the user-interface thread (see `prepare`).
Prepared prepareNow(const QString& path);

// Runs `prepareNow` on the shared worker.
QCoro::Task<Prepared> prepare(QString path);

} // namespace UploadFiles
