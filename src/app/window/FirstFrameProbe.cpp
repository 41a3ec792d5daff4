#include "app/window/FirstFrameProbe.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <cstdio>

bool FirstFrameProbe::requested() {
    return qEnvironmentVariableIntValue("VORNALUX_EXIT_AFTER_FIRST_FRAME") == 1;
}

bool FirstFrameProbe::screenshotRequested() {
    return !qEnvironmentVariableIsEmpty("VORNALUX_SCREENSHOT");
}

void FirstFrameProbe::scheduleScreenshot(QWidget* window) {
    bool ok = false;
    int delay = qEnvironmentVariableIntValue("VORNALUX_SCREENSHOT_DELAY_MS", &ok);
    if (!ok || delay < 0)
        delay = 1500;
    QPointer<QWidget> target(window);
    QTimer::singleShot(delay, QCoreApplication::instance(), [target] {
        const QString path = qEnvironmentVariable("VORNALUX_SCREENSHOT");
        const bool saved = target && target->grab().save(path);
        std::fprintf(saved ? stdout : stderr, saved ? "screenshot %s\n" : "screenshot failed: %s\n",
                     qPrintable(path));
        QCoreApplication::exit(saved ? 0 : 1);
    });
}

FirstFrameProbe::FirstFrameProbe(QElapsedTimer sinceLaunch, QObject* parent)
    : QObject(parent)
    , m_sinceLaunch(sinceLaunch) {}

void FirstFrameProbe::watch(QWidget* window) {
    m_window = window;
    // Any widget of the window may be the first to paint, so listen application-wide.
    QCoreApplication::instance()->installEventFilter(this);
}

bool FirstFrameProbe::eventFilter(QObject* watched, QEvent* event) {
    if (!m_done && event->type() == QEvent::Paint && m_window && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == m_window) {
        m_done = true;
        // The frame counts once it is painted: the event loop's next pass comes after this paint.
        QTimer::singleShot(0, QCoreApplication::instance(), [since = m_sinceLaunch] {
            std::printf("first-frame-ms %lld\n", static_cast<long long>(since.elapsed()));
            std::fflush(stdout);
            QCoreApplication::exit(0);
        });
    }
    return QObject::eventFilter(watched, event);
}
