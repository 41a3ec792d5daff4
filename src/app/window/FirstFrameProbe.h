#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

class QWidget;

// For start-up measurements and documentation, opt-in through the environment only:
// - VORNALUX_EXIT_AFTER_FIRST_FRAME=1 prints the milliseconds from process start to the first painted frame
//   of the window ("first-frame-ms N") and ends the run;
// - VORNALUX_EXIT_AFTER_DASHBOARD=1 instead waits for the dashboard to be painted with its data (a
//   signed-in start), prints "dashboard-ms N" and ends the run;
// - VORNALUX_SCREENSHOT=<file.png> saves the window VORNALUX_SCREENSHOT_DELAY_MS (default 1500) after it
//   started and ends the run.
class FirstFrameProbe : public QObject {
    Q_OBJECT
public:
    static bool requested();
    static bool dashboardRequested();
    static bool screenshotRequested();
    static void scheduleScreenshot(QWidget* window);

    enum class Until { firstFrame, dashboardWithData };
    FirstFrameProbe(QElapsedTimer sinceLaunch, Until until = Until::firstFrame, QObject* parent = nullptr);
    void watch(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool isTheAwaitedFrame(QWidget* painted) const;

    QElapsedTimer m_sinceLaunch;
    Until m_until;
    QPointer<QWidget> m_window;
    bool m_done = false;
};
