// The record merge on random lists: a base, the window's list and the file's, each made by
// random edits of its own (additions, removals, moves, changes), judged by a plain rule: the
// same change on both sides gives that change; one side's changes alone give that side;
// changes to different modes give both; an order both sides agree on stands, and the order of
// modes neither side moved stays.
#include "documents.h"
#include "sync/document_merge.h"

#include <QtTest>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

using hotkeys::ConfigDocument;
using hotkeys::Json;
using test_support::document_of;
namespace DocumentMerge = hotkeys::DocumentMerge;

namespace {

struct Mode {
    std::string name;
    std::string hotkey;
    bool operator==(const Mode& other) const {
        return name == other.name && hotkey == other.hotkey;
    }
    bool operator<(const Mode& other) const {
        return name != other.name ? name < other.name : hotkey < other.hotkey;
    }
};
using List = std::vector<Mode>;

std::string settings_of(const List& modes) {
    std::string text = R"({"api_key": "k", "modes": [)";
    for (std::size_t i = 0; i < modes.size(); ++i) {
        text += i ? ",\n  " : "\n  ";
        text += R"({"name": ")" + modes[i].name + R"(", "hotkey": ")" + modes[i].hotkey +
                R"(", "prompt": ""})";
    }
    return text + "\n]}";
}

// Uniform enough for choosing edits, and the same with every standard library.
class Random {
public:
    explicit Random(std::uint32_t seed) : engine_(seed) {}
    std::size_t below(std::size_t n) { return n ? engine_() % n : 0; }
    bool chance(unsigned percent) { return engine_() % 100 < percent; }

private:
    std::mt19937 engine_;
};

// One edit of a list: an addition of `mode` at `at`, a removal, a move from `at` to `to` (its
// place after the move), or a new hotkey for the mode at `at`.
struct Edit {
    enum Kind { Add, Remove, Move, Change } kind;
    std::size_t at = 0, to = 0;
    Mode mode;
};

// Edits made one after another, each of the list as the earlier ones left it; names and hotkeys
// new to the case are made from `tag`, so that no two sides make the same one by chance.
std::vector<Edit> random_edits(Random& random, List list, std::size_t count, const std::string& tag,
                               int& made) {
    std::vector<Edit> edits;
    for (std::size_t n = 0; n < count; ++n) {
        Edit edit;
        edit.kind = list.empty() ? Edit::Add : Edit::Kind(random.below(4));
        if (edit.kind == Edit::Move && list.size() < 2)
            edit.kind = Edit::Change;
        switch (edit.kind) {
        case Edit::Add:
            edit.at = random.below(list.size() + 1);
            edit.mode = {tag + std::to_string(made), "k" + tag + std::to_string(made)};
            ++made;
            list.insert(list.begin() + std::ptrdiff_t(edit.at), edit.mode);
            break;
        case Edit::Remove:
            edit.at = random.below(list.size());
            list.erase(list.begin() + std::ptrdiff_t(edit.at));
            break;
        case Edit::Move: {
            edit.at = random.below(list.size());
            edit.to = random.below(list.size() - 1);
            if (edit.to >= edit.at)
                ++edit.to;
            const Mode moved = list[edit.at];
            list.erase(list.begin() + std::ptrdiff_t(edit.at));
            list.insert(list.begin() + std::ptrdiff_t(edit.to), moved);
            break;
        }
        case Edit::Change:
            edit.at = random.below(list.size());
            edit.mode = {list[edit.at].name, "k" + tag + std::to_string(made++)};
            list[edit.at] = edit.mode;
            break;
        }
        edits.push_back(edit);
    }
    return edits;
}

void apply(const std::vector<Edit>& edits, List& list) {
    for (const Edit& edit : edits) {
        switch (edit.kind) {
        case Edit::Add:
            list.insert(list.begin() + std::ptrdiff_t(edit.at), edit.mode);
            break;
        case Edit::Remove:
            list.erase(list.begin() + std::ptrdiff_t(edit.at));
            break;
        case Edit::Move: {
            const Mode moved = list[edit.at];
            list.erase(list.begin() + std::ptrdiff_t(edit.at));
            list.insert(list.begin() + std::ptrdiff_t(edit.to), moved);
            break;
        }
        case Edit::Change:
            list[edit.at] = edit.mode;
            break;
        }
    }
}

// The same edits made as the window makes them, on its document.
void apply(const std::vector<Edit>& edits, ConfigDocument& doc) {
    for (const Edit& edit : edits) {
        switch (edit.kind) {
        case Edit::Add:
            doc.append(edit.mode.name, edit.mode.hotkey, "");
            doc.move(doc.size() - 1, edit.at);
            break;
        case Edit::Remove:
            doc.remove(edit.at);
            break;
        case Edit::Move:
            doc.move(edit.at, edit.to > edit.at ? edit.to + 1 : edit.to);
            break;
        case Edit::Change:
            doc.set_fields(edit.at, std::nullopt, edit.mode.hotkey, std::nullopt);
            break;
        }
    }
}

std::optional<Mode> named(const List& list, const std::string& name) {
    for (const Mode& mode : list) {
        if (mode.name == name)
            return mode;
    }
    return std::nullopt;
}

// The names of `base` whose order against every other name both lists hold is the base's on
// `side`: those the side moved in no way the merge could see otherwise.
std::set<std::string> kept_in_place(const List& base, const List& side) {
    std::vector<std::size_t> places; // on the side, of the base's modes it holds, in base order
    std::vector<std::string> names;
    for (const Mode& mode : base) {
        for (std::size_t j = 0; j < side.size(); ++j) {
            if (side[j].name == mode.name) {
                places.push_back(j);
                names.push_back(mode.name);
            }
        }
    }
    std::set<std::string> kept;
    for (std::size_t a = 0; a < places.size(); ++a) {
        bool crossed = false;
        for (std::size_t b = 0; b < places.size() && !crossed; ++b)
            crossed = (a < b) != (places[a] < places[b]) && a != b;
        if (!crossed)
            kept.insert(names[a]);
    }
    return kept;
}

std::vector<std::string> names_of(const List& list) {
    std::vector<std::string> names;
    for (const Mode& mode : list)
        names.push_back(mode.name);
    return names;
}

std::string shown(const List& list) {
    std::string text;
    for (const Mode& mode : list)
        text += (text.empty() ? "" : " ") + mode.name + ":" + mode.hotkey;
    return "[" + text + "]";
}

// What the rule says the merge gives, where it says it.
struct Expected {
    enum Rule { WindowAlone, FileAlone, Same, Combined, Conflicts, Unjudged } rule = Unjudged;
    List modes;                     // the whole list (WindowAlone, FileAlone, Same)
    List content;                   // the modes, in any order (Combined)
    std::set<std::string> conflict; // the names asked about (Conflicts)
};

Expected expected_of(const List& base, const List& window, const List& file) {
    Expected expected;
    if (window == base) {
        expected.rule = Expected::FileAlone;
        expected.modes = file;
        return expected;
    }
    if (file == base) {
        expected.rule = Expected::WindowAlone;
        expected.modes = window;
        return expected;
    }
    if (window == file) {
        expected.rule = Expected::Same;
        expected.modes = window;
        return expected;
    }
    // Changes to different modes: each base mode as the side that changed it has it; the same
    // change counts once; other changes of both, or a removal against a change, conflict.
    for (const Mode& mode : base) {
        const auto in_window = named(window, mode.name);
        const auto in_file = named(file, mode.name);
        std::optional<Mode> taken;
        if (in_window == mode)
            taken = in_file;
        else if (in_file == mode || in_window == in_file)
            taken = in_window;
        else
            expected.conflict.insert(mode.name);
        if (taken)
            expected.content.push_back(*taken);
    }
    if (!expected.conflict.empty()) {
        expected.rule = Expected::Conflicts;
        return expected;
    }
    std::map<std::string, Mode> added;
    for (const List* side : {&window, &file}) {
        for (const Mode& mode : *side) {
            if (named(base, mode.name))
                continue;
            const auto [at, fresh] = added.emplace(mode.name, mode);
            // One addition that the sides then changed otherwise: no rule says which stands.
            if (!fresh && !(at->second == mode))
                return {};
        }
    }
    for (const auto& [name, mode] : added)
        expected.content.push_back(mode);
    expected.rule = Expected::Combined;
    return expected;
}

// Where the merge breaks the rule, what it broke; empty where it keeps it.
std::string judge(const Expected& expected, const List& base, const List& window, const List& file,
                  const List& merged, const std::set<std::string>& asked) {
    if (expected.rule == Expected::Conflicts)
        return asked == expected.conflict ? "" : "other conflicts asked about";
    if (!asked.empty())
        return "a conflict asked about";
    if (expected.rule != Expected::Combined)
        return merged == expected.modes ? ""
                                        : "not the list the rule gives: " + shown(expected.modes);
    List sorted = merged;
    std::sort(sorted.begin(), sorted.end());
    List content = expected.content;
    std::sort(content.begin(), content.end());
    if (sorted != content)
        return "other modes than the rule gives";
    if (names_of(window) == names_of(file) && names_of(merged) != names_of(window))
        return "not the order both sides agree on";
    const auto kept_on_window = kept_in_place(base, window);
    const auto kept_on_file = kept_in_place(base, file);
    std::vector<std::string> unmoved;
    for (const Mode& mode : merged) {
        if (kept_on_window.count(mode.name) && kept_on_file.count(mode.name))
            unmoved.push_back(mode.name);
    }
    for (std::size_t i = 0, at = 0; i < base.size() && at < unmoved.size(); ++i) {
        if (base[i].name == unmoved[at])
            ++at;
        else if (std::find(unmoved.begin() + std::ptrdiff_t(at), unmoved.end(), base[i].name) !=
                 unmoved.end())
            return "modes neither side moved out of the base's order";
    }
    return "";
}

List modes_of(const std::string& written) {
    List modes;
    for (const Json& mode : Json::parse(written).value("modes", Json::array()))
        modes.push_back({mode.at("name").get<std::string>(), mode.at("hotkey").get<std::string>()});
    return modes;
}

} // namespace

class TestRecordMergeRandom : public QObject {
    Q_OBJECT

private slots:
    void random_merges_keep_the_rule() {
        Random random(20240611);
        constexpr int cases = 10000;
        std::map<Expected::Rule, int> judged;
        int failed = 0;
        for (int n = 0; n < cases; ++n) {
            const std::string tag = std::to_string(n);
            int made = 0;
            List base;
            for (std::size_t i = 0, size = random.below(7); i < size; ++i, ++made)
                base.push_back({"b" + std::to_string(made), "kb" + std::to_string(made)});
            // What both sides did alike, then what each did alone; often one side does nothing.
            const unsigned shape = unsigned(random.below(5));
            const std::size_t shared_count = shape >= 2 && shape <= 3 ? 1 + random.below(3) : 0;
            const auto shared = random_edits(random, base, shared_count, "s" + tag + "_", made);
            List window = base;
            List file = base;
            apply(shared, window);
            apply(shared, file);
            const std::size_t window_count =
                shape == 0 || shape == 2 ? 0 : (shape == 3 ? random.below(3) : 1 + random.below(3));
            const std::size_t file_count =
                shape == 1 || shape == 2 ? 0 : (shape == 3 ? random.below(3) : 1 + random.below(3));
            const auto window_own =
                random_edits(random, window, window_count, "w" + tag + "_", made);
            const auto file_own = random_edits(random, file, file_count, "f" + tag + "_", made);
            apply(window_own, window);
            apply(file_own, file);

            const ConfigDocument base_doc = document_of(settings_of(base));
            ConfigDocument window_doc = base_doc;
            apply(shared, window_doc);
            apply(window_own, window_doc);
            const auto merge =
                DocumentMerge::merge(base_doc, window_doc, document_of(settings_of(file)));

            const Expected expected = expected_of(base, window, file);
            if (expected.rule == Expected::Unjudged)
                continue;
            ++judged[expected.rule];
            const List merged = modes_of(merge.written);
            const std::set<std::string> asked(merge.conflicts.begin(), merge.conflicts.end());
            const std::string fault = judge(expected, base, window, file, merged, asked);
            if (fault.empty())
                continue;
            if (++failed <= 5)
                qWarning("base %s, window %s, file %s: merged %s, %s", shown(base).c_str(),
                         shown(window).c_str(), shown(file).c_str(), shown(merged).c_str(),
                         fault.c_str());
        }
        QVERIFY2(failed == 0,
                 qPrintable(QString("%1 of %2 cases break the rule").arg(failed).arg(cases)));
        // Every part of the rule is put to the test many times.
        for (const auto rule : {Expected::WindowAlone, Expected::FileAlone, Expected::Same,
                                Expected::Combined, Expected::Conflicts})
            QVERIFY2(
                judged[rule] >= cases / 20,
                qPrintable(QString("rule %1 judged %2 times").arg(int(rule)).arg(judged[rule])));
    }
};

QTEST_GUILESS_MAIN(TestRecordMergeRandom)
#include "test_record_merge_random.moc"
