/*
 * Starts the application object, gives it its identity, launches bootstrap() and enters the event
 * loop, attaching the optional first-frame probe and screenshot through the onStarted callback.
 */
#include "app/AppIdentity.h"
#include "app/bootstrap.h"
#include "app/window/FirstFrameProbe.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>

int main(int argc, char* argv[]) {
    QElapsedTimer sinceLaunch;
    // Started before QApplication so that its construction is counted too.
    sinceLaunch.start();
    QApplication app(argc, argv);
    AppIdentity::apply();

    BootstrapOptions options;
    std::unique_ptr<FirstFrameProbe> probe;
    if (FirstFrameProbe::requested() || FirstFrameProbe::dashboardRequested()) {
        probe = std::make_unique<FirstFrameProbe>(sinceLaunch, FirstFrameProbe::dashboardRequested()
                                                                   ? FirstFrameProbe::Until::dashboardWithData
                                                                   : FirstFrameProbe::Until::firstFrame);
        options.onStarted = [&probe](AppRuntime& runtime) { probe->watch(runtime.window.get()); };
    }
    if (FirstFrameProbe::screenshotRequested()) {
        // Wraps the callback set above, if there is one, so the probe and the screenshot can run
        // together.
        options.onStarted = [previous = std::move(options.onStarted)](AppRuntime& runtime) {
            if (previous)
                previous(runtime);
            FirstFrameProbe::scheduleScreenshot(runtime.window.get());
        };
    }
    // Declared after app, so this reference is released before the application object is
    // destroyed.
    const auto runtime = bootstrap(std::move(options));
    return QApplication::exec();
}
