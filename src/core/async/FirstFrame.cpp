/*
 * Holds back work handed over during start-up until the awaited window paints. A single Watcher,
 * created on first use, is armed by expect() and then sees the application's events; while it is
 * armed, afterFirstFrame() queues work in it. The first paint or the fallback timer leads to
 * release(), which disarms the watcher and runs the queue in the order of arrival. The queue and
 * flags have no lock, so calls belong on the GUI thread.
 */
#include "core/async/FirstFrame.h"

#include <QCoreApplication>
#include <QEvent>
#include <QList>
#include <QPointer>
#include <QTimer>

#include <utility>

namespace {

class Watcher : public QObject {
public:
    static Watcher& instance() {
        // Parented to nothing and never deleted: it must outlive every context that hands it work.
        static auto* watcher = new Watcher;
        return *watcher;
    }

    void expect(QObject* window) {
        // A later window (a second start in one process, as in tests) replaces the one awaited before.
        m_window = window;
        // Voids a release that a paint of the previous window has already posted: its lambda
        // captured 1, finds 2 and does nothing. Queued work stays and waits for the new window.
        ++m_generation;
        m_releasing = false;
        if (!m_awaited) {
            m_awaited = true;
            QCoreApplication::instance()->installEventFilter(this);
        }
        m_fallback.start(FirstFrame::kLongestWaitMs);
    }

    bool awaited() const { return m_awaited; }

    void add(QObject* context, std::function<void()> work) {
        m_waiting.append({QPointer<QObject>(context), std::move(work)});
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // m_releasing stops further paints from posting a second release before the first has run.
        if (event->type() == QEvent::Paint && watched->isWidgetType() && !m_releasing &&
            isInWindow(watched)) {
            m_releasing = true;
            // The paint under way finishes first; what waited runs on the next pass.
            QTimer::singleShot(0, this, [this, generation = m_generation] {
                if (generation == m_generation)
                    release();
            });
        }
        return false;
    }

private:
    struct Waiting {
        QPointer<QObject> context;
        std::function<void()> work;
    };

    Watcher() {
        m_fallback.setSingleShot(true);
        connect(&m_fallback, &QTimer::timeout, this, [this] { release(); });
    }

    // Climbs the parent chain, so a paint of any descendant counts. Once the window is destroyed
    // m_window is null and nothing matches, which leaves the release to the fallback timer.
    bool isInWindow(const QObject* widget) const {
        for (const QObject* o = widget; o; o = o->parent()) {
            if (o == m_window)
                return true;
        }
        return false;
    }

    void release() {
        if (!m_awaited)
            return;
        m_awaited = false;
        m_releasing = false;
        m_fallback.stop();
        QCoreApplication::instance()->removeEventFilter(this);
        // The queue is emptied and the watcher disarmed before any work runs, so work that calls
        // afterFirstFrame() again runs at once instead of changing the list being walked.
        const auto waiting = std::exchange(m_waiting, {});
        for (const auto& entry : waiting) {
            if (entry.context)
                entry.work();
        }
    }

    QPointer<QObject> m_window;
    quint64 m_generation = 0;
    bool m_awaited = false;
    bool m_releasing = false;
    QTimer m_fallback;
    QList<Waiting> m_waiting;
};

} // namespace

namespace FirstFrame {

void expect(QObject* window) {
    Watcher::instance().expect(window);
}

bool isAwaited() {
    return Watcher::instance().awaited();
}

void afterFirstFrame(QObject* context, std::function<void()> work) {
    auto& watcher = Watcher::instance();
    if (watcher.awaited())
        watcher.add(context, std::move(work));
    else
        work();
}

} // namespace FirstFrame
