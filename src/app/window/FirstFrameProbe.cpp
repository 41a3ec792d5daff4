/*
 * Ends the run after a chosen moment and reports on it, driven by environment variables. The
 * timing path is watch(), which filters the application's events until the awaited paint comes,
 * then prints the elapsed time and quits. The screenshot path needs no instance: a single timer
 * grabs the window, saves it and exits with 0 or 1.
 */
#include "app/window/FirstFrameProbe.h"

#include "features/dashboard/application/DashboardPageState.h"
#include "features/dashboard/presentation/pages/DashboardPage.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <cstdio>

bool FirstFrameProbe::requested() {
    return qEnvironmentVariableIntValue("VORNALUX_EXIT_AFTER_FIRST_FRAME") == 1;
}

bool FirstFrameProbe::dashboardRequested() {
    return qEnvironmentVariableIntValue("VORNALUX_EXIT_AFTER_DASHBOARD") == 1;
}

bool FirstFrameProbe::screenshotRequested() {
    return !qEnvironmentVariableIsEmpty("VORNALUX_SCREENSHOT");
}

void FirstFrameProbe::scheduleScreenshot(QWidget* window) {
    bool ok = false;
    int delay = qEnvironmentVariableIntValue("VORNALUX_SCREENSHOT_DELAY_MS", &ok);
    // Unset or non-numeric text leaves ok false and falls back to the default; 0 is accepted as it
    // is.
    if (!ok || delay < 0)
        delay = 1500;
    QPointer<QWidget> target(window);
    QTimer::singleShot(delay, QCoreApplication::instance(), [target] {
        const QString path = qEnvironmentVariable("VORNALUX_SCREENSHOT");
        // The window may be gone when the timer fires; the null pointer then counts as a failed
        // save.
        const bool saved = target && target->grab().save(path);
        std::fprintf(saved ? stdout : stderr, saved ? "screenshot %s\n" : "screenshot failed: %s\n",
                     qPrintable(path));
        QCoreApplication::exit(saved ? 0 : 1);
    });
}

FirstFrameProbe::FirstFrameProbe(QElapsedTimer sinceLaunch, Until until, QObject* parent)
    : QObject(parent)
    , m_sinceLaunch(sinceLaunch)
    , m_until(until) {}

bool FirstFrameProbe::isTheAwaitedFrame(QWidget* painted) const {
    if (m_until == Until::firstFrame)
        return true;
    // The painted widget may be a child deep inside the page, so the walk goes up its parents. A
    // dashboard painted before its summary is ready does not count, and the probe keeps waiting.
    for (QWidget* w = painted; w; w = w->parentWidget()) {
        if (const auto* dashboard = qobject_cast<DashboardPage*>(w))
            return dashboard->state().summary().isReady();
    }
    return false;
}

void FirstFrameProbe::watch(QWidget* window) {
    m_window = window;
    // Any widget of the window may be the first to paint, so listen application-wide.
    QCoreApplication::instance()->installEventFilter(this);
}

bool FirstFrameProbe::eventFilter(QObject* watched, QEvent* event) {
    if (!m_done && event->type() == QEvent::Paint && m_window && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == m_window &&
        isTheAwaitedFrame(static_cast<QWidget*>(watched))) {
        // Set before the timer is queued, so further paints cannot queue a second report.
        m_done = true;
        // The frame counts once it is painted: the event loop's next pass comes after this paint.
        const char* label = m_until == Until::firstFrame ? "first-frame-ms" : "dashboard-ms";
        // The timer is captured by value and read inside the callback, so the figure includes the
        // paint itself and does not depend on the probe still existing.
        QTimer::singleShot(0, QCoreApplication::instance(), [since = m_sinceLaunch, label] {
            std::printf("%s %lld\n", label, static_cast<long long>(since.elapsed()));
            std::fflush(stdout);
            QCoreApplication::exit(0);
        });
    }
    return QObject::eventFilter(watched, event);
}
