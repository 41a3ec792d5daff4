#include "app/AppIdentity.h"

#include <QApplication>
#include <QIcon>
#include <QImageReader>
#include <QPixmap>

namespace AppIdentity {

void apply() {
    QApplication::setOrganizationName(QString::fromLatin1(kOrganisationName));
    QApplication::setApplicationName(QString::fromLatin1(kApplicationName));
    QGuiApplication::setDesktopFileName(QString::fromLatin1(kDesktopFileName));

    // The rendered sizes of the desktop icon, so no size is scaled from a distant one. They are PNGs: with
    // the format named and no guessing, the reader goes straight to Qt's own PNG decoder instead of loading
    // every image format plugin to ask each whether it reads them.
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        QImageReader reader(
            QStringLiteral(":/app-icon/%1x%1/apps/%2.png").arg(size).arg(QLatin1String(kDesktopFileName)),
            "png");
        reader.setAutoDetectImageFormat(false);
        icon.addPixmap(QPixmap::fromImage(reader.read()));
    }
    QApplication::setWindowIcon(icon);
}

} // namespace AppIdentity
