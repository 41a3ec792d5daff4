#pragma once

#include <QString>

class QWidget;

// Tells the user something through the desktop's own notifications (the freedesktop notification service
// where there is one, else the system tray's balloon); says nothing where the desktop offers neither.
namespace DesktopNotice {
void show(QWidget* context, const QString& title, const QString& body);
}
