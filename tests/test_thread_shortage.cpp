// A large file when the system gives no more threads: the reading and the check do without the
// threads that cannot be started, finish, and come to the same result.
//
// The shortage is injected by defining pthread_create in this executable: the dynamic linker
// binds the standard library's calls to it first. As planned, it fails with EAGAIN, as the
// system does when a process may start no more threads, and otherwise passes the call on.
#include "config_file.h"
#include "documents.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <dlfcn.h>
#include <pthread.h>
#include <string>

using hotkeys::ConfigDocument;
namespace ConfigFile = hotkeys::ConfigFile;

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

// 40,000 modes: at over 2 MiB, enough for the check's threads.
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

    void a_large_file_is_read_without_the_threads_it_cannot_start_data() {
        QTest::addColumn<int>("failing");
        for (int which = 0; which < 12; ++which)
            QTest::newRow(qPrintable(QString("thread %1").arg(which))) << which;
        QTest::newRow("every thread") << every;
    }
    void a_large_file_is_read_without_the_threads_it_cannot_start() {
        QFETCH(int, failing);
        QTemporaryDir dir;
        const QString path = dir.filePath("config.json");
        const std::string text = many_modes();
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(text.data(), qint64(text.size())), qint64(text.size()));
        }
        plan(failing);
        const auto loaded = ConfigFile::load(path);
        plan(never);
        QCOMPARE(loaded.status, ConfigFile::LoadStatus::Loaded);
        QCOMPARE(loaded.document.size(), std::size_t(40000));
        QVERIFY(loaded.document.source() == text);
        QCOMPARE(loaded.document.field_text(39999, ConfigDocument::Field::Hotkey),
                 std::optional<std::string>("f39999"));
    }
};

QTEST_GUILESS_MAIN(TestThreadShortage)
#include "test_thread_shortage.moc"
