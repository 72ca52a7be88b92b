#pragma once
// Runs one blocking call on a worker thread while the calling (user-interface) thread keeps
// handling events, and returns the call's result in order, as if it had been made directly.
#include <QEventLoop>
#include <QMetaObject>
#include <atomic>
#include <optional>
#include <thread>
#include <type_traits>

// begun() tells whether the call has taken hold of what it guards (a busy flag). Events are
// let run only once it has, or once the call is over, so nothing started from an event
// handler can slip in ahead of the call.
template <typename Call, typename Begun>
auto callOffUiThread(Call &&call, Begun &&begun) -> std::invoke_result_t<Call> {
    using Result = std::invoke_result_t<Call>;
    std::optional<Result> result;
    std::atomic<bool> finished{false};
    QEventLoop loop;
    std::thread worker([&] {
        result.emplace(call());
        finished = true;
        // Queued: runs in the loop's own thread, also when the loop has not started yet.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    while (!begun() && !finished)
        std::this_thread::yield();
    loop.exec();
    // The loop also ends when the application quits; the call still has to finish first.
    worker.join();
    return std::move(*result);
}
