#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

class QWidget;

// For start-up measurements: when the environment asks for it (VORNALUX_EXIT_AFTER_FIRST_FRAME=1), prints
// the milliseconds from process start to the first painted frame of the window and ends the run.
class FirstFrameProbe : public QObject {
    Q_OBJECT
public:
    static bool requested();

    FirstFrameProbe(QElapsedTimer sinceLaunch, QObject* parent = nullptr);
    void watch(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QElapsedTimer m_sinceLaunch;
    QPointer<QWidget> m_window;
    bool m_done = false;
};
