/*
 * Remembers one folder per purpose in a table that lives as long as the process, and checks it
 * again each time a dialog asks where to start.
 */
#include "shared/widgets/FileFolders.h"

#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>

namespace FileFolders {
namespace {

QHash<Purpose, QString>& lastFolders() {
    static QHash<Purpose, QString> folders;
    return folders;
}

} // namespace

QString start(Purpose purpose) {
    const QString last = lastFolders().value(purpose);
    // A folder deleted or unmounted since falls through to the defaults.
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    return QFileInfo(pictures).isDir() ? pictures
                                       : QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
}

void remember(Purpose purpose, const QString& chosen) {
    if (chosen.isEmpty())
        return;
    const QFileInfo info(chosen);
    // A file still to be saved isn't a directory, so its parent is kept.
    lastFolders().insert(purpose, info.isDir() ? info.absoluteFilePath() : info.absolutePath());
}

} // namespace FileFolders
