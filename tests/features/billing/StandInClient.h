#pragma once

// The shared signed-in client (tests/support/SignedInClient.h) under the name the billing, materials, jobs
// and desktop tests know it by, with the screenshot helpers they share.

#include "support/SignedInClient.h"

#include <QCoreApplication>
#include <QDir>
#include <QWidget>

namespace standin {

using RecordingNavigator = support::RecordingNavigator;
using Client = support::SignedInClient;

inline QString outputPath(const QString& area, const QString& name) {
    // Without the environment variable the pictures land in the system's temporary folder.
    const QString folder = qEnvironmentVariable("VORNALUX_TEST_OUTPUT", QDir::tempPath()) + u'/' + area;
    QDir().mkpath(folder);
    return folder + u'/' + name + QStringLiteral(".png");
}

// Layouts settle through posted events; a grab without them shows the previous arrangement.
inline void shot(QWidget& widget, const QString& area, const QString& name) {
    for (int pass = 0; pass < 4; ++pass)
        QCoreApplication::processEvents();
    widget.grab().save(outputPath(area, name));
}

} // namespace standin
