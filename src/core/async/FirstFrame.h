#pragma once

#include <QObject>

#include <functional>

// Work the first screen does not need (the silent update check, which also sets up TLS and resolves the
// update host) waits until the window has painted once, so it never stands between a start and what the
// seller sees first.
namespace FirstFrame {

// Start-up calls this with its window before it builds the window's content. From then on
// afterFirstFrame() holds its work until a widget of that window has painted, or, for a window that never
// paints (opened minimised, on a hidden desktop), until kLongestWaitMs has passed.
void expect(QObject* window);

// Runs `work` on the event loop's next pass after the first frame was painted, or at once when no frame
// is awaited. Work whose `context` is destroyed before then is dropped.
void afterFirstFrame(QObject* context, std::function<void()> work);

// Whether work handed over now would wait.
bool isAwaited();

inline constexpr int kLongestWaitMs = 3000;

} // namespace FirstFrame
