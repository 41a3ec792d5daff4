#pragma once

#include <QObject>

class QCoreApplication;

// Drop-downs, spin boxes and sliders take the mouse wheel only once the seller has given them focus: a wheel
// notch over one while scrolling the page scrolls the page instead of silently changing the value (and, on
// the workbench, the product the next paid run goes to). One filter on the application covers every such
// control, present and future; they also stop taking focus from the wheel, so scrolling past one never arms
// it.
class WheelGuard : public QObject {
    Q_OBJECT
public:
    // Installs the one guard on the application; calling it again does nothing.
    static void install(QCoreApplication& app);

    // True for the controls the guard keeps from the wheel while they have no focus.
    static bool guards(const QObject* object);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};
