#pragma once

#include <QAbstractEventDispatcher>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <chrono>
#include <future>
#include <system_error>
#include <type_traits>
#include <utility>

namespace hotkeys {

// Runs `task` on a thread of its own; the future hands over its result or what it threw, and
// waits for the thread when it is the last one to go. Where no thread can be started, the task
// runs when the result is first asked for. Needs no application object.
template <typename Task> std::future<std::invoke_result_t<Task>> run_in_background(Task task) {
    try {
        return std::async(std::launch::async, std::move(task));
    } catch (const std::system_error&) {
        return std::async(std::launch::deferred, std::move(task));
    }
}

// Runs `task` on a thread, then `callback(result)` on `context`'s thread through its event
// loop; the callback is dropped when `context` is gone by then. `context`'s thread must run its
// event loop already and outlive the task, and `context` must not be destroyed while the task runs:
// its owner waits on the returned future first, which holds what the task threw (the callback then
// is not called). Where no thread can be started, the task runs here and now.
template <typename Task, typename Callback>
std::future<void> run_then_callback(QObject* context, Task task, Callback callback) {
    QPointer<QObject> guard(context);
    // The context's thread's event dispatcher outlives the context: the call is posted there,
    // and the guard is checked on that thread, where the context is destroyed.
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(context->thread());
    Q_ASSERT(dispatcher);
    auto run = [guard = std::move(guard), dispatcher, task = std::move(task),
                callback = std::move(callback)]() mutable {
        static_assert(!std::is_void_v<std::invoke_result_t<Task>>, "the callback takes a result");
        auto result = task();
        QMetaObject::invokeMethod(
            dispatcher,
            [guard = std::move(guard), callback = std::move(callback),
             result = std::move(result)]() mutable {
                if (guard)
                    callback(std::move(result));
            },
            Qt::QueuedConnection);
    };
    std::future<void> done = run_in_background(std::move(run));
    if (done.wait_for(std::chrono::seconds(0)) == std::future_status::deferred)
        done.get();
    return done;
}

} // namespace hotkeys
