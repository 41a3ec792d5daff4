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

    void expect() {
        if (m_awaited)
            return;
        m_awaited = true;
        QCoreApplication::instance()->installEventFilter(this);
        m_fallback.start(FirstFrame::kLongestWaitMs);
    }

    bool awaited() const { return m_awaited; }

    void add(QObject* context, std::function<void()> work) {
        m_waiting.append({QPointer<QObject>(context), std::move(work)});
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType() && !m_releasing) {
            m_releasing = true;
            // The paint under way finishes first; what waited runs on the next pass.
            QTimer::singleShot(0, this, [this] { release(); });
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

    void release() {
        if (!m_awaited)
            return;
        m_awaited = false;
        m_releasing = false;
        m_fallback.stop();
        QCoreApplication::instance()->removeEventFilter(this);
        const auto waiting = std::exchange(m_waiting, {});
        for (const auto& entry : waiting) {
            if (entry.context)
                entry.work();
        }
    }

    bool m_awaited = false;
    bool m_releasing = false;
    QTimer m_fallback;
    QList<Waiting> m_waiting;
};

} // namespace

namespace FirstFrame {

void expect() {
    Watcher::instance().expect();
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
