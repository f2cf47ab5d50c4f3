// A long list when the system gives no more threads: the marks do without the threads that cannot
// be started, finish, and come to the same result.
//
// The shortage is injected by defining pthread_create in this executable: the dynamic linker
// binds the standard library's calls to it first. As planned, it fails with EAGAIN, as the
// system does when a process may start no more threads, and otherwise passes the call on.
#include "documents.h"
#include "mode_list.h"
#include "mode_marks.h"

#include <QtTest>

#include <atomic>
#include <cerrno>
#include <dlfcn.h>
#include <pthread.h>
#include <string>

using hotkeys::ConfigDocument;
namespace ModeList = hotkeys::ModeList;

namespace {

constexpr int never = -1;
constexpr int every = -2;
// Which thread to be started from now on fails: the first is 0; `every` fails them all.
std::atomic<int> failing{never};
std::atomic<int> started{0};

void plan(int which) {
    started = 0;
    failing = which;
}

// 40,000 modes: enough for the marks' threads.
std::string many_modes() {
    std::string text = "{\n  \"modes\": [\n";
    for (int i = 0; i < 40000; ++i) {
        const std::string n = std::to_string(i);
        const std::string hotkey = i % 1000 == 7 ? "ctrl+q" : "f" + n;
        text += std::string(i > 0 ? ",\n" : "") + "    {\n      \"name\": \"mode " +
                std::to_string(i % 30000) + "\",\n      \"hotkey\": \"" + hotkey +
                "\",\n      \"prompt\": \"a prompt \\u00e9 of mode " + n + "\"\n    }";
    }
    return text + "\n  ]\n}\n";
}

// What the marks say of a few rows, and the names counted.
QStringList notes_of(const ConfigDocument& doc, const std::vector<std::size_t>& rows) {
    const hotkeys::ModeMarks marks(doc, rows);
    QStringList notes;
    for (const int row : {7, 1007, 20007, 39007, 5, 35000}) {
        notes << QString::fromStdString(marks.conflict_note(doc, rows, row))
              << QString::fromStdString(marks.fault_note(doc, rows, row));
    }
    notes << QString::number(marks.name_count(doc, rows, "mode 5"))
          << QString::number(marks.name_count(doc, rows, "mode 35000"));
    return notes;
}

} // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                              void* (*run)(void*), void* argument) {
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const auto create = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    const int which = failing;
    if (which != never && (which == every || started++ == which))
        return EAGAIN;
    return create(thread, attributes, run, argument);
}

class TestThreadShortage : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { plan(never); }

    void marks_do_without_the_threads_they_cannot_start_data() {
        QTest::addColumn<int>("failing");
        for (int which = 0; which < 8; ++which)
            QTest::newRow(qPrintable(QString("thread %1").arg(which))) << which;
        QTest::newRow("every thread") << every;
    }
    void marks_do_without_the_threads_they_cannot_start() {
        QFETCH(int, failing);
        const ConfigDocument doc = test_support::document_of(many_modes());
        const std::vector<std::size_t> rows = ModeList::rows_of(doc);
        const QStringList expected = notes_of(doc, rows);
        QCOMPARE(expected.at(0), QString("Also used by: mode 1007, mode 2007, mode 3007, "
                                         "mode 4007, mode 5007 and 34 more"));
        plan(failing);
        QCOMPARE(notes_of(doc, rows), expected);
        plan(never);
        const auto problems = ModeList::record_problems(doc);
        plan(failing);
        QCOMPARE(ModeList::record_problems(doc).size(), problems.size());
    }
};

QTEST_GUILESS_MAIN(TestThreadShortage)
#include "test_thread_shortage.moc"
