/*
 * Hands each message to the installed sink or, when there is none, frames it and writes it to
 * standard error, with one mutex shared by logging and sink replacement.
 */
#include "core/logging/AppLogger.h"

#include <QDateTime>
#include <QStringList>

#include <cstdio>

AppLogger& AppLogger::instance()
{
    static AppLogger logger;
    return logger;
}

QString AppLogger::levelName(Level level)
{
    switch (level) {
    case Level::debug:
        return QStringLiteral("DEBUG");
    case Level::info:
        return QStringLiteral("INFO");
    case Level::error:
        return QStringLiteral("ERROR");
    }
    return {};
}

AppLogger::Sink AppLogger::setSink(Sink sink)
{
    std::lock_guard lock(m_mutex);
    return std::exchange(m_sink, std::move(sink));
}

void AppLogger::log(Level level, const QString& message)
{
    std::unique_lock lock(m_mutex);
    if (m_sink) {
        // Copied so it can run unlocked: the mutex is not recursive, so a sink that logs or calls
        // setSink would deadlock. A sink just replaced may still get a message.
        auto sink = m_sink;
        lock.unlock();
        sink(level, message);
        return;
    }
    const QString time = QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss.zzz"));
    const QString rule(72, u'─');
    QStringList box;
    box << QStringLiteral("┌") + rule;
    box << QStringLiteral("│ ") + levelName(level) + QStringLiteral("  ") + time;
    box << QStringLiteral("├") + rule;
    // An empty message still gives one row; "a\nb" gives two.
    for (const QString& line : message.split(u'\n'))
        box << QStringLiteral("│ ") + line;
    box << QStringLiteral("└") + rule;
    const QByteArray text = box.join(u'\n').toUtf8() + '\n';
    // Still under the lock, so blocks from several threads do not interleave.
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stderr);
    std::fflush(stderr);
}
