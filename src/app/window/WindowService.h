#pragma once

#include <QCoroFwd>
#include <QObject>
#include <QPointer>
#include <QSizeF>

#include <chrono>
#include <memory>
#include <optional>

class AppPreferences;
class QTimer;
class QWidget;

// Remembers the window size across runs. Resizes and moves are handled alike: each one restarts a short
// debounce, and when the window has been still for it the current size is written. The position is not
// kept.
class WindowService : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kPersistDelay{300};

    explicit WindowService(std::shared_ptr<AppPreferences> preferences, QObject* parent = nullptr);
    ~WindowService() override;

    // The saved size, absent unless both width and height are stored.
    QCoro::Task<std::optional<QSizeF>> getSavedSize() const;
    // Starts listening to the window's resize and move events; events before this are not persisted.
    QCoro::Task<void> initialize(QWidget* window);

    bool hasPendingPersist() const;

Q_SIGNALS:
    // Emitted after a size has been written to the preferences.
    void sizePersisted(QSizeF size);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void schedulePersist();
    void persist();

    std::shared_ptr<AppPreferences> m_preferences;
    QPointer<QWidget> m_window;
    QTimer* m_persistTimer = nullptr;
};
