#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>

#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

// Work too heavy for the UI thread (reading large answers) runs on one worker thread shared by the whole
// app, one piece after another: answers started in some order are also read in that order. The awaiting
// coroutine resumes on its own thread with the result, or with the exception the work threw.
namespace OffThread {

// Starts `work` on the worker; the future finishes when it has run. `work` must not throw.
QFuture<void> start(std::function<void()> work);

template <class Work>
auto run(Work work) -> QCoro::Task<std::invoke_result_t<Work&>> {
    using Result = std::invoke_result_t<Work&>;
    // Kept in this frame: it outlives the wait even when the caller lets go of the task.
    std::optional<Result> result;
    std::exception_ptr error;
    QFuture<void> done = start([&work, &result, &error] {
        try {
            result.emplace(work());
        } catch (...) {
            error = std::current_exception();
        }
    });
    co_await done;
    if (error)
        std::rethrow_exception(error);
    co_return std::move(*result);
}

} // namespace OffThread
