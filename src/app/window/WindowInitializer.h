#pragma once

#include <QCoroFwd>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <optional>

class QWidget;

// Sets the one window up before its first frame and shows it.
namespace WindowInitializer {

inline constexpr QSize kDefaultSize{1480, 940};
inline constexpr QSize kMinimumSize{1360, 860};
inline constexpr auto kTitle = "Vornalux Studio";

// The size to open with: the saved one when it is usable, else the default. The minimum still applies.
QSize initialSize(const std::optional<QSizeF>& savedSize);

// The same within a screen's available area (an empty area: no screen known): the minimum shrinks to the
// area where the area is smaller, and the window never opens larger than the area.
QSize minimumSizeFor(const QSize& available);
QSize initialSizeFor(const std::optional<QSizeF>& savedSize, const QSize& available);

// Applies size, minimum size, centring, background colour and title, then shows and focuses the window;
// completes once it is shown.
QCoro::Task<void> ensureInitialized(QWidget* window, std::optional<QSizeF> savedSize);

} // namespace WindowInitializer
