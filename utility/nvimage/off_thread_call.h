#pragma once
// Runs one blocking call on a worker thread while the calling (user-interface) thread keeps
// handling events, and returns the call's result in order, as if it had been made directly.
#include <QEventLoop>
#include <QMetaObject>
#include <optional>
#include <thread>
#include <type_traits>

template <typename Call> auto callOffUiThread(Call &&call) -> std::invoke_result_t<Call>
{
    using Result = std::invoke_result_t<Call>;
    std::optional<Result> result;
    QEventLoop loop;
    std::thread worker([&] {
        result.emplace(call());
        // Queued: runs in the loop's own thread, also when the loop has not started yet.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    // The loop also ends when the application quits; the call still has to finish first.
    worker.join();
    return std::move(*result);
}
