// Benchmarks of the settings program over generated config.json files of 10 to 100,000 modes:
// load, save, listing, every edit from the button's press (a move: the menu's entry) to the
// rebuilt list, start-up to the shown window and peak memory, with the references they are
// judged against (Python's json module, a file copy, a bare Qt window). bench/report.py turns
// the JSON output into a table.
#include "documents.h"
#include "gui/dialogs.h"
#include "gui/mode_list_model.h"
#include "gui/mode_list_view.h"
#include "gui/settings_app.h"
#include "settings/config_document.h"

#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTreeView>
#include <QWidget>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace {

const std::vector<std::int64_t> sizes = {10, 1000, 10000, 100000};

// Answers every dialog at once: questions with yes. Anything but the expected information
// dialog is kept, so that a benchmark can fail instead of timing an error path.
class QuietDialogs : public hotkeys::Dialogs {
public:
    void show_error(const QString& title, const QString& text) override {
        unexpected = title + QStringLiteral(": ") + text;
    }
    void show_warning(const QString& title, const QString& text) override {
        unexpected = title + QStringLiteral(": ") + text;
    }
    void show_information(const QString& /*title*/, const QString& /*text*/) override {}
    bool ask_yes_no(const QString& /*title*/, const QString& /*text*/) override { return true; }
    Choice ask_choice(const QString& /*title*/, const QString& /*text*/, const QString& /*first*/,
                      const QString& /*second*/, const QString& /*cancel*/) override {
        return Choice::First;
    }

    QString unexpected;
};

// The settings window on the config.json of one size, built as the program builds it and
// shown offscreen.
struct Window {
    // On the config.json in `dir`, by default the shared one of that size.
    explicit Window(std::int64_t modes, const QString& dir = QString()) {
        QDir::setCurrent(dir.isEmpty() ? bench::config_dir(static_cast<std::size_t>(modes)) : dir);
        app = std::make_unique<hotkeys::SettingsApp>(&root, &dialogs);
        root.show();
        QCoreApplication::processEvents();
        tree = root.findChild<QTreeView*>(QStringLiteral("tree"));
        name = root.findChild<QLineEdit*>(QStringLiteral("name_var"));
        hotkey = root.findChild<QLineEdit*>(QStringLiteral("hotkey_var"));
        prompt = root.findChild<QPlainTextEdit*>(QStringLiteral("prompt_text"));
        add = root.findChild<QPushButton*>(QStringLiteral("add_button"));
        update = root.findChild<QPushButton*>(QStringLiteral("update_button"));
        remove = root.findChild<QPushButton*>(QStringLiteral("delete_button"));
        move_up = root.findChild<QAction*>(QStringLiteral("move_up_action"));
        move_down = root.findChild<QAction*>(QStringLiteral("move_down_action"));
    }

    // Whether the window came up with every mode listed and nothing unexpected said.
    bool ready(benchmark::State& state, std::int64_t modes) {
        if (!app->is_usable() || tree->model()->rowCount() != modes) {
            state.SkipWithError("the window did not list every mode");
            return false;
        }
        return ok(state);
    }
    bool ok(benchmark::State& state) {
        if (dialogs.unexpected.isEmpty())
            return true;
        state.SkipWithError(qPrintable(dialogs.unexpected));
        return false;
    }

    void select_row(int row) {
        tree->setCurrentIndex(tree->model()->index(row, 0));
        QCoreApplication::processEvents();
    }
    // Presses a button and lets the window handle what the press left pending (the list's
    // layout and repaint), as the event loop would before the next input.
    static void press(QPushButton* button) {
        button->click();
        QCoreApplication::processEvents();
    }
    // Chooses an entry of the list's context menu, as a click on it does.
    static void choose(QAction* action) {
        action->trigger();
        QCoreApplication::processEvents();
    }
    void fill_form(const QString& mode_name) {
        name->setText(mode_name);
        hotkey->setText(QStringLiteral("ctrl+shift+b"));
        prompt->setPlainText(QString::fromUtf8("A new prompt \xE2\x80\x94 with \xC3\xA9 and "
                                               "\xE6\x97\xA5\xE6\x9C\xAC. ")
                                 .repeated(6));
    }

    QuietDialogs dialogs;
    QWidget root;
    std::unique_ptr<hotkeys::SettingsApp> app;
    QTreeView* tree = nullptr;
    QLineEdit* name = nullptr;
    QLineEdit* hotkey = nullptr;
    QPlainTextEdit* prompt = nullptr;
    QPushButton* add = nullptr;
    QPushButton* update = nullptr;
    QPushButton* remove = nullptr;
    QAction* move_up = nullptr;
    QAction* move_down = nullptr;
};

std::int64_t file_size(std::int64_t modes) {
    return QFileInfo(bench::config_dir(static_cast<std::size_t>(modes)) +
                     QStringLiteral("/config.json"))
        .size();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0.0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Times the measured part of each iteration by the wall clock, leaving out the preparation
// around it, and gives the median and the fastest iteration as counters: on a shared machine
// the median of many short runs says more than their mean.
class Stopwatch {
public:
    explicit Stopwatch(benchmark::State& state) : state_(state) {}
    ~Stopwatch() {
        state_.counters["median_s"] = median(samples_);
        state_.counters["min_s"] =
            samples_.empty() ? 0.0 : *std::min_element(samples_.begin(), samples_.end());
    }
    template <typename F> void time(F&& measured) {
        const auto start = std::chrono::steady_clock::now();
        measured();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        samples_.push_back(took.count());
        state_.SetIterationTime(took.count());
    }

private:
    benchmark::State& state_;
    std::vector<double> samples_;
};

// Writes out what earlier benchmarks left for the disk, so that a benchmark that syncs a file
// (save_config does) waits for its own data only. Untimed.
void settle_disk() {
    ::sync();
}

void BM_load_config(benchmark::State& state) {
    Window window(state.range(0));
    if (!window.ready(state, state.range(0)))
        return;
    // Once untimed: from then on the document being replaced is as large as the new one.
    window.app->load_config();
    Stopwatch stopwatch(state);
    for (auto _ : state)
        stopwatch.time([&] { window.app->load_config(); });
    window.ok(state);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            file_size(state.range(0)));
    state.counters["file_bytes"] = static_cast<double>(file_size(state.range(0)));
}

void BM_save_config(benchmark::State& state) {
    Window window(state.range(0));
    if (!window.ready(state, state.range(0)))
        return;
    window.app->save_config();
    settle_disk();
    Stopwatch stopwatch(state);
    for (auto _ : state)
        stopwatch.time([&] { window.app->save_config(); });
    window.ok(state);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            file_size(state.range(0)));
}

// A save of a config.json with a second name (a hard link), which is rewritten in place: the
// old bytes go to a journal first, flushed with the folder, which the rename path does without.
void BM_save_in_place(benchmark::State& state) {
    QTemporaryDir dir;
    const QString shared = bench::config_dir(static_cast<std::size_t>(state.range(0)));
    const QString config = dir.filePath(QStringLiteral("config.json"));
    if (!QFile::copy(shared + QStringLiteral("/config.json"), config) ||
        ::link(QFile::encodeName(config).constData(),
               QFile::encodeName(dir.filePath(QStringLiteral("second.json"))).constData()) != 0) {
        state.SkipWithError("the file and its second name could not be made");
        return;
    }
    Window window(state.range(0), dir.path());
    if (!window.ready(state, state.range(0)))
        return;
    window.app->save_config();
    settle_disk();
    Stopwatch stopwatch(state);
    for (auto _ : state)
        stopwatch.time([&] { window.app->save_config(); });
    window.ok(state);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            file_size(state.range(0)));
}

void BM_populate_tree(benchmark::State& state) {
    Window window(state.range(0));
    if (!window.ready(state, state.range(0)))
        return;
    window.app->populate_tree();
    Stopwatch stopwatch(state);
    for (auto _ : state)
        stopwatch.time([&] { window.app->populate_tree(); });
    window.ok(state);
}

// Add: a new mode at the end of the list. Each addition is taken back (untimed) by deleting it.
void BM_add_mode(benchmark::State& state) {
    const auto modes = state.range(0);
    Window window(modes);
    if (!window.ready(state, modes))
        return;
    Stopwatch stopwatch(state);
    for (auto _ : state) {
        window.fill_form(QStringLiteral("Added by the benchmark"));
        stopwatch.time([&] { Window::press(window.add); });
        window.select_row(static_cast<int>(modes));
        Window::press(window.remove);
    }
    window.ok(state);
    if (window.tree->model()->rowCount() != modes)
        state.SkipWithError("the list did not come back to its size");
}

// Update: the mode in the middle of the list gets a new hotkey and prompt.
void BM_update_mode(benchmark::State& state) {
    const auto modes = state.range(0);
    Window window(modes);
    if (!window.ready(state, modes))
        return;
    const int row = static_cast<int>(modes / 2);
    bool flip = false;
    Stopwatch stopwatch(state);
    for (auto _ : state) {
        window.select_row(row);
        window.hotkey->setText(flip ? QStringLiteral("ctrl+alt+u") : QStringLiteral("ctrl+u"));
        window.prompt->setPlainText(window.prompt->toPlainText() + QStringLiteral(" More."));
        flip = !flip;
        stopwatch.time([&] { Window::press(window.update); });
    }
    window.ok(state);
    if (window.tree->model()->rowCount() != modes)
        state.SkipWithError("the list changed its size");
}

// Delete: the mode in the middle of the list, confirmed at once. Each deletion is taken back
// (untimed) by adding the mode again, at the end.
void BM_delete_mode(benchmark::State& state) {
    const auto modes = state.range(0);
    Window window(modes);
    if (!window.ready(state, modes))
        return;
    const int row = static_cast<int>(modes / 2);
    Stopwatch stopwatch(state);
    for (auto _ : state) {
        window.select_row(row);
        const QString name = window.name->text();
        stopwatch.time([&] { Window::press(window.remove); });
        window.fill_form(name);
        Window::press(window.add);
    }
    window.ok(state);
    if (window.tree->model()->rowCount() != modes)
        state.SkipWithError("the list did not come back to its size");
}

// Move: the mode in the middle of the list one row down, by the context menu's "Move Down".
// The move leaves the moved row selected, and "Move Up" (untimed) takes it back.
void BM_move_mode(benchmark::State& state) {
    const auto modes = state.range(0);
    Window window(modes);
    if (!window.ready(state, modes))
        return;
    const int row = static_cast<int>(modes / 2);
    window.select_row(row);
    const QString moved = window.tree->model()->index(row, 0).data().toString();
    Stopwatch stopwatch(state);
    for (auto _ : state) {
        stopwatch.time([&] { Window::choose(window.move_down); });
        Window::choose(window.move_up);
    }
    window.ok(state);
    // A disabled action does nothing: make sure each move happened and was taken back.
    if (window.tree->model()->rowCount() != modes ||
        window.tree->model()->index(row, 0).data().toString() != moved ||
        window.tree->currentIndex().row() != row)
        state.SkipWithError("the moved mode did not come back to its row, selected");
}

// Moves to the top, again and again: the mode in the middle of the list dropped above the first
// one, 200 times in a row, each timed; the slowest counts (max_s), as a user feels it.
void BM_move_to_top(benchmark::State& state) {
    const auto modes = state.range(0);
    Window window(modes);
    if (!window.ready(state, modes))
        return;
    auto* model = static_cast<hotkeys::ModeListModel*>(window.tree->model());
    const int middle = static_cast<int>(modes / 2);
    double slowest = 0;
    {
        Stopwatch stopwatch(state);
        for (auto _ : state) {
            const auto start = std::chrono::steady_clock::now();
            stopwatch.time([&] {
                model->move_row(middle, 0);
                QCoreApplication::processEvents();
            });
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            slowest = std::max(slowest, took.count());
        }
    }
    state.counters["max_s"] = slowest;
    window.ok(state);
}

// Writing a document whose one long value (a string of 6 MB, with escapes) sits `depth` levels
// deep in objects of one member each ({"a": {"a": ... }}) beside the same value at the top:
// writing looks at each byte of the text once, however deep the nesting. (A value of many lines
// would measure the indentation deep nesting adds to each of them, which Python writes too.)
void BM_write_nested(benchmark::State& state) {
    const auto depth = static_cast<std::size_t>(state.range(0));
    std::string text = "{\"api_key\": \"\", \"deep\": ";
    for (std::size_t level = 0; level < depth; ++level)
        text += "{\"a\": ";
    text += '"';
    while (text.size() < (std::size_t(6) << 20))
        text += "Rewrite the following text so that it reads well, caf\\u00e9 \\n ";
    text += '"';
    text += std::string(depth, '}') + ", \"modes\": []}";
    hotkeys::ConfigDocument::Fault fault;
    auto doc = hotkeys::ConfigDocument::read(std::move(text), fault);
    if (!doc) {
        state.SkipWithError(fault.message.c_str());
        return;
    }
    Stopwatch stopwatch(state);
    for (auto _ : state)
        stopwatch.time([&] { benchmark::DoNotOptimize(doc->write()); });
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(doc->source().size()));
}

// A selection change: a click on a row, from the press to the form showing its mode, taking
// turns between the first and the last row.
void BM_select_mode(benchmark::State& state) {
    const auto modes = state.range(0);
    Window window(modes);
    if (!window.ready(state, modes))
        return;
    Stopwatch stopwatch(state);
    int row = 0;
    for (auto _ : state) {
        row = row == 0 ? static_cast<int>(modes) - 1 : 0;
        stopwatch.time([&] { window.select_row(row); });
    }
    if (window.name->text() != window.tree->model()->index(row, 0).data().toString())
        state.SkipWithError("the form does not show the selected mode");
}

// Select-all (Ctrl+A in the list), from the key to the handled selection change.
void BM_select_all(benchmark::State& state) {
    const auto modes = state.range(0);
    Window window(modes);
    if (!window.ready(state, modes))
        return;
    Stopwatch stopwatch(state);
    for (auto _ : state) {
        stopwatch.time([&] {
            window.tree->selectAll();
            QCoreApplication::processEvents();
        });
        window.select_row(0);
    }
}

// The start of a drag with every row selected: what the drag carries.
void BM_drag_all(benchmark::State& state) {
    const auto modes = state.range(0);
    Window window(modes);
    if (!window.ready(state, modes))
        return;
    window.tree->selectAll();
    QCoreApplication::processEvents();
    auto* view = qobject_cast<hotkeys::ModeListView*>(window.tree);
    if (view == nullptr) {
        state.SkipWithError("the list is not the program's view");
        return;
    }
    Stopwatch stopwatch(state);
    for (auto _ : state) {
        stopwatch.time([&] {
            std::unique_ptr<QMimeData> data(view->drag_data());
            benchmark::DoNotOptimize(data.get());
        });
    }
}

// The tooltip of the last row's hotkey, which other modes share ("Also used by: ...").
void BM_hotkey_tooltip(benchmark::State& state) {
    const auto modes = state.range(0);
    Window window(modes);
    if (!window.ready(state, modes))
        return;
    const QModelIndex cell = window.tree->model()->index(static_cast<int>(modes) - 1, 1);
    QString tip;
    Stopwatch stopwatch(state);
    for (auto _ : state)
        stopwatch.time([&] { tip = cell.data(Qt::ToolTipRole).toString(); });
    if (modes >= 1000 && !tip.startsWith(QStringLiteral("Also used by:")))
        state.SkipWithError("the last row's hotkey is not marked as shared");
}

// The floor for load and save: the file read whole and written whole to another file.
void copy_whole(const std::string& source, const std::string& target, benchmark::State& state) {
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (in < 0 || ::fstat(in, &info) != 0) {
        state.SkipWithError("cannot open config.json");
        return;
    }
    std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(in, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    ::close(in);
    const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    std::size_t written = 0;
    while (out >= 0 && written < done) {
        const ssize_t n = ::write(out, bytes.data() + written, done - written);
        if (n <= 0)
            break;
        written += static_cast<std::size_t>(n);
    }
    if (out < 0 || ::close(out) != 0 || written != bytes.size())
        state.SkipWithError("cannot copy config.json");
}

// The floor for load and save: the file read whole and written whole to another file.
void BM_copy_floor(benchmark::State& state) {
    const std::string dir =
        bench::config_dir(static_cast<std::size_t>(state.range(0))).toStdString();
    const std::string source = dir + "/config.json";
    const std::string target = dir + "/copy.json";
    copy_whole(source, target, state);
    settle_disk();
    {
        Stopwatch stopwatch(state);
        for (auto _ : state)
            stopwatch.time([&] { copy_whole(source, target, state); });
    }
    ::unlink(target.c_str());
}

// The floor for a save that must never leave a damaged file: the file read whole and written
// whole through QSaveFile (a temporary file beside the target, synced to disk, then renamed over
// it), as save_config writes.
void BM_safe_copy_floor(benchmark::State& state) {
    const QString dir = bench::config_dir(static_cast<std::size_t>(state.range(0)));
    const QString source = dir + QStringLiteral("/config.json");
    const QString target = dir + QStringLiteral("/safe-copy.json");
    const auto copy = [&] {
        QFile in(source);
        if (!in.open(QIODevice::ReadOnly)) {
            state.SkipWithError("cannot open config.json");
            return;
        }
        const QByteArray bytes = in.readAll();
        in.close();
        QSaveFile out(target);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
            state.SkipWithError("cannot copy config.json");
    };
    copy();
    settle_disk();
    {
        Stopwatch stopwatch(state);
        for (auto _ : state)
            stopwatch.time(copy);
    }
    QFile::remove(target);
}

// A finished child process: when it was started, what it printed and how it ended. Its
// standard error goes to `stderr.txt` in its directory, for a benchmark's error message.
struct Child {
    std::int64_t started_ns = 0;
    std::string output;
    int status = -1;
    bool exited_ok() const { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }
};

std::int64_t monotonic_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

Child run_child(const std::vector<std::string>& args, const std::string& dir) {
    Child child;
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0)
        return child;
    const std::string errors = dir + "/stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv;
    for (const auto& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    child.started_ns = monotonic_ns();
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    if (spawned == 0) {
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
            if (n > 0)
                child.output.append(buffer, static_cast<std::size_t>(n));
        while (::waitpid(pid, &child.status, 0) < 0 && errno == EINTR) {
        }
    }
    ::close(pipe_fds[0]);
    return child;
}

// Why a child failed, from what it wrote on standard error.
std::string failure_of(const std::string& what, const std::string& dir) {
    QFile file(QString::fromStdString(dir + "/stderr.txt"));
    const QByteArray text = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    return what + " failed: " + text.right(2000).toStdString();
}

// Start-up of one program: seconds from its start to its shown window, and its peak resident
// memory up to then; a negative time when it did not get there.
struct StartUp {
    double seconds = -1.0;
    double peak_rss_bytes = 0.0;
};

// The platform the start-up subjects run on: the one asked for, else X11 where a display is
// there, as users start the program (bench.sh gives one by Xvfb), else offscreen like the
// benchmarks in this process. Read once, before this process sets its own.
const QByteArray& start_up_platform() {
    static const QByteArray platform =
        !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ? qgetenv("QT_QPA_PLATFORM")
        : qEnvironmentVariableIsEmpty("DISPLAY")        ? QByteArray("offscreen")
                                                        : QByteArray("xcb");
    return platform;
}

StartUp start_up(const std::string& program, const std::string& dir) {
    StartUp result;
    // This process has read its own platform already; the child takes the variable as it is now.
    qputenv("QT_QPA_PLATFORM", start_up_platform());
    const Child child = run_child({program}, dir);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    long long shown_ns = 0;
    long peak_kib = 0;
    if (child.exited_ok() &&
        std::sscanf(child.output.c_str(), "%lld %ld", &shown_ns, &peak_kib) == 2) {
        result.seconds = static_cast<double>(shown_ns - child.started_ns) / 1e9;
        result.peak_rss_bytes = static_cast<double>(peak_kib) * 1024.0;
    }
    return result;
}

// Start-up to the shown window of the settings program, and of its two floors (the bare window
// and the window's widgets alone) in turns with it, so that all see the same machine. The time
// is the program's; the counters carry the medians and fastest runs of each and the peak
// resident memory of each.
void BM_start_up(benchmark::State& state) {
    const std::string dir =
        bench::config_dir(static_cast<std::size_t>(state.range(0))).toStdString();
    struct Subject {
        const char* program;
        const char* what;
        const char* prefix; // of its counters
        std::vector<double> times;
        double peak = 0;
    };
    Subject subjects[] = {{STARTUP_BARE, "the bare window", "bare_", {}, 0},
                          {STARTUP_WIDGETS, "the window's widgets", "widgets_", {}, 0},
                          {STARTUP_SETTINGS, "the settings window", "", {}, 0}};
    // Once unmeasured, so that fonts and libraries are in the page cache for all.
    for (const Subject& subject : subjects) {
        if (start_up(subject.program, dir).seconds < 0) {
            state.SkipWithError(failure_of(subject.what, dir).c_str());
            return;
        }
    }
    for (auto _ : state) {
        for (Subject& subject : subjects) {
            const StartUp run = start_up(subject.program, dir);
            if (run.seconds < 0) {
                state.SkipWithError(failure_of(subject.what, dir).c_str());
                return;
            }
            subject.times.push_back(run.seconds);
            subject.peak = std::max(subject.peak, run.peak_rss_bytes);
            if (subject.prefix[0] == '\0')
                state.SetIterationTime(run.seconds);
        }
    }
    for (const Subject& subject : subjects) {
        const std::string prefix = subject.prefix;
        state.counters[prefix + "median_s"] = median(subject.times);
        if (!subject.times.empty())
            state.counters[prefix + "min_s"] =
                *std::min_element(subject.times.begin(), subject.times.end());
        state.counters[prefix + "peak_rss_bytes"] = subject.peak;
    }
    state.counters["file_bytes"] = static_cast<double>(file_size(state.range(0)));
}

// Python's json module loading the same file and writing it with indent=2. One run of the
// script repeats both for a while and reports medians; the time is that of load plus save.
void BM_python_reference(benchmark::State& state) {
    const std::string dir =
        bench::config_dir(static_cast<std::size_t>(state.range(0))).toStdString();
    settle_disk();
    for (auto _ : state) {
        const Child child = run_child(
            {PYTHON, PYTHON_REFERENCE, dir + "/config.json", dir + "/python.json", "0.5"}, dir);
        ::unlink((dir + "/python.json").c_str());
        const QJsonObject result =
            QJsonDocument::fromJson(QByteArray::fromStdString(child.output)).object();
        if (!child.exited_ok() || !result.contains(QStringLiteral("load"))) {
            state.SkipWithError(failure_of("the Python reference", dir).c_str());
            break;
        }
        const double load = result.value(QStringLiteral("load")).toDouble();
        const double save = result.value(QStringLiteral("save")).toDouble();
        state.SetIterationTime(load + save);
        state.counters["median_s"] = load + save;
        state.counters["min_s"] = result.value(QStringLiteral("best")).toDouble();
        state.counters["load_s"] = load;
        state.counters["save_s"] = save;
        state.counters["same_bytes"] = result.value(QStringLiteral("same_bytes")).toBool();
        state.counters["repetitions"] = result.value(QStringLiteral("repetitions")).toDouble();
    }
}

// Another program changes one mode in the middle of config.json, saving as editors do (a new
// file renamed over the old one): the time from the rename to the list showing the change,
// with the watch's settling, the reading and the merge on their thread, and the list's update.
// Meanwhile the window's own thread is polled as an event loop runs it; the longest stretch it
// was busy (longest_block_s) is what an interaction could have waited for at worst.
void BM_follow_change(benchmark::State& state) {
    const auto modes = state.range(0);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("config.json"));
    if (!dir.isValid() || !QFile::copy(bench::config_dir(static_cast<std::size_t>(modes)) +
                                           QStringLiteral("/config.json"),
                                       path)) {
        state.SkipWithError("cannot copy config.json");
        return;
    }
    Window window(modes, dir.path());
    if (!window.ready(state, modes))
        return;
    QFile original(path);
    if (!original.open(QIODevice::ReadOnly)) {
        state.SkipWithError("cannot read config.json");
        return;
    }
    const QByteArray text = original.readAll();
    original.close();
    const int row = static_cast<int>(modes / 2);
    const qsizetype name_at = text.indexOf("\"name\": \"Mode " + QByteArray::number(row + 1) + " ");
    const QByteArray hotkey_key = "\"hotkey\": \"";
    const qsizetype hotkey_at = text.indexOf(hotkey_key, name_at);
    if (name_at < 0 || hotkey_at < 0) {
        state.SkipWithError("the mode to change is not in config.json");
        return;
    }
    QByteArray changed = text;
    changed.insert(hotkey_at + hotkey_key.size(), "x");
    const QModelIndex cell = window.tree->model()->index(row, 1);
    double longest_block = 0;
    bool flip = false;
    Stopwatch stopwatch(state);
    for (auto _ : state) {
        flip = !flip;
        const QString before = cell.data().toString();
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(flip ? changed : text) < 0 ||
            !file.commit()) {
            state.SkipWithError("cannot write config.json");
            break;
        }
        bool shown = false;
        stopwatch.time([&] {
            const auto start = std::chrono::steady_clock::now();
            while (std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
                const auto slice = std::chrono::steady_clock::now();
                QCoreApplication::processEvents();
                const std::chrono::duration<double> busy = std::chrono::steady_clock::now() - slice;
                longest_block = std::max(longest_block, busy.count());
                if (cell.data().toString() != before) {
                    shown = true;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        if (!shown) {
            state.SkipWithError("the list did not show the change within 10 s");
            break;
        }
    }
    state.counters["longest_block_s"] = longest_block;
    window.ok(state);
}

// Every benchmark for one size before any of the next: the small sizes are measured before
// the largest have left the heap strewn with freed blocks.
void register_benchmarks() {
    using Function = void (*)(benchmark::State&);
    const std::pair<const char*, Function> in_process[] = {
        {"BM_load_config", BM_load_config},       {"BM_save_config", BM_save_config},
        {"BM_copy_floor", BM_copy_floor},         {"BM_safe_copy_floor", BM_safe_copy_floor},
        {"BM_populate_tree", BM_populate_tree},   {"BM_add_mode", BM_add_mode},
        {"BM_update_mode", BM_update_mode},       {"BM_delete_mode", BM_delete_mode},
        {"BM_move_mode", BM_move_mode},           {"BM_select_mode", BM_select_mode},
        {"BM_select_all", BM_select_all},         {"BM_drag_all", BM_drag_all},
        {"BM_hotkey_tooltip", BM_hotkey_tooltip}, {"BM_follow_change", BM_follow_change},
    };
    for (const std::int64_t depth : {1, 990}) {
        benchmark::RegisterBenchmark("BM_write_nested", BM_write_nested)
            ->Arg(depth)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    for (const auto size : sizes) {
        for (const auto& [name, function] : in_process) {
            auto* benchmark = benchmark::RegisterBenchmark(name, function)
                                  ->Arg(size)
                                  ->UseManualTime()
                                  ->Unit(benchmark::kMillisecond);
            // Runs at the largest size take up to a few hundred milliseconds: give them time for
            // several, so that their median does not rest on one or two.
            if (size == sizes.back())
                benchmark->MinTime(3.0);
        }
        auto* in_place = benchmark::RegisterBenchmark("BM_save_in_place", BM_save_in_place)
                             ->Arg(size)
                             ->UseManualTime()
                             ->Unit(benchmark::kMillisecond);
        if (size == sizes.back())
            in_place->MinTime(3.0);
        benchmark::RegisterBenchmark("BM_python_reference", BM_python_reference)
            ->Arg(size)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_move_to_top", BM_move_to_top)
            ->Arg(size)
            ->UseManualTime()
            ->Iterations(200)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_start_up", BM_start_up)
            ->Arg(size)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
}

// A time in milliseconds with three significant digits or so, as the library writes its times.
std::string milliseconds(double ms) {
    const int decimals = ms < 0.01 ? 4 : ms < 1 ? 3 : ms < 10 ? 2 : ms < 100 ? 1 : 0;
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, ms);
    return text;
}

std::string right_aligned(const std::string& text, std::size_t width) {
    return std::string(width > text.size() ? width - text.size() : 0, ' ') + text;
}

// Counters that hold seconds are named *_s; they are shown in milliseconds as *_ms.
bool is_seconds(const std::string& counter) {
    return counter.size() > 2 && counter.compare(counter.size() - 2, 2, "_s") == 0;
}

std::string counter_heading(const std::string& counter) {
    if (is_seconds(counter))
        return counter.substr(0, counter.size() - 1) + "ms";
    return counter == "bytes_per_second" ? "MiB_per_s" : counter;
}

std::string counter_value(const std::string& counter, double value) {
    if (is_seconds(counter))
        return milliseconds(value * 1e3);
    char text[64];
    if (counter == "bytes_per_second")
        std::snprintf(text, sizeof text, "%.1f", value / (1 << 20));
    else if (value == static_cast<double>(static_cast<std::int64_t>(value)))
        std::snprintf(text, sizeof text, "%.0f", value);
    else
        std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// The console output, noting whether any benchmark failed. It is often captured to a file, so it
// is plain text, and every time in it is in milliseconds, as in bench/report.py's tables: the
// library's own rows would write the counters that hold seconds with SI prefixes ("27.8u"). The
// JSON output (--benchmark_out) keeps the counters as they are.
class Reporter : public benchmark::ConsoleReporter {
public:
    Reporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& reports) override {
        for (const auto& run : reports)
            failed = failed || run.error_occurred;
        ConsoleReporter::ReportRuns(reports);
    }
    bool failed = false;

protected:
    void PrintHeader(const Run& run) override {
        std::string heading = benchmark_column("Benchmark") + right_aligned("Time", 14) +
                              right_aligned("CPU", 14) + right_aligned("Iterations", 12);
        for (const auto& counter : run.counters)
            heading += right_aligned(counter_heading(counter.first), counter_width(counter.first));
        const std::string rule(heading.size(), '-');
        GetOutputStream() << rule << '\n' << heading << '\n' << rule << '\n';
    }

    void PrintRunData(const Run& run) override {
        // Failures, and the percentages of aggregates over repetitions, as the library writes them.
        if (run.error_occurred || run.report_big_o || run.report_rms ||
            (run.run_type == Run::RT_Aggregate && run.aggregate_unit == benchmark::kPercentage)) {
            ConsoleReporter::PrintRunData(run);
            return;
        }
        const double to_ms = 1e3 / benchmark::GetTimeUnitMultiplier(run.time_unit);
        std::string row =
            benchmark_column(run.benchmark_name()) +
            right_aligned(milliseconds(run.GetAdjustedRealTime() * to_ms) + " ms", 14) +
            right_aligned(milliseconds(run.GetAdjustedCPUTime() * to_ms) + " ms", 14) +
            right_aligned(std::to_string(run.iterations), 12);
        for (const auto& [name, counter] : run.counters)
            row += right_aligned(counter_value(name, counter.value), counter_width(name));
        if (!run.report_label.empty())
            row += " " + run.report_label;
        GetOutputStream() << row << '\n';
    }

private:
    std::string benchmark_column(const std::string& name) const {
        return name +
               std::string(name_field_width_ > name.size() ? name_field_width_ - name.size() : 0,
                           ' ');
    }
    static std::size_t counter_width(const std::string& counter) {
        return std::max<std::size_t>(10, counter_heading(counter).size()) + 1;
    }
};

QtMessageHandler default_message_handler = nullptr;

void quiet_message_handler(QtMsgType type, const QMessageLogContext& context,
                           const QString& message) {
    // The offscreen platform says so for every window it shows; it tells nothing here.
    if (message.contains(QLatin1String("propagateSizeHints")))
        return;
    default_message_handler(type, context, message);
}

} // namespace

int main(int argc, char** argv) {
#ifdef __GLIBC__
    // By default glibc serves large blocks from fresh mappings, which it raises its threshold for
    // as such blocks are freed, but only up to 32 MiB, and gives freed memory back to the system.
    // Repeated runs of one size would then reuse their buffers up to a few MiB and fault in new
    // pages beyond, which made the large sizes look slower per mode than they are, and noisily.
    // Served from the heap and kept, memory is reused alike at every size: every run measures
    // the work itself. (A fresh program's first load pays for new pages; start-up shows that.)
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
#endif
    // The window runs offscreen, and so do child processes, except the start-up subjects.
    start_up_platform();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    default_message_handler = qInstallMessageHandler(quiet_message_handler);
    QApplication app(argc, argv);
    register_benchmarks();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    Reporter reporter;
    const std::size_t ran = benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // A failed benchmark, or none at all, fails the run (the smoke test relies on it).
    return ran == 0 || reporter.failed ? 1 : 0;
}
