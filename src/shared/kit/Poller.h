#pragma once

#include <QCoroFwd>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <functional>

class QWidget;

// Keeps a page's data fresh while the page is on screen: runs `tick` every interval, never two at once (a
// tick that falls due while the previous one still runs is skipped), pauses while the page is hidden and
// dies with it. The tick decides what changed; Loadable::refresh tells watchers only of real changes.
class Poller : public QObject {
    Q_OBJECT
public:
    using Tick = std::function<QCoro::Task<void>()>;

    Poller(std::chrono::milliseconds interval, QWidget* page, Tick tick);
    ~Poller() override;

    // Polling runs only between start() and stop(), and only while the page is visible.
    void start();
    void stop();
    bool isActive() const { return m_wanted; }
    bool isTickRunning() const { return m_running; }
    std::chrono::milliseconds interval() const { return m_interval; }

    // Runs one tick now unless one is running; the interval starts again after it.
    void pollNow();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow();
    QCoro::Task<void> runTick();

    std::chrono::milliseconds m_interval;
    QPointer<QWidget> m_page;
    Tick m_tick;
    QTimer m_timer;
    bool m_wanted = false;
    bool m_running = false;
};
