#pragma once

#include "platform/hotkey_check.h"
#include "settings/config_document.h"

#include <QObject>
#include <QString>

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace hotkeys {

// Which of the window's hotkeys another program on the desktop holds. A run asks a HotkeyCheck,
// off the window's thread, about each distinct normalized hotkey once: every hotkey of the
// window's modes and the form's entry, those of them without an answer yet, or only the hotkeys
// rows took since the last run and the entry's. It leaves out, while the hotkey service runs, the
// hotkeys of config.json as last read or saved, which the service holds itself. One run at a
// time: what is asked for meanwhile is coalesced into one run after it. Nothing runs before
// start(). The answers are kept by normalized hotkey, so that a run's answers hold for whatever
// rows have those hotkeys when they arrive, until a later run asks again.
class TakenHotkeys : public QObject {
    Q_OBJECT

public:
    using ServiceRunning = std::function<bool(const QString& service_path)>;

    // What a run asks about, taken on the window's thread when it starts.
    struct Source {
        // The window's document, for a run that looks at all of its hotkeys (a copy shares the
        // text and the records until the window's next edit).
        std::optional<ConfigDocument> window;
        // config.json as last read, followed or saved; null where there was none.
        std::shared_ptr<const ConfigDocument> base;
        // The hotkey service's program; empty where there is none.
        QString service_path;
    };

    // Asks the check for the platform Qt runs on and hotkeys::service_running(). `source` is
    // called on the window's thread, with whether the run needs the window's document.
    TakenHotkeys(std::function<Source(bool whole)> source, QObject* parent);
    // Waits for the run under way.
    ~TakenHotkeys() override;

    // Asks `check` and `service_running` instead. Only before start().
    void use(std::unique_ptr<HotkeyCheck> check, ServiceRunning service_running);

    // Asks every hotkey anew when `window` is activated after it was inactive: another program
    // may have started or ended meanwhile.
    void follow_activation(QObject* window);

    // The normalized hotkeys (HotkeyText::normalize()) another program holds, as last answered.
    const std::unordered_set<std::string>& taken() const { return taken_; }

public slots:
    // The window has been painted: the first run starts.
    void start();
    // Asks every hotkey anew.
    void refresh();
    // The window's rows were replaced: asks their hotkeys without an answer.
    void update();
    // A row took `hotkey`: asks it, unless it has an answer.
    void add(const std::string& hotkey);
    // config.json as last read or saved changed: while the service runs, its own hotkeys are
    // those of the new one.
    void base_changed();
    // The form's entry holds `text`: asks it, unless it has an answer.
    void set_entry(const QString& text);

signals:
    // taken() changed.
    void taken_changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Answers;
    struct Checker;
    // What a run asks: the hotkeys listed since the last run and the entry's, every hotkey of
    // the window without an answer, or every hotkey anew.
    enum class Scope { Listed, Unanswered, Everything };
    // Whether `hotkey` needs asking: not blank, not answered, not the service's own.
    bool needs_answer(const std::string& hotkey) const;
    void request(Scope scope);
    void run();
    void take(std::shared_ptr<const Answers> answers);

    std::function<Source(bool whole)> source_;
    // Used by the running task alone: the task owns it until it is done.
    std::unique_ptr<Checker> checker_;
    std::shared_ptr<const Answers> answers_;
    std::unordered_set<std::string> taken_;
    std::string entry_;
    // Hotkeys rows took since the last run started.
    std::vector<std::string> listed_;
    std::future<void> run_;
    bool started_ = false;
    bool running_ = false;
    // A run is asked for, and the widest scope asked.
    bool pending_ = false;
    Scope scope_ = Scope::Listed;
    // The run asked for starts once the window's thread is back in its event loop, so that what
    // one action asks for (an edit, a reload, its entry's text) makes one run.
    bool scheduled_ = false;
    bool deactivated_ = false;
};

} // namespace hotkeys
