#include "features/materials/domain/MaterialRules.h"

#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace MaterialRules {

int columnsFor(int width) {
    if (width >= 1320)
        return 5;
    if (width >= 1040)
        return 4;
    if (width >= 760)
        return 3;
    if (width >= 520)
        return 2;
    return 1;
}

int tileWidthFor(int width, int columns) {
    columns = qMax(1, columns);
    return qMax(0, (width - (columns - 1) * kTileGap) / columns);
}

QString sniffImage(const QByteArray& head) {
    if (head.startsWith("\x89PNG\r\n\x1a\n"))
        return u"png"_s;
    if (head.startsWith("\xFF\xD8\xFF"))
        return u"jpg"_s;
    if (head.size() >= 12 && head.startsWith("RIFF") && head.mid(8, 4) == "WEBP")
        return u"webp"_s;
    return {};
}

QString uploadRefusal(const QString& path) {
    const QFileInfo info(path);
    QFile file(path);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly))
        return u"无法读取所选文件，请确认文件仍然存在。"_s;
    if (info.size() > kMaxUploadBytes)
        return u"文件超过 20 MB，请压缩后再上传。"_s;
    if (sniffImage(file.read(16)).isEmpty())
        return u"仅支持 PNG、JPEG、WebP 格式的图片。"_s;
    return {};
}

} // namespace MaterialRules
