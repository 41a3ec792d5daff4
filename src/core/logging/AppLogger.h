#pragma once

#include <QString>

#include <functional>
#include <mutex>

// The one process-wide logger. Writes a boxed block per message to standard error; tests may capture the
// lines instead.
class AppLogger {
public:
    enum class Level { debug, info, error };
    using Sink = std::function<void(Level, const QString&)>;

    static AppLogger& instance();

    void debug(const QString& message) { log(Level::debug, message); }
    void info(const QString& message) { log(Level::info, message); }
    void error(const QString& message) { log(Level::error, message); }
    void log(Level level, const QString& message);

    // Replaces the console output; an empty sink restores it. Returns the previous sink.
    Sink setSink(Sink sink);

    static QString levelName(Level level);

private:
    AppLogger() = default;
    std::mutex m_mutex;
    Sink m_sink;
};
