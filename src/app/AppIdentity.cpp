#include "app/AppIdentity.h"

#include <QApplication>
#include <QIcon>

namespace AppIdentity {

void apply() {
    QApplication::setOrganizationName(QString::fromLatin1(kOrganisationName));
    QApplication::setApplicationName(QString::fromLatin1(kApplicationName));
    QGuiApplication::setDesktopFileName(QString::fromLatin1(kDesktopFileName));

    // The rendered sizes of the desktop icon, so no size is scaled from a distant one.
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(
            QStringLiteral(":/app-icon/%1x%1/apps/%2.png").arg(size).arg(QLatin1String(kDesktopFileName)),
            QSize(size, size));
    QApplication::setWindowIcon(icon);
}

} // namespace AppIdentity
