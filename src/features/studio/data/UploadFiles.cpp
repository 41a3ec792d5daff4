/*
 * Vets a picture on disk before it is uploaded. The tests go from cheap file metadata to opening
 * the file and reading sixteen bytes, and the first that fails supplies the message; `check` runs
 * them on a pool thread and turns that message into an exception.
 */
#include "features/studio/data/UploadFiles.h"

#include "core/network/ApiException.h"
#include "core/security/PublicTextSanitizer.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

using namespace Qt::StringLiterals;

namespace UploadFiles {

namespace {

// Recognised by the first bytes, never by the name: a renamed document stays a document.
bool looksLikeImage(const QByteArray& head) {
    // RIFF also opens WAV and AVI files, so bytes 8 to 11 must read WEBP too.
    return head.startsWith("\x89PNG\r\n\x1a\n") || head.startsWith("\xFF\xD8\xFF") ||
           (head.size() >= 12 && head.startsWith("RIFF") && head.mid(8, 4) == "WEBP") ||
           head.startsWith("GIF87a") || head.startsWith("GIF89a") || head.startsWith("BM");
}

} // namespace

QString problemWith(const QString& path) {
    const QFileInfo info(path);
    const QString name = PublicTextSanitizer::sanitize(info.fileName());
    if (!info.exists() || !info.isFile())
        return u"找不到所选图片“%1”，它可能已被移动或删除。"_s.arg(name);
    // Exactly 20,971,520 bytes still passes.
    if (info.size() > kMaxBytes)
        return u"文件超过 20 MB，请压缩后再上传。"_s;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return u"无法读取所选图片“%1”，请检查文件权限。"_s.arg(name);
    if (!looksLikeImage(file.read(16)))
        return u"“%1”不是图片文件，请选择 PNG、JPEG 或 WebP 图片。"_s.arg(name);
    return {};
}

QCoro::Task<void> check(QString path) {
    // The worker gets its own copy of path.
    QFuture<QString> future = QtConcurrent::run(&problemWith, path);
    const QString problem = co_await std::move(future);
    if (!problem.isEmpty())
        throw ApiException(problem);
}

} // namespace UploadFiles
