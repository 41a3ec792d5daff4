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

QSize minimumSizeFor(const QSize& available) {
    if (available.isEmpty())
        return kMinimumSize;
    return kMinimumSize.boundedTo(available);
}

QSize initialSizeFor(const std::optional<QSizeF>& savedSize, const QSize& available) {
    const QSize wanted = initialSize(savedSize);
    if (available.isEmpty())
        return wanted;
    return wanted.boundedTo(available).expandedTo(minimumSizeFor(available));
}

namespace {
QSize availableArea(const QWidget* window) {
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry().size() : QSize();
}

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
    // A 1366 × 768 laptop or a 1080p screen at 150 % has less room than the usual minimum; there the window
    // keeps to the screen, so its bottom (and the workbench's generate button) is never off-screen.
    const QSize available = availableArea(window);
    window->setMinimumSize(minimumSizeFor(available));
    window->resize(initialSizeFor(savedSize, available));

    // Paint the page colour from the very first frame, before any style sheet or content exists.
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, AppTheme::pageBackground);
    window->setPalette(palette);
    window->setAutoFillBackground(true);

    centre(window);
    window->show();
    // The frame is known only once the window is shown: a title bar that would push the bottom off a small
    // screen takes its height from the window, and the whole frame is centred again.
    if (!available.isEmpty()) {
        const QSize frameExtra = window->frameGeometry().size() - window->size();
        const QSize room = available - frameExtra;
        if (room.isValid() && (window->width() > room.width() || window->height() > room.height())) {
            window->setMinimumSize(window->minimumSize().boundedTo(room));
            window->resize(window->size().boundedTo(room));
        }
    }
    centre(window);
    window->raise();
    window->activateWindow();
    co_return;
}

} // namespace WindowInitializer
