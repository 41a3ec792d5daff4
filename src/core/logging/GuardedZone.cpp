#include "core/logging/GuardedZone.h"

#include "core/logging/AppLogger.h"
#include "core/security/PublicTextSanitizer.h"

#include <QCoroTask>
#include <QString>

#include <stdexcept>

namespace GuardedZone {

namespace {
QString describe(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

QCoro::Task<void> guard(QCoro::Task<void> task)
{
    try {
        co_await task;
    } catch (...) {
        handle(std::current_exception());
    }
}
} // namespace

void handle(std::exception_ptr error)
{
    if (!error)
        return;
    AppLogger::instance().error(PublicTextSanitizer::sanitizeObject(describe(error)));
}

void runDetached(QCoro::Task<void>&& task)
{
    // The guard coroutine starts eagerly and owns the task; its own frame is released when it finishes.
    guard(std::move(task));
}

} // namespace GuardedZone
