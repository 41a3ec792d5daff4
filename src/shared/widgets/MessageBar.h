#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <chrono>

class QLabel;

// The one transient message bar of a window: bottom centre, 4 seconds, the newest message replaces the
// one showing. Pages report failures, refusals and success notices through it.
class MessageBar : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kDefaultDuration{4000};

    // Shows the text in the bar of the window that holds `context`.
    static void showMessage(QWidget* context, const QString& text);
    // The bar of the window that holds `context`, when one has been shown there.
    static MessageBar* of(QWidget* context);

    QString text() const;
    bool isShowing() const { return isVisible(); }
    void setDuration(std::chrono::milliseconds duration) { m_duration = duration; }
    std::chrono::milliseconds duration() const { return m_duration; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    explicit MessageBar(QWidget* window);
    void present(const QString& text);
    void reposition();

    QLabel* m_label = nullptr;
    QTimer m_timer;
    std::chrono::milliseconds m_duration = kDefaultDuration;
};
