#include "core/storage/SafeFileSave.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>
#include <QTemporaryFile>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <sys/types.h>
#endif

using namespace Qt::StringLiterals;

namespace SafeFileSave {

namespace {

// The name without its final ".ext" (compared lower-cased); the whole name when it does not end with it.
QString stemOf(const QString& name, const QString& dotExt) {
    return name.toLower().endsWith(dotExt.toLower()) ? name.left(name.size() - dotExt.size()) : name;
}

#ifdef Q_OS_UNIX
// The mode a new file of any other program gets: 0666 less the user's umask (0644 typically). Read once; the
// umask can only be read by setting it, so it is put straight back.
mode_t newFileMode() {
    static const mode_t mode = [] {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        return mode_t(0666 & ~mask);
    }();
    return mode;
}
#endif

} // namespace

QString imageExtension(const QString& fileName) {
    const qsizetype dot = fileName.lastIndexOf(u'.');
    if (dot <= 0 || dot == fileName.size() - 1)
        return u"png"_s;
    const QString ext = fileName.mid(dot + 1).toLower();
    static const QStringList kept{u"png"_s, u"jpg"_s, u"jpeg"_s, u"webp"_s};
    return kept.contains(ext) ? ext : u"png"_s;
}

QString availablePath(const QString& folder, const QString& name,
                      const std::function<bool(const QString&)>& exists) {
    const QString dotExt = u'.' + imageExtension(name);
    const QString stem = stemOf(name, dotExt);
    QString path = folder + u'/' + name;
    for (int k = 2; exists(path); ++k)
        path = folder + u'/' + stem + u'-' + QString::number(k) + dotExt;
    return path;
}

Result storeWithoutReplacing(const QString& folder, const QString& name, const QByteArray& bytes) {
    QString tempPath;
    {
        QTemporaryFile temp(folder + u"/.vornalux-download-XXXXXX.part"_s);
        temp.setAutoRemove(false);
        if (!temp.open())
            return {{}, u"无法写入所选保存文件夹：%1（%2）"_s.arg(temp.errorString(), folder)};
        tempPath = temp.fileName();
#ifdef Q_OS_UNIX
        // A temporary file is made private (0600); a download is not a secret and must open in other programs
        // and for other users as the seller's own files do.
        ::fchmod(temp.handle(), newFileMode());
#endif
        if (temp.write(bytes) != bytes.size() || !temp.flush()) {
            const QString reason = temp.errorString();
            temp.close();
            QFile::remove(tempPath);
            return {{}, u"图片写入失败：%1（%2）"_s.arg(reason, folder)};
        }
    }
    // A rename never replaces a file: one that appeared since the free name was picked only moves the file
    // on to the next free name.
    const auto exists = [](const QString& path) { return QFileInfo::exists(path); };
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString target = availablePath(folder, name, exists);
        if (QFile::rename(tempPath, target))
            return {target, {}};
        if (!QFileInfo::exists(target))
            break;
    }
    QFile::remove(tempPath);
    return {{}, u"图片写入失败：无法保存为“%1”（%2）"_s.arg(name, folder)};
}

Result storeReplacing(const QString& path, const QByteArray& bytes) {
    const QFileInfo target(path);
    const QString folder = target.absolutePath();
    QSaveFile file(target.absoluteFilePath());
    if (!file.open(QIODevice::WriteOnly))
        return {{}, u"无法写入所选保存文件夹：%1（%2）"_s.arg(file.errorString(), folder)};
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return {{}, u"图片写入失败：%1（%2）"_s.arg(reason, folder)};
    }
    if (!file.commit())
        return {{}, u"图片写入失败：无法保存为“%1”（%2）"_s.arg(target.fileName(), folder)};
    return {target.absoluteFilePath(), {}};
}

} // namespace SafeFileSave
