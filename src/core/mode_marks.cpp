#include "mode_marks.h"

#include "hotkey_text.h"
#include "mode_list.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace hotkeys {
namespace {

// The room between two neighbouring rows' labels when they are given afresh: a row moved between
// two others takes the label halfway, so some thirty moves into one gap come before the rows
// around it are labelled anew.
constexpr std::uint64_t label_gap = std::uint64_t(1) << 32;
// The first row's label when they are given afresh: a row moved to the top takes the label one
// gap before the first one's, which leaves room for a billion such moves, and rows after the
// last take one gap more each, as far as the labels reach.
constexpr std::uint64_t first_label = std::uint64_t(1) << 62;
// Rows labelled anew around a move that found no room are spaced at least this far apart.
constexpr std::uint64_t respaced_gap = std::uint64_t(1) << 20;

using Field = ConfigDocument::Field;

// The name a record is listed under, empty when it has none to share.
std::string name_key(const ConfigDocument& doc, std::size_t index) {
    return doc.field_text_or_empty(index, Field::Name);
}

// The normalized hotkey of a record, empty when it has none to share. Only a record has fields:
// anything else has none.
std::string hotkey_key(const ConfigDocument& doc, std::size_t index) {
    std::string scratch;
    const auto hotkey = doc.field_text_view(index, Field::Hotkey, scratch);
    return hotkey ? HotkeyText::normalize(*hotkey) : std::string();
}

std::size_t record_at(const std::vector<std::size_t>& rows, int row) {
    return rows[static_cast<std::size_t>(row)];
}

// The names and normalized hotkeys of a run of rows, made on a thread of their own for the two
// indexes to take in order: decoding names and normalizing hotkeys take longer than indexing
// them. The keys' bytes stand one after another, with where each ends; the second index to take
// them lets them go.
class KeyRun {
public:
    using Label = KeyIndex::Label;

    KeyRun(std::size_t from, std::size_t to) : from_(from), to_(to), made_(promise_.get_future()) {}

    // On a making thread.
    void make(const ConfigDocument& doc, const std::vector<std::size_t>& rows) {
        try {
            name_ends_.reserve(to_ - from_);
            hotkey_ends_.reserve(to_ - from_);
            std::string scratch;
            for (std::size_t row = from_; row < to_; ++row) {
                if (const auto name = doc.field_text_view(rows[row], Field::Name, scratch))
                    names_.append(*name);
                name_ends_.push_back(names_.size());
                hotkeys_.append(hotkey_key(doc, rows[row]));
                hotkey_ends_.push_back(hotkeys_.size());
            }
            promise_.set_value();
        } catch (...) {
            promise_.set_exception(std::current_exception());
        }
    }
    // On a making thread, instead: the marks were given up before the run was made.
    void give_up() {
        promise_.set_exception(
            std::make_exception_ptr(std::runtime_error("the marks were given up")));
    }

    // Enters the run's names (or hotkeys) into `index`, once they are made.
    void enter_names(KeyIndex& index, const std::vector<Label>& labels, KeyIndex::Holds holds) {
        enter(index, labels, holds, names_, name_ends_);
    }
    void enter_hotkeys(KeyIndex& index, const std::vector<Label>& labels, KeyIndex::Holds holds) {
        enter(index, labels, holds, hotkeys_, hotkey_ends_);
    }

private:
    void enter(KeyIndex& index, const std::vector<Label>& labels, KeyIndex::Holds holds,
               const std::string& keys, const std::vector<std::size_t>& ends) {
        made_.get(); // what the making threw, thrown on
        std::size_t begin = 0;
        for (std::size_t k = 0; k < ends.size(); ++k) {
            index.enter(std::string_view(keys).substr(begin, ends[k] - begin), labels[from_ + k],
                        holds);
            begin = ends[k];
        }
        if (--takers_ == 0) {
            std::string().swap(names_);
            std::string().swap(hotkeys_);
            std::vector<std::size_t>().swap(name_ends_);
            std::vector<std::size_t>().swap(hotkey_ends_);
        }
    }

    std::size_t from_;
    std::size_t to_;
    std::string names_;
    std::vector<std::size_t> name_ends_;
    std::string hotkeys_;
    std::vector<std::size_t> hotkey_ends_;
    std::promise<void> promise_;
    std::shared_future<void> made_;
    std::atomic<int> takers_{2};
};

// Takes the rows' names and normalized hotkeys into the two indexes, labelled `labels`, for many
// rows: the keys are made in runs on a few threads, run after run, while the names' index takes
// each run here once it is made and the hotkeys' index on a thread of its own. Each index asks
// its `Holds` from its own thread. False, with the indexes left to be made anew, where not every
// thread could be started.
bool index_in_runs(const ConfigDocument& doc, const std::vector<std::size_t>& rows,
                   const std::vector<KeyRun::Label>& labels, KeyIndex& names,
                   KeyIndex::Holds has_name, KeyIndex& hotkeys, KeyIndex::Holds has_hotkey) {
    constexpr std::size_t run_rows = 4096;
    std::deque<KeyRun> runs;
    for (std::size_t from = 0; from < rows.size(); from += run_rows)
        runs.emplace_back(from, std::min(rows.size(), from + run_rows));
    const std::size_t makers =
        std::clamp<std::size_t>(std::thread::hardware_concurrency() / 3, 1, 4);
    // The runs made and not yet taken by both indexes are about one for each making thread: their
    // keys are held for so long only.
    const std::size_t window = makers + 1;
    struct Progress {
        std::mutex mutex;
        std::condition_variable changed;
        std::size_t names_taken = 0;
        std::size_t hotkeys_taken = 0;
        bool stopped = false;

        // The makers make no more runs, and give up those they have not made.
        void stop() {
            {
                const std::lock_guard<std::mutex> lock(mutex);
                stopped = true;
            }
            changed.notify_all();
        }
    } progress;
    const auto taken = [&](std::size_t Progress::*index, std::size_t runs_taken) {
        {
            const std::lock_guard<std::mutex> lock(progress.mutex);
            progress.*index = runs_taken;
        }
        progress.changed.notify_all();
    };
    const auto make_runs = [&](std::size_t first) {
        for (std::size_t run = first; run < runs.size(); run += makers) {
            bool stopped = false;
            {
                std::unique_lock<std::mutex> lock(progress.mutex);
                progress.changed.wait(lock, [&] {
                    return progress.stopped ||
                           run < std::min(progress.names_taken, progress.hotkeys_taken) + window;
                });
                stopped = progress.stopped;
            }
            if (stopped)
                runs[run].give_up();
            else
                runs[run].make(doc, rows);
        }
    };
    const auto index_hotkeys = [&] {
        try {
            for (std::size_t run = 0; run < runs.size(); ++run) {
                runs[run].enter_hotkeys(hotkeys, labels, has_hotkey);
                taken(&Progress::hotkeys_taken, run + 1);
            }
        } catch (...) {
            // The makers wait for this index no longer, nor the names' for them.
            progress.stop();
            throw;
        }
    };
    // Declared after the runs, the threads are waited for before the runs go; and before that,
    // on the way out, the making threads are told to stop, also when an index threw.
    std::vector<std::future<void>> making;
    std::future<void> hotkeys_made;
    struct Stop {
        Progress& progress;
        ~Stop() { progress.stop(); }
    } stop{progress};
    try {
        making.reserve(makers);
        for (std::size_t first = 0; first < makers; ++first)
            making.push_back(std::async(std::launch::async, make_runs, first));
        hotkeys_made = std::async(std::launch::async, index_hotkeys);
    } catch (const std::exception&) {
        // Those started stop, and are waited for before the indexes are made anew.
        progress.stop();
        for (auto& thread : making)
            thread.wait();
        return false;
    }
    try {
        names.reserve(rows.size());
        for (std::size_t run = 0; run < runs.size(); ++run) {
            runs[run].enter_names(names, labels, has_name);
            taken(&Progress::names_taken, run + 1);
        }
    } catch (...) {
        // Where the hotkeys' index failed first, its failure is the one to tell.
        progress.stop();
        hotkeys_made.get();
        throw;
    }
    hotkeys_made.get();
    for (auto& thread : making)
        thread.get();
    return true;
}

} // namespace

ModeMarks::ModeMarks(const ConfigDocument& doc, const std::vector<std::size_t>& rows) {
    relabel(doc, rows);
}

void ModeMarks::relabel(const ConfigDocument& doc, const std::vector<std::size_t>& rows) {
    names_.clear();
    hotkeys_.clear();
    labels_.resize(rows.size());
    for (std::size_t row = 0; row < rows.size(); ++row)
        labels_[row] = first_label + row * label_gap;
    // Labels grow down the list: each is appended to the lists of its name and hotkey. Below
    // some 30,000 rows this takes a few milliseconds, less than the threads' own cost in memory.
    constexpr std::size_t parallel_from = 32768;
    const auto has_name = name_check(doc, rows);
    const auto has_hotkey = hotkey_check(doc, rows);
    if (rows.size() < parallel_from ||
        !index_in_runs(doc, rows, labels_, names_, has_name, hotkeys_, has_hotkey)) {
        // Here, one row after another; where the runs' threads could not all be started, what
        // they took in goes first.
        names_.clear();
        hotkeys_.clear();
        std::string scratch;
        for (std::size_t row = 0; row < rows.size(); ++row) {
            if (const auto name = doc.field_text_view(rows[row], Field::Name, scratch))
                names_.enter(*name, labels_[row], has_name);
            hotkeys_.enter(hotkey_key(doc, rows[row]), labels_[row], has_hotkey);
        }
    }
    // Made once for a whole list, the indexes are kept as long as it is shown.
    names_.shrink_to_fit();
    hotkeys_.shrink_to_fit();
}

std::size_t ModeMarks::record_of(Label label, const std::vector<std::size_t>& rows) const {
    auto row = static_cast<std::size_t>(row_of(label));
    // In a move, the labels are still in their old order and the rows in their new one.
    if (moving_) {
        const auto [from, to] = *moving_;
        if (row == from)
            row = to;
        else if (from < to && row > from && row <= to)
            --row;
        else if (to < from && row >= to && row < from)
            ++row;
    }
    return rows[row];
}

// The labels in the indexes are those of records alone: only they have fields to be held.
bool ModeMarks::NameCheck::operator()(Label label, std::string_view key) const {
    std::string scratch;
    const auto name = doc.field_text_view(marks.record_of(label, rows), Field::Name, scratch);
    return name && *name == key;
}

bool ModeMarks::HotkeyCheck::operator()(Label label, std::string_view key) const {
    return hotkey_key(doc, marks.record_of(label, rows)) == key;
}

void ModeMarks::enter(Label label, const ConfigDocument& doc, const std::vector<std::size_t>& rows,
                      std::size_t index) {
    if (!doc.is_record(index))
        return;
    names_.enter(name_key(doc, index), label, name_check(doc, rows));
    hotkeys_.enter(hotkey_key(doc, index), label, hotkey_check(doc, rows));
}

void ModeMarks::leave(Label label, const ConfigDocument& doc, const std::vector<std::size_t>& rows,
                      std::size_t index) {
    if (!doc.is_record(index))
        return;
    names_.leave(name_key(doc, index), label, name_check(doc, rows));
    hotkeys_.leave(hotkey_key(doc, index), label, hotkey_check(doc, rows));
}

void ModeMarks::append(const ConfigDocument& doc, const std::vector<std::size_t>& rows) {
    // Moves after the last row can take its label up to the last there are; with no room left
    // after it, every row is labelled afresh, the new one too.
    if (!labels_.empty() && labels_.back() > std::numeric_limits<Label>::max() - label_gap) {
        relabel(doc, rows);
        return;
    }
    labels_.push_back(labels_.empty() ? first_label : labels_.back() + label_gap);
    enter(labels_.back(), doc, rows, rows.back());
}

void ModeMarks::forget(int row, const ConfigDocument& doc, const std::vector<std::size_t>& rows) {
    leave(labels_[static_cast<std::size_t>(row)], doc, rows, record_at(rows, row));
}

void ModeMarks::add(int row, const ConfigDocument& doc, const std::vector<std::size_t>& rows) {
    enter(labels_[static_cast<std::size_t>(row)], doc, rows, record_at(rows, row));
}

void ModeMarks::remove(int row) {
    labels_.erase(labels_.begin() + row);
}

void ModeMarks::move(const ConfigDocument& doc, const std::vector<std::size_t>& rows, int from,
                     int to) {
    const auto at = static_cast<std::size_t>(to);
    const std::size_t index = record_at(rows, to);
    // The row leaves its lists while the labels still stand as before the move.
    moving_ = std::pair(static_cast<std::size_t>(from), at);
    try {
        leave(labels_[static_cast<std::size_t>(from)], doc, rows, index);
    } catch (...) {
        moving_.reset();
        throw;
    }
    moving_.reset();
    labels_.erase(labels_.begin() + from);
    const Label before = at > 0 ? labels_[at - 1] : 0;
    // After the last row, the room reaches two gaps on, or as far as the labels do.
    constexpr Label last = std::numeric_limits<Label>::max();
    const Label after = at < labels_.size()              ? labels_[at]
                        : before <= last - 2 * label_gap ? before + 2 * label_gap
                                                         : last;
    std::optional<Label> label;
    if (at == 0 && after > label_gap)
        label = after - label_gap;
    else if (after - before >= 2)
        label = before + (after - before) / 2;
    // Without room, it holds its left neighbour's label until it is labelled anew, so that the
    // labels stay in order for the lookups meanwhile; it is in no list until then.
    labels_.insert(labels_.begin() + to, label.value_or(before));
    if (label)
        enter(*label, doc, rows, index);
    else
        respace(doc, rows, at);
}

void ModeMarks::respace(const ConfigDocument& doc, const std::vector<std::size_t>& rows,
                        std::size_t moved) {
    // The smallest window of rows around the moved one, doubled until its labels can be spaced
    // far enough apart between its neighbours'; at most the whole list, whose labels then span
    // all there are. Only those rows are labelled anew.
    const std::size_t count = labels_.size();
    std::size_t low = moved;
    std::size_t high = moved + 1;
    Label floor = 0;
    Label step = 0;
    for (std::size_t reach = 1;; reach *= 2) {
        low = moved > reach ? moved - reach : 0;
        high = std::min(count, moved + reach + 1);
        floor = low > 0 ? labels_[low - 1] : 0;
        const Label ceiling = high < count ? labels_[high] : std::numeric_limits<Label>::max();
        step = (ceiling - floor) / (high - low + 1);
        if (step >= respaced_gap || (low == 0 && high == count))
            break;
    }
    // All of the window leaves its lists before any row enters again, so that each list stays
    // in list order throughout.
    // Every label is given before any row enters again, so that the labels are in order for
    // the lookups the entries make.
    for (std::size_t row = low; row < high; ++row) {
        if (row != moved)
            leave(labels_[row], doc, rows, rows[row]);
    }
    for (std::size_t row = low; row < high; ++row)
        labels_[row] = floor + (row - low + 1) * step;
    for (std::size_t row = low; row < high; ++row)
        enter(labels_[row], doc, rows, rows[row]);
}

int ModeMarks::row_of(Label label) const {
    return static_cast<int>(std::lower_bound(labels_.begin(), labels_.end(), label) -
                            labels_.begin());
}

std::size_t ModeMarks::name_count(const ConfigDocument& doc, const std::vector<std::size_t>& rows,
                                  const std::string& name) const {
    return names_.find(name, name_check(doc, rows)).size();
}

bool ModeMarks::has_fault(const ConfigDocument& doc, const std::vector<std::size_t>& rows,
                          int row) const {
    const std::size_t index = record_at(rows, row);
    if (!doc.is_record(index) || !doc.has_text(index, Field::Hotkey))
        return true;
    const auto text = doc.field_text(index, Field::Name);
    if (!text || text->empty())
        return true;
    // A repeated name marks every row after the first that has it.
    const Holders named = names_.find(*text, name_check(doc, rows));
    return !named.empty() && named.front() != labels_[static_cast<std::size_t>(row)];
}

std::string ModeMarks::fault_note(const ConfigDocument& doc, const std::vector<std::size_t>& rows,
                                  int row) const {
    const std::size_t index = rows[static_cast<std::size_t>(row)];
    std::size_t first_named = index;
    if (const Holders named =
            names_.find(doc.field_text_or_empty(index, Field::Name), name_check(doc, rows));
        !named.empty() && doc.is_record(index) && doc.has_text(index, Field::Name))
        first_named = rows[static_cast<std::size_t>(row_of(named.front()))];
    std::string note;
    for (const auto& problem : ModeList::problems_of(doc, index, first_named)) {
        if (!note.empty())
            note += '\n';
        note += ModeList::describe(problem);
    }
    return note;
}

bool ModeMarks::has_conflict(const ConfigDocument& doc, const std::vector<std::size_t>& rows,
                             int row) const {
    return hotkeys_.find(hotkey_key(doc, record_at(rows, row)), hotkey_check(doc, rows)).size() > 1;
}

std::string ModeMarks::conflict_note(const ConfigDocument& doc,
                                     const std::vector<std::size_t>& rows, int row) const {
    const Holders sharing =
        hotkeys_.find(hotkey_key(doc, record_at(rows, row)), hotkey_check(doc, rows));
    if (sharing.size() < 2)
        return {};
    return note_of(doc, rows, sharing, labels_[static_cast<std::size_t>(row)]);
}

std::string ModeMarks::hotkey_note(const ConfigDocument& doc, const std::vector<std::size_t>& rows,
                                   std::string_view hotkey, std::optional<int> except) const {
    const Holders sharing = hotkeys_.find(HotkeyText::normalize(hotkey), hotkey_check(doc, rows));
    std::optional<Label> own;
    if (except && *except >= 0 && static_cast<std::size_t>(*except) < labels_.size())
        own = labels_[static_cast<std::size_t>(*except)];
    return note_of(doc, rows, sharing, own);
}

std::string ModeMarks::note_of(const ConfigDocument& doc, const std::vector<std::size_t>& rows,
                               const Holders& sharing, std::optional<Label> own) const {
    constexpr std::size_t named = 5;
    if (sharing.empty())
        return {};
    const bool own_shares = own && std::binary_search(sharing.begin(), sharing.end(), *own);
    const std::size_t others = sharing.size() - (own_shares ? 1 : 0);
    if (others == 0)
        return {};
    std::string note = "Also used by: ";
    std::size_t listed = 0;
    // The others come first in the list of the hotkey's rows; at most one of the first six is
    // the row itself.
    for (auto it = sharing.begin(); it != sharing.end() && listed < named; ++it) {
        if (own_shares && *it == *own)
            continue;
        if (listed++ > 0)
            note += ", ";
        const int other = row_of(*it);
        const std::string name = doc.is_record(record_at(rows, other))
                                     ? doc.field_text_or_empty(record_at(rows, other), Field::Name)
                                     : std::string();
        if (name.empty())
            note += "mode " + std::to_string(rows[static_cast<std::size_t>(other)] + 1);
        else
            note += name;
    }
    if (others > named)
        note += " and " + std::to_string(others - named) + " more";
    return note;
}

} // namespace hotkeys
