// Work off a thread: the task runs on a thread of its own, the callback on its context's thread
// with the task's result, and not at all once the context is gone.
#include "gui/background_task.h"

#include <QAbstractEventDispatcher>
#include <QObject>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>
#include <stdexcept>

using hotkeys::run_in_background;
using hotkeys::run_then_callback;

// Exercises run_then_callback() and run_in_background() through the futures they return and the
// events they post. Each case first calls get() on the future, which waits for the task and hands
// over its exception, and then lets the event loop run before it looks at what the callback did.
// The first case runs once per data row, with the context on the test's own thread or on a worker.
class TestBackgroundTask : public QObject {
    Q_OBJECT

private slots:
    void callback_runs_on_the_context_thread_data();
    void callback_runs_on_the_context_thread();
    void callback_is_dropped_when_the_context_is_gone();
    void what_the_task_throws_stays_in_the_future();
};

void TestBackgroundTask::callback_runs_on_the_context_thread_data() {
    QTest::addColumn<bool>("on_worker");
    QTest::newRow("the window's thread") << false;
    QTest::newRow("a thread with its own event loop") << true;
}

void TestBackgroundTask::callback_runs_on_the_context_thread() {
    QFETCH(bool, on_worker);
    QThread worker;
    auto context = std::make_unique<QObject>();
    if (on_worker) {
        worker.start();
        context->moveToThread(&worker);
        // start() returns before the new thread has set up its event dispatcher, so this polls
        // until there is one.
        QTRY_VERIFY(QAbstractEventDispatcher::instance(&worker));
    }
    // A plain pointer will do here, since it is read only after get() has waited for the task. The
    // callback may still be running on the worker while this thread polls, hence the atomics.
    QThread* task_thread = nullptr;
    std::atomic<QThread*> callback_thread = nullptr;
    std::atomic<int> result = 0;
    auto done = run_then_callback(
        context.get(),
        [&task_thread] {
            task_thread = QThread::currentThread();
            return 42;
        },
        [&](int value) {
            // Stored before the result, so that whoever reads 42 there also finds the thread set.
            callback_thread = QThread::currentThread();
            result = value;
        });
    done.get();
    // In the row without a worker, the callback needs this thread's event loop, which the polling
    // runs.
    QTRY_COMPARE(result.load(), 42);
    QCOMPARE(callback_thread.load(), on_worker ? &worker : QThread::currentThread());
    QVERIFY(task_thread != QThread::currentThread());
    QVERIFY(task_thread != &worker);
    if (on_worker) {
        // The context goes on its own thread, before that thread ends.
        QObject::connect(&worker, &QThread::finished, context.release(), &QObject::deleteLater);
        worker.quit();
        // A QThread must not be destroyed while it still runs.
        QVERIFY(worker.wait());
    }
}

void TestBackgroundTask::callback_is_dropped_when_the_context_is_gone() {
    auto context = std::make_unique<QObject>();
    auto called = std::make_shared<bool>(false);
    auto done = run_then_callback(
        context.get(), [] { return std::make_shared<int>(7); },
        [called](const std::shared_ptr<int>&) { *called = true; });
    // The task has ended and its callback waits in the event queue when the context goes.
    done.get();
    context.reset();
    // Without delivering events here, the check below would pass even for a callback still waiting
    // in the queue.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QVERIFY(!*called);
}

void TestBackgroundTask::what_the_task_throws_stays_in_the_future() {
    QObject context;
    bool called = false;
    auto done = run_then_callback(
        &context, []() -> int { throw std::runtime_error("no"); },
        [&called](int) { called = true; });
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, done.get());
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QVERIFY(!called);

    auto plain = run_in_background([]() -> int { throw std::runtime_error("no"); });
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, plain.get());
}

QTEST_GUILESS_MAIN(TestBackgroundTask)
#include "test_background_task.moc"
