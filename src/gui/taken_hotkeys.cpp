#include "gui/taken_hotkeys.h"

#include "gui/background_task.h"
#include "json/utf8_text.h"
#include "settings/hotkey_text.h"

#include <QEvent>
#include <QGuiApplication>

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

namespace hotkeys {

struct TakenHotkeys::Answers {
    // By normalized hotkey, the answer of the run that last asked it.
    std::unordered_map<std::string, HotkeyCheck::Answer> by_hotkey;
    // Those of by_hotkey that another program holds.
    std::unordered_set<std::string> taken;
    // Whether the hotkey service ran when the run looked, and then the hotkeys it holds: those
    // of config.json as last read or saved (the document of `base_stamp`), which no run asks
    // about while it runs.
    bool service_ran = false;
    std::shared_ptr<const std::unordered_set<std::string>> service_holds =
        std::make_shared<const std::unordered_set<std::string>>();
    std::uint64_t base_stamp = 0;
};

struct TakenHotkeys::Checker {
    QString platform;
    // Made by the first run, where none was given: making it may cost a connection to the
    // desktop, which the window's thread does not wait for.
    std::unique_ptr<HotkeyCheck> check;
    ServiceRunning service_running;
};

namespace {

using Field = ConfigDocument::Field;

// The hotkeys of a document's records, normalized.
std::unordered_set<std::string> hotkeys_of(const ConfigDocument& doc) {
    std::unordered_set<std::string> keys;
    std::string scratch;
    for (std::size_t index = 0; index < doc.size(); ++index) {
        if (const auto hotkey = doc.field_text_view(index, Field::Hotkey, scratch)) {
            if (std::string key = HotkeyText::normalize(*hotkey); !key.empty())
                keys.insert(std::move(key));
        }
    }
    return keys;
}

// The distinct hotkeys a run looks at, in the order added, each by its normalized form and as
// first written. Empty and blank hotkeys are none.
struct Wanted {
    std::vector<std::string> keys;
    std::vector<std::string> texts;
    std::unordered_set<std::string> seen;

    void add(std::string_view text) {
        std::string key = HotkeyText::normalize(text);
        if (key.empty() || !seen.insert(key).second)
            return;
        keys.push_back(std::move(key));
        texts.emplace_back(text);
    }
};

} // namespace

TakenHotkeys::TakenHotkeys(std::function<Source(bool whole)> source, QObject* parent)
    : QObject(parent), source_(std::move(source)), checker_(std::make_unique<Checker>()),
      answers_(std::make_shared<Answers>()) {
    checker_->platform = QGuiApplication::platformName();
    checker_->service_running = hotkeys::service_running;
}

TakenHotkeys::~TakenHotkeys() {
    // The task uses the checker, and posts its answers back to this object.
    if (run_.valid())
        run_.wait();
}

void TakenHotkeys::use(std::unique_ptr<HotkeyCheck> check, ServiceRunning service_running) {
    Q_ASSERT(!started_);
    checker_->check = std::move(check);
    checker_->service_running = std::move(service_running);
}

void TakenHotkeys::follow_activation(QObject* window) {
    window->installEventFilter(this);
}

bool TakenHotkeys::eventFilter(QObject* watched, QEvent* event) {
    // The activation that comes with the window's showing is no return to it: the first run,
    // after the first paint, covers it.
    if (event->type() == QEvent::WindowDeactivate)
        deactivated_ = true;
    else if (event->type() == QEvent::WindowActivate && std::exchange(deactivated_, false))
        refresh();
    return QObject::eventFilter(watched, event);
}

void TakenHotkeys::start() {
    if (std::exchange(started_, true))
        return;
    request(Scope::Everything);
}

void TakenHotkeys::refresh() {
    request(Scope::Everything);
}

void TakenHotkeys::update() {
    request(Scope::Unanswered);
}

bool TakenHotkeys::needs_answer(const std::string& hotkey) const {
    const std::string key = HotkeyText::normalize(hotkey);
    return !key.empty() && answers_->by_hotkey.count(key) == 0 &&
           answers_->service_holds->count(key) == 0;
}

void TakenHotkeys::add(const std::string& hotkey) {
    if (!started_ || !needs_answer(hotkey))
        return;
    listed_.push_back(hotkey);
    request(Scope::Listed);
}

void TakenHotkeys::base_changed() {
    request(Scope::Listed);
}

void TakenHotkeys::set_entry(const QString& text) {
    entry_ = from_qstring(text);
    if (needs_answer(entry_))
        request(Scope::Listed);
}

void TakenHotkeys::request(Scope scope) {
    if (!started_)
        return;
    pending_ = true;
    scope_ = std::max(scope_, scope);
    if (running_ || scheduled_)
        return;
    scheduled_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            scheduled_ = false;
            if (!running_ && pending_)
                run();
        },
        Qt::QueuedConnection);
}

void TakenHotkeys::run() {
    running_ = true;
    pending_ = false;
    const Scope scope = std::exchange(scope_, Scope::Listed);
    Source source = source_(scope != Scope::Listed);
    auto work = [checker = checker_.get(), scope, source = std::move(source),
                 listed = std::exchange(listed_, {}), entry = entry_,
                 previous = answers_]() mutable {
        // What the task was given goes when it is done, rather than with the future: a copy of
        // the document held on would cost the window's next edit a copy of its records.
        const std::optional<ConfigDocument> window = std::move(source.window);
        const std::shared_ptr<const ConfigDocument> base = std::move(source.base);
        std::shared_ptr<Answers> answers;
        try {
            answers = std::make_shared<Answers>();
            if (base && !source.service_path.isEmpty() &&
                checker->service_running(source.service_path)) {
                answers->service_ran = true;
                answers->base_stamp = base->stamp();
                // The same document holds the same hotkeys: they are not gathered again.
                if (previous->service_ran && previous->base_stamp == base->stamp())
                    answers->service_holds = previous->service_holds;
                else
                    answers->service_holds =
                        std::make_shared<const std::unordered_set<std::string>>(hotkeys_of(*base));
            }
            const auto& holds = *answers->service_holds;
            Wanted wanted;
            std::string scratch;
            if (window) {
                for (std::size_t index = 0; index < window->size(); ++index) {
                    if (const auto hotkey = window->field_text_view(index, Field::Hotkey, scratch))
                        wanted.add(*hotkey);
                }
            }
            for (const std::string& hotkey : listed)
                wanted.add(hotkey);
            wanted.add(entry);
            // Answers still good: every earlier one for a run of the listed hotkeys, those of
            // the window's hotkeys for a run over all of them; none for a run that asks anew.
            if (scope == Scope::Listed) {
                answers->by_hotkey = previous->by_hotkey;
                for (const std::string& key : holds)
                    answers->by_hotkey.erase(key);
            }
            std::vector<std::size_t> asked;
            std::vector<std::string> texts;
            for (std::size_t i = 0; i < wanted.keys.size(); ++i) {
                const std::string& key = wanted.keys[i];
                if (holds.count(key) > 0 || answers->by_hotkey.count(key) > 0)
                    continue;
                if (scope == Scope::Unanswered) {
                    if (const auto known = previous->by_hotkey.find(key);
                        known != previous->by_hotkey.end()) {
                        answers->by_hotkey.insert(*known);
                        continue;
                    }
                }
                asked.push_back(i);
                texts.push_back(std::move(wanted.texts[i]));
            }
            if (!texts.empty()) {
                if (!checker->check)
                    checker->check = HotkeyCheck::for_platform(checker->platform);
                std::vector<HotkeyCheck::Answer> got;
                try {
                    got = checker->check->check(texts);
                } catch (...) {
                    // A check that fails tells nothing: no hotkey is marked for it.
                }
                for (std::size_t i = 0; i < asked.size(); ++i)
                    answers->by_hotkey[wanted.keys[asked[i]]] =
                        i < got.size() ? got[i] : HotkeyCheck::Answer::Unknown;
            }
            for (const auto& [key, answer] : answers->by_hotkey) {
                if (answer == HotkeyCheck::Answer::Taken)
                    answers->taken.insert(key);
            }
        } catch (...) {
            // Out of memory, mostly: the window keeps the answers it has.
            answers.reset();
        }
        return std::shared_ptr<const Answers>(std::move(answers));
    };
    run_ = run_then_callback(this, std::move(work), [this](std::shared_ptr<const Answers> answers) {
        take(std::move(answers));
    });
}

void TakenHotkeys::take(std::shared_ptr<const Answers> answers) {
    running_ = false;
    if (answers) {
        // The service has ended: the hotkeys it held, left unasked, are asked now rather than at
        // the next activation.
        if (answers_->service_ran && !answers->service_ran) {
            pending_ = true;
            scope_ = std::max(scope_, Scope::Unanswered);
        }
        answers_ = std::move(answers);
        if (answers_->taken != taken_) {
            taken_ = answers_->taken;
            emit taken_changed();
        }
    }
    if (pending_)
        run();
}

} // namespace hotkeys
