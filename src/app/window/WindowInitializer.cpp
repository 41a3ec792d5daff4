#include "app/window/WindowInitializer.h"

#include "shared/theme/AppTheme.h"

#include <QCoroTask>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QStyle>
#include <QWidget>

#include <cmath>

namespace WindowInitializer {

QSize initialSize(const std::optional<QSizeF>& savedSize) {
    if (!savedSize)
        return kDefaultSize;
    const double w = savedSize->width();
    const double h = savedSize->height();
    // A hand-edited or damaged preferences file must not open a zero-sized or absurd window.
    if (!std::isfinite(w) || !std::isfinite(h) || w <= 0 || h <= 0 || w > QWIDGETSIZE_MAX ||
        h > QWIDGETSIZE_MAX)
        return kDefaultSize;
    return QSize(qRound(w), qRound(h)).expandedTo(kMinimumSize);
}

namespace {
void centre(QWidget* window) {
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}
} // namespace

QCoro::Task<void> ensureInitialized(QWidget* window, std::optional<QSizeF> savedSize) {
    window->setWindowTitle(QString::fromLatin1(kTitle));
    window->setMinimumSize(kMinimumSize);
    window->resize(initialSize(savedSize));

    // Paint the page colour from the very first frame, before any style sheet or content exists.
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, AppTheme::pageBackground);
    window->setPalette(palette);
    window->setAutoFillBackground(true);

    centre(window);
    window->show();
    // The frame is known only once the window is shown; centre again so the whole frame sits centred.
    centre(window);
    window->raise();
    window->activateWindow();
    co_return;
}

} // namespace WindowInitializer
