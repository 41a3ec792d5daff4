#include "app/window/WindowService.h"

#include "core/logging/GuardedZone.h"
#include "core/storage/AppPreferences.h"

#include <QCoroTask>
#include <QEvent>
#include <QTimer>
#include <QWidget>

WindowService::WindowService(std::shared_ptr<AppPreferences> preferences, QObject* parent)
    : QObject(parent)
    , m_preferences(std::move(preferences))
    , m_persistTimer(new QTimer(this)) {
    m_persistTimer->setSingleShot(true);
    m_persistTimer->setInterval(kPersistDelay);
    connect(m_persistTimer, &QTimer::timeout, this, &WindowService::persist);
}

WindowService::~WindowService() = default;

QCoro::Task<std::optional<QSizeF>> WindowService::getSavedSize() const {
    co_return m_preferences->getWindowSize();
}

QCoro::Task<void> WindowService::initialize(QWidget* window) {
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (m_window)
        m_window->installEventFilter(this);
    co_return;
}

bool WindowService::hasPendingPersist() const {
    return m_persistTimer->isActive();
}

bool WindowService::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        schedulePersist();
    return QObject::eventFilter(watched, event);
}

void WindowService::schedulePersist() {
    // start() on a running single-shot timer cancels the pending shot: a drag writes once, at its end.
    m_persistTimer->start();
}

void WindowService::persist() {
    if (!m_window)
        return;
    const QSizeF size = m_window->size();
    try {
        m_preferences->setWindowSize(size.width(), size.height());
    } catch (...) {
        // A timer slot must not throw into the event loop; the zone logs it like any uncaught error.
        GuardedZone::handle(std::current_exception());
        return;
    }
    Q_EMIT sizePersisted(size);
}
