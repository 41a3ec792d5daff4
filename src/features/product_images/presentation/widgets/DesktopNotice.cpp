/*
 * Delivers a notice over the D-Bus session bus when that support is compiled in and a notification
 * service is registered, and otherwise through a short-lived tray icon and its balloon.
 */
#include "features/product_images/presentation/widgets/DesktopNotice.h"

#include <QApplication>
#include <QIcon>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

#if defined(VORNALUX_HAS_QTDBUS)
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#endif

using namespace Qt::StringLiterals;

namespace {

#if defined(VORNALUX_HAS_QTDBUS)
bool viaFreedesktop(const QString& title, const QString& body) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString service = u"org.freedesktop.Notifications"_s;
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(service).value())
        return false;
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, u"/org/freedesktop/Notifications"_s, service, u"Notify"_s);
    // Argument order and types follow the Notify signature: id 0 replaces no earlier notice, and
    // timeout -1 leaves the duration to the service.
    call << QApplication::applicationDisplayName() << uint(0) << QString() << title << body << QStringList()
         << QVariantMap() << int(-1);
    // Fire and forget: a slow notification daemon must not hold up the window.
    return bus.send(call);
}
#endif

} // namespace

void DesktopNotice::show(QWidget* context, const QString& title, const QString& body) {
#if defined(VORNALUX_HAS_QTDBUS)
    if (viaFreedesktop(title, body))
        return;
#endif
    if (!QSystemTrayIcon::isSystemTrayAvailable() || !QSystemTrayIcon::supportsMessages())
        return;
    // A tray icon only for as long as the balloon is up.
    auto* tray = new QSystemTrayIcon(context && context->window() ? context->window()->windowIcon() : QIcon(),
                                     context ? context->window() : nullptr);
    tray->show();
    tray->showMessage(title, body, QSystemTrayIcon::Information, 6000);
    // The balloon asks for 6 s, so the icon goes at 8 s, after it. With the tray as context, the
    // timer does nothing if the window has already deleted its child icon.
    QTimer::singleShot(8000, tray, [tray] { tray->deleteLater(); });
}
