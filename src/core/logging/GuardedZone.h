#pragma once

#include <exception>

namespace QCoro {
template <typename T>
class Task;
}

// The error handler of the start-up zone: everything that escapes the client's asynchronous work ends here,
// is scrubbed and logged once at error level, and is shown to nobody.
namespace GuardedZone {

void handle(std::exception_ptr error);

// Starts a task nobody awaits. Without this an exception inside it would vanish silently.
void runDetached(QCoro::Task<void>&& task);

} // namespace GuardedZone
