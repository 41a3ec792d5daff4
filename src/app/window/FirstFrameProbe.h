#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

class QWidget;

// For start-up measurements and documentation, opt-in through the environment only:
// - VORNALUX_EXIT_AFTER_FIRST_FRAME=1 prints the milliseconds from process start to the first painted frame
//   of the window ("first-frame-ms N") and ends the run;
// - VORNALUX_SCREENSHOT=<file.png> saves the window VORNALUX_SCREENSHOT_DELAY_MS (default 1500) after it
//   started and ends the run.
class FirstFrameProbe : public QObject {
    Q_OBJECT
public:
    static bool requested();
    static bool screenshotRequested();
    static void scheduleScreenshot(QWidget* window);

    FirstFrameProbe(QElapsedTimer sinceLaunch, QObject* parent = nullptr);
    void watch(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QElapsedTimer m_sinceLaunch;
    QPointer<QWidget> m_window;
    bool m_done = false;
};
