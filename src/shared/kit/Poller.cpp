/*
 * Repeats an asynchronous tick on a timer that runs only while polling is wanted and the page is
 * visible. start(), stop() and the page's show and hide events all end in follow(), the one place
 * that weighs both conditions, while m_running keeps ticks from overlapping.
 */
#include "shared/kit/Poller.h"

#include "core/logging/GuardedZone.h"

#include <QCoroTask>
#include <QEvent>
#include <QWidget>

Poller::Poller(std::chrono::milliseconds interval, QWidget* page, Tick tick)
    : QObject(page)
    , m_interval(interval)
    , m_page(page)
    , m_tick(std::move(tick)) {
    m_timer.setInterval(m_interval);
    connect(&m_timer, &QTimer::timeout, this, &Poller::pollNow);
    if (page)
        page->installEventFilter(this);
}

Poller::~Poller() = default;

// The first tick comes one interval later; call pollNow() for one at once.
void Poller::start() {
    m_wanted = true;
    follow();
}

void Poller::stop() {
    m_wanted = false;
    follow();
}

void Poller::pollNow() {
    if (m_running || !m_tick)
        return;
    GuardedZone::runDetached(runTick());
}

QCoro::Task<void> Poller::runTick() {
    QPointer<Poller> self(this);
    m_running = true;
    try {
        auto task = m_tick();
        co_await std::move(task);
    } catch (...) {
        // Without this reset one failed tick would block all later ones.
        if (self)
            self->m_running = false;
        throw;
    }
    if (!self)
        co_return;
    m_running = false;
    // Counting the interval from the end of a slow tick keeps the service from being asked back to back.
    if (m_timer.isActive())
        m_timer.start();
}

bool Poller::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_page && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
        follow();
    return QObject::eventFilter(watched, event);
}

void Poller::follow() {
    const bool shouldRun = m_wanted && m_page && m_page->isVisible();
    // A running timer is left alone, so repeated calls do not push the next tick back.
    if (shouldRun && !m_timer.isActive())
        m_timer.start();
    else if (!shouldRun)
        m_timer.stop();
}
