#include "sync/record_merge.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>

namespace hotkeys {
namespace {

constexpr std::size_t none = SIZE_MAX;
using Field = ConfigDocument::Field;

// The elements of one document's `modes`, with their written forms made when first compared.
class Elements {
public:
    explicit Elements(const ConfigDocument& document)
        : doc_(document), forms_(document.size()), has_form_(document.size(), false),
          texts_(document.size()), has_text_(document.size(), false) {}

    std::size_t size() const { return doc_.size(); }
    const ConfigDocument& document() const { return doc_; }
    // Where the element starts in the document's text, none for an edited one.
    std::size_t offset(std::size_t index) const { return doc_.element_offset(index); }

    const std::string& form(std::size_t index) {
        if (!has_form_[index]) {
            forms_[index] = doc_.write_element(index);
            has_form_[index] = true;
        }
        return forms_[index];
    }
    std::optional<std::string> name(std::size_t index) const {
        return doc_.field_text(index, Field::Name);
    }

    std::string_view text(std::size_t index) {
        if (!has_text_[index]) {
            texts_[index] = doc_.element_text(index);
            has_text_[index] = true;
        }
        return texts_[index];
    }

    // Copies of one document share their elements, which needs no look at the text; mostly
    // both texts stand alike, which is the cheap comparison; texts written otherwise compare by
    // their written forms.
    bool same(std::size_t index, Elements& other, std::size_t other_index) {
        return doc_.is_shared_element(index, other.doc_, other_index) ||
               text(index) == other.text(other_index) || form(index) == other.form(other_index);
    }

private:
    const ConfigDocument& doc_;
    std::vector<std::string> forms_;
    std::vector<bool> has_form_;
    std::vector<std::string_view> texts_;
    std::vector<bool> has_text_;
};

// How one side's list stands against the base's.
struct Match {
    std::vector<std::size_t> side_of; // for each base element, its side's element, or none
    std::vector<std::size_t> base_of; // for each side element, its base element, or none
    std::vector<bool> moved;          // for each base element: it stands elsewhere on the side
    std::vector<bool> changed;        // for each base element: its side's is another version

    Match(std::size_t base_size, std::size_t side_size)
        : side_of(base_size, none), base_of(side_size, none), moved(base_size, false),
          changed(base_size, false) {}
    // Links elements found to be the same.
    void link(std::size_t base, std::size_t side) {
        side_of[base] = side;
        base_of[side] = base;
    }
    // Links a record of the base with the side's element it became, the same or changed.
    void link_record(Elements& base_elements, std::size_t base, Elements& side_elements,
                     std::size_t side) {
        link(base, side);
        changed[base] = !base_elements.same(base, side_elements, side);
    }
};

// How often a key (a written form, a name) stands on each side, and where it stood last.
struct Sightings {
    std::size_t base_count = 0, base_at = 0, side_count = 0, side_at = 0;

    void on_base(std::size_t at) {
        ++base_count;
        base_at = at;
    }
    void on_side(std::size_t at) {
        ++side_count;
        side_at = at;
    }
    bool once_on_each() const { return base_count == 1 && side_count == 1; }
};

// A stretch that the diff leaves: base elements [base_begin, base_end) against side elements
// [side_begin, side_end).
struct Hunk {
    std::size_t base_begin, base_end, side_begin, side_end;
};

// The longest run of `pairs` (sorted by their first) whose seconds increase too.
std::vector<std::pair<std::size_t, std::size_t>>
increasing_run(const std::vector<std::pair<std::size_t, std::size_t>>& pairs) {
    std::vector<std::size_t> tails; // index into pairs of the best run's end, by length
    std::vector<std::size_t> before(pairs.size(), none);
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const auto at = std::lower_bound(
            tails.begin(), tails.end(), pairs[i].second,
            [&](std::size_t tail, std::size_t value) { return pairs[tail].second < value; });
        if (at != tails.begin())
            before[i] = *(at - 1);
        if (at == tails.end())
            tails.push_back(i);
        else
            *at = i;
    }
    std::vector<std::pair<std::size_t, std::size_t>> run;
    for (std::size_t i = tails.empty() ? none : tails.back(); i != none; i = before[i])
        run.push_back(pairs[i]);
    std::reverse(run.begin(), run.end());
    return run;
}

// The texts of two documents alike from their beginnings, and from their ends: where their
// elements stand unedited within these, they are the same, which one pass over the texts tells
// for all of them instead of a walk through each.
struct CommonText {
    std::size_t head = 0; // bytes alike from the beginning
    std::size_t tail = 0; // bytes alike from the end
    std::size_t base_size = 0;
    std::size_t side_size = 0;

    CommonText(const ConfigDocument& base, const ConfigDocument& side) {
        const std::string_view a = base.source();
        const std::string_view b = side.source();
        base_size = a.size();
        side_size = b.size();
        const std::size_t shorter = std::min(a.size(), b.size());
        // Block by block first, where memcmp() is many times faster than a byte loop.
        constexpr std::size_t block = 4096;
        while (head + block <= shorter && std::memcmp(a.data() + head, b.data() + head, block) == 0)
            head += block;
        while (head < shorter && a[head] == b[head])
            ++head;
        while (tail + block <= shorter &&
               std::memcmp(a.data() + a.size() - tail - block, b.data() + b.size() - tail - block,
                           block) == 0)
            tail += block;
        while (tail < shorter && a[a.size() - 1 - tail] == b[b.size() - 1 - tail])
            ++tail;
    }
    // Element `i` of the base, starting at `at`, and element `j` of the side, starting at
    // `side_at`, whose next elements start at `next` and `side_next`: alike when they stand at
    // the same place of the common beginning, or of the common end.
    bool alike(std::size_t at, std::size_t next, std::size_t side_at, std::size_t side_next) const {
        if (at == none || side_at == none || next == none || side_next == none)
            return false;
        if (at == side_at && next == side_next && next <= head)
            return true;
        return base_size - at == side_size - side_at && base_size - next == side_size - side_next &&
               base_size - at <= tail;
    }
};

// How alike two written forms are: the length of what they share at their beginnings and ends.
std::size_t alike_length(std::string_view a, std::string_view b) {
    const std::size_t shorter = std::min(a.size(), b.size());
    std::size_t head = 0;
    while (head < shorter && a[head] == b[head])
        ++head;
    std::size_t tail = 0;
    while (tail < shorter - head && a[a.size() - 1 - tail] == b[b.size() - 1 - tail])
        ++tail;
    return head + tail;
}

Match match(Elements& base, Elements& side) {
    const std::size_t base_size = base.size();
    const std::size_t side_size = side.size();
    Match result(base_size, side_size);

    // The common beginning and end, where most lists agree.
    const CommonText common(base.document(), side.document());
    const auto alike = [&](std::size_t i, std::size_t j) {
        return i + 1 < base_size && j + 1 < side_size &&
               common.alike(base.offset(i), base.offset(i + 1), side.offset(j), side.offset(j + 1));
    };
    std::size_t head = 0;
    while (head < base_size && head < side_size &&
           (alike(head, head) || base.same(head, side, head))) {
        result.link(head, head);
        ++head;
    }
    std::size_t tail = 0;
    while (head + tail < base_size && head + tail < side_size &&
           (alike(base_size - 1 - tail, side_size - 1 - tail) ||
            base.same(base_size - 1 - tail, side, side_size - 1 - tail))) {
        result.link(base_size - 1 - tail, side_size - 1 - tail);
        ++tail;
    }

    // In between, elements that stand once in each list anchor the diff, in the longest run in
    // which both lists keep their order.
    std::unordered_map<std::string_view, Sightings> seen;
    for (std::size_t i = head; i + tail < base_size; ++i)
        seen[base.form(i)].on_base(i);
    for (std::size_t j = head; j + tail < side_size; ++j)
        seen[side.form(j)].on_side(j);
    std::vector<std::pair<std::size_t, std::size_t>> unique;
    for (std::size_t j = head; j + tail < side_size; ++j) {
        const Sightings& s = seen[side.form(j)];
        if (s.once_on_each())
            unique.emplace_back(s.side_at, s.base_at);
    }
    std::vector<std::pair<std::size_t, std::size_t>> anchors; // (base, side)
    for (const auto& [side_at, base_at] : increasing_run(unique))
        anchors.emplace_back(base_at, side_at);
    anchors.emplace_back(base_size - tail, side_size - tail); // the end of the middle

    // Between anchors, equal elements at either end of a gap match too (repeated ones); what is
    // left is a hunk.
    std::vector<Hunk> hunks;
    std::size_t base_from = head;
    std::size_t side_from = head;
    for (const auto& [base_to_anchor, side_to_anchor] : anchors) {
        std::size_t base_to = base_to_anchor;
        std::size_t side_to = side_to_anchor;
        while (base_from < base_to && side_from < side_to && base.same(base_from, side, side_from))
            result.link(base_from++, side_from++);
        while (base_from < base_to && side_from < side_to &&
               base.same(base_to - 1, side, side_to - 1))
            result.link(--base_to, --side_to);
        if (base_from < base_to || side_from < side_to)
            hunks.push_back({base_from, base_to, side_from, side_to});
        if (base_to_anchor < base_size - tail)
            result.link(base_to_anchor, side_to_anchor);
        base_from = base_to_anchor + 1;
        side_from = side_to_anchor + 1;
    }

    // An element that left its place and stands unchanged elsewhere is the same: the first one
    // left, in order.
    std::unordered_map<std::string_view, std::vector<std::size_t>> added;
    for (auto hunk = hunks.rbegin(); hunk != hunks.rend(); ++hunk) {
        for (std::size_t j = hunk->side_end; j-- > hunk->side_begin;)
            added[side.form(j)].push_back(j);
    }
    for (const Hunk& hunk : hunks) {
        for (std::size_t i = hunk.base_begin; i < hunk.base_end; ++i) {
            const auto found = added.find(base.form(i));
            if (found == added.end() || found->second.empty())
                continue;
            result.link(i, found->second.back());
            found->second.pop_back();
        }
    }

    // A record changed in place keeps its name, mostly: the first of the hunk's records with
    // the name, in order.
    for (const Hunk& hunk : hunks) {
        std::unordered_map<std::string, std::vector<std::size_t>> by_name;
        for (std::size_t i = hunk.base_end; i-- > hunk.base_begin;) {
            if (result.side_of[i] == none) {
                if (auto name = base.name(i))
                    by_name[*name].push_back(i);
            }
        }
        if (by_name.empty())
            continue;
        for (std::size_t j = hunk.side_begin; j < hunk.side_end; ++j) {
            if (result.base_of[j] != none)
                continue;
            const auto name = side.name(j);
            if (!name)
                continue;
            const auto found = by_name.find(*name);
            if (found == by_name.end() || found->second.empty())
                continue;
            // Of records that share the name, the one most like the side's.
            std::vector<std::size_t>& candidates = found->second;
            std::size_t best = candidates.size() - 1;
            if (candidates.size() > 1) {
                constexpr std::size_t compared = 64;
                std::size_t best_likeness = 0;
                const std::size_t first =
                    candidates.size() > compared ? candidates.size() - compared : 0;
                for (std::size_t c = candidates.size(); c-- > first;) {
                    const std::size_t likeness =
                        alike_length(base.form(candidates[c]), side.form(j));
                    if (likeness > best_likeness) {
                        best_likeness = likeness;
                        best = c;
                    }
                }
            }
            result.link_record(base, candidates[best], side, j);
            candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(best));
        }
    }

    // A record that changed and moved: its name alone among what is left, on both sides.
    std::unordered_map<std::string, Sightings> named;
    for (const Hunk& hunk : hunks) {
        for (std::size_t i = hunk.base_begin; i < hunk.base_end; ++i) {
            if (result.side_of[i] == none) {
                if (auto name = base.name(i))
                    named[*name].on_base(i);
            }
        }
        for (std::size_t j = hunk.side_begin; j < hunk.side_end; ++j) {
            if (result.base_of[j] == none) {
                if (auto name = side.name(j))
                    named[*name].on_side(j);
            }
        }
    }
    for (const auto& [name, n] : named) {
        if (n.once_on_each())
            result.link_record(base, n.base_at, side, n.side_at);
    }

    // What is still left in a hunk without a name on either side (elements that are no records,
    // records without a name) changed in place, one for one. Records with names that differ are
    // other records: one removed, one added.
    for (const Hunk& hunk : hunks) {
        std::size_t i = hunk.base_begin;
        std::size_t j = hunk.side_begin;
        while (true) {
            while (i < hunk.base_end && (result.side_of[i] != none || base.name(i)))
                ++i;
            while (j < hunk.side_end && (result.base_of[j] != none || side.name(j)))
                ++j;
            if (i == hunk.base_end || j == hunk.side_end)
                break;
            result.link_record(base, i++, side, j++);
        }
    }

    // Of the hunk's elements found again, those in the longest run that keeps the base's order
    // stayed; the others, and those found in another hunk, moved.
    for (const Hunk& hunk : hunks) {
        std::vector<std::pair<std::size_t, std::size_t>> found;
        for (std::size_t i = hunk.base_begin; i < hunk.base_end; ++i) {
            const std::size_t j = result.side_of[i];
            if (j == none)
                continue;
            if (j >= hunk.side_begin && j < hunk.side_end)
                found.emplace_back(i, j);
            else
                result.moved[i] = true;
        }
        if (found.empty())
            continue;
        for (const auto& [i, j] : found)
            result.moved[i] = true;
        for (const auto& [i, j] : increasing_run(found))
            result.moved[i] = false;
    }
    return result;
}

// Where both sides hold the elements they share in one order, they made the same moves, even
// where their diffs found other elements moved (a change on one side can lead its diff so): the
// window's finding then stands for the file too, so that the merge keeps that order.
void agree_on_moves(const Match& window, Match& file) {
    const auto moves = [](const Match& side) {
        return std::find(side.moved.begin(), side.moved.end(), true) != side.moved.end();
    };
    if (!moves(window) || !moves(file))
        return;
    const auto shared = [&](std::size_t i) {
        return i != none && window.side_of[i] != none && file.side_of[i] != none;
    };
    std::size_t j = 0;
    for (const std::size_t i : window.base_of) {
        if (!shared(i))
            continue;
        while (j < file.base_of.size() && !shared(file.base_of[j]))
            ++j;
        if (j == file.base_of.size() || file.base_of[j] != i)
            return;
        ++j;
    }
    for (std::size_t i = 0; i < file.moved.size(); ++i) {
        if (shared(i))
            file.moved[i] = window.moved[i];
    }
}

// The merged list while it is put together: a chain of elements after a head.
class Chain {
public:
    static constexpr std::size_t head = 0;

    struct Node {
        RecordMerge::Taken taken;
        // Placed by the file's pass: an element the file added or moved.
        bool file_placed = false;
        // What the window shows there is another element, or another version of it.
        bool new_to_window = false;
        bool linked = false;
        std::size_t next = none;
        std::size_t prev = none;
    };

    Chain() {
        nodes_.push_back({});
        nodes_[head].linked = true;
    }

    std::size_t add(RecordMerge::Taken taken) {
        nodes_.push_back({taken});
        return nodes_.size() - 1;
    }
    Node& operator[](std::size_t node) { return nodes_[node]; }

    void insert_after(std::size_t after, std::size_t node) {
        Node& n = nodes_[node];
        Node& a = nodes_[after];
        n.prev = after;
        n.next = a.next;
        if (a.next != none)
            nodes_[a.next].prev = node;
        else
            last_ = node;
        a.next = node;
        n.linked = true;
    }
    void append(std::size_t node) { insert_after(last_, node); }
    void unlink(std::size_t node) {
        Node& n = nodes_[node];
        if (!n.linked)
            return;
        nodes_[n.prev].next = n.next;
        if (n.next != none)
            nodes_[n.next].prev = n.prev;
        else
            last_ = n.prev;
        n.linked = false;
    }

private:
    std::vector<Node> nodes_;
    std::size_t last_ = head;
};

} // namespace

RecordMerge::RecordMerge(const ConfigDocument& base_document, const ConfigDocument& window_document,
                         const ConfigDocument& file_document) {
    Elements base(base_document);
    Elements window(window_document);
    Elements file(file_document);
    const Match on_window = match(base, window);
    Match on_file = match(base, file);
    agree_on_moves(on_window, on_file);

    Chain chain;
    std::vector<std::size_t> node_of_base(base.size(), none);
    std::vector<std::size_t> node_of_window(window.size(), none);
    std::vector<std::size_t> node_of_file(file.size(), none);
    // Conflicts, by node (none for a record the window removed), with both sides' elements.
    struct Pending {
        std::size_t node;
        std::size_t base;
        std::optional<std::size_t> window, file;
    };
    std::vector<Pending> pending;

    // Which version of each record of the base stands.
    for (std::size_t i = 0; i < base.size(); ++i) {
        const std::size_t w = on_window.side_of[i];
        const std::size_t f = on_file.side_of[i];
        const bool window_changed = w != none && on_window.changed[i];
        const bool file_changed = f != none && on_file.changed[i];
        std::optional<Taken> taken;
        bool conflict = false;
        if (w != none && f != none) {
            if (!window_changed || !file_changed || window.same(w, file, f))
                taken =
                    window_changed && !file_changed ? Taken{Side::Window, w} : Taken{Side::File, f};
            else
                conflict = true, taken = Taken{Side::Window, w};
        } else if (w != none) {
            // The file removed it: gone, unless the window changed it.
            if (window_changed)
                conflict = true, taken = Taken{Side::Window, w};
        } else if (f != none && file_changed) {
            // The window removed what the file changed: the window's version, no record, stands.
            pending.push_back({none, i, std::nullopt, f});
        }
        if (!taken)
            continue;
        const std::size_t node = chain.add(*taken);
        // The file's version where only the file changed the record.
        chain[node].new_to_window = file_changed && !window_changed;
        node_of_base[i] = node;
        if (w != none)
            node_of_window[w] = node;
        if (f != none)
            node_of_file[f] = node;
        if (conflict)
            pending.push_back(
                {node, i, w, f != none ? std::optional<std::size_t>(f) : std::nullopt});
    }

    // The records neither side moved keep the base's order.
    for (std::size_t i = 0; i < base.size(); ++i) {
        if (node_of_base[i] != none && !on_window.moved[i] && !on_file.moved[i])
            chain.append(node_of_base[i]);
    }

    // The file's additions and moves, each after what stands before it in the file's list. An
    // element both sides moved goes where the window put it, in the window's pass: what the file
    // put after it is held until then, and follows it there.
    std::size_t after = Chain::head;
    std::size_t holder = none;
    std::vector<std::size_t> held;
    std::unordered_map<std::size_t, std::pair<std::size_t, std::size_t>> held_by; // [begin, end)
    for (std::size_t j = 0; j < file.size(); ++j) {
        const std::size_t i = on_file.base_of[j];
        std::size_t node = none;
        if (i == none) {
            node = chain.add({Side::File, j});
            node_of_file[j] = node;
            chain[node].new_to_window = true;
        } else if (node_of_base[i] != none && on_file.moved[i] && !on_window.moved[i]) {
            node = node_of_base[i];
        } else if (node_of_base[i] != none && on_file.moved[i]) {
            holder = node_of_base[i];
            held_by[holder] = {held.size(), held.size()};
            continue;
        } else {
            if (node_of_base[i] != none && chain[node_of_base[i]].linked) {
                after = node_of_base[i];
                holder = none;
            }
            continue;
        }
        chain[node].file_placed = true;
        if (holder != none) {
            held.push_back(node);
            held_by[holder].second = held.size();
            continue;
        }
        chain.insert_after(after, node);
        after = node;
    }

    // Elements the file added, by their written form: the window's same addition, wherever it
    // stands, is the same change, and counts once, at the file's place.
    std::unordered_map<std::string_view, std::vector<std::size_t>> file_added;
    for (std::size_t j = file.size(); j-- > 0;) {
        if (on_file.base_of[j] == none)
            file_added[file.form(j)].push_back(node_of_file[j]);
    }

    // The end of the run of elements the file placed right after `node`. Runs never change
    // inside (the window's pass puts its elements after their ends), so each end found is kept
    // for the nodes on the way.
    std::unordered_map<std::size_t, std::size_t> run_end;
    const auto past_file_placed = [&](std::size_t node) {
        std::vector<std::size_t> passed;
        std::size_t at = node;
        while (true) {
            if (const auto known = run_end.find(at); known != run_end.end()) {
                at = known->second;
                break;
            }
            const std::size_t next = chain[at].next;
            if (next == none || !chain[next].file_placed)
                break;
            passed.push_back(at);
            at = next;
        }
        for (const std::size_t on_the_way : passed)
            run_end[on_the_way] = at;
        return at;
    };

    // The window's additions and moves, after what stands before them in the window's list and
    // after the file's additions and moves there.
    after = Chain::head;
    for (std::size_t k = 0; k < window.size(); ++k) {
        const std::size_t i = on_window.base_of[k];
        std::size_t node = none;
        if (i != none) {
            if (node_of_base[i] == none)
                continue;
            if (!on_window.moved[i]) {
                if (chain[node_of_base[i]].linked)
                    after = node_of_base[i];
                continue;
            }
            node = node_of_base[i];
            chain.unlink(node);
        } else if (const auto same = file_added.find(window.form(k));
                   same != file_added.end() && !same->second.empty()) {
            // The file's place stands; the window's next additions keep to the window's.
            const std::size_t found = same->second.back();
            same->second.pop_back();
            chain[found].new_to_window = false;
            node_of_window[k] = found;
            continue;
        }
        const std::size_t place = past_file_placed(after);
        if (node == none) {
            node = chain.add({Side::Window, k});
            node_of_window[k] = node;
        }
        chain.insert_after(place, node);
        after = node;
        if (i != none && on_file.moved[i]) {
            if (const auto run = held_by.find(node); run != held_by.end()) {
                std::size_t at = node;
                for (std::size_t h = run->second.first; h < run->second.second; ++h) {
                    chain.insert_after(at, held[h]);
                    at = held[h];
                }
            }
        }
    }

    // The list as it now stands, and where each node went.
    std::vector<std::size_t> place_of_node;
    for (std::size_t node = chain[Chain::head].next; node != none; node = chain[node].next) {
        if (place_of_node.size() <= node)
            place_of_node.resize(node + 1, none);
        place_of_node[node] = merged_.size();
        if (chain[node].new_to_window) {
            window_list_kept_ = false;
            new_to_window_.push_back(merged_.size());
        }
        merged_.push_back(chain[node].taken);
    }
    const auto place = [&](std::size_t node) -> std::optional<std::size_t> {
        if (node == none || node >= place_of_node.size() || place_of_node[node] == none)
            return std::nullopt;
        return place_of_node[node];
    };
    window_places_.reserve(window.size());
    for (std::size_t k = 0; k < window.size(); ++k)
        window_places_.push_back(place(node_of_window[k]));
    file_places_.reserve(file.size());
    for (std::size_t j = 0; j < file.size(); ++j)
        file_places_.push_back(place(node_of_file[j]));
    for (const Pending& p : pending)
        conflicts_.push_back({place(p.node), p.base, p.window, p.file});
    std::sort(conflicts_.begin(), conflicts_.end(), [](const Conflict& a, const Conflict& b) {
        // In list order; records the window removed last, in the file's order.
        if (a.merged.has_value() != b.merged.has_value())
            return a.merged.has_value();
        return a.merged ? *a.merged < *b.merged : a.file < b.file;
    });
}

bool RecordMerge::is_file_list(std::size_t file_size) const {
    if (merged_.size() != file_size)
        return false;
    for (std::size_t i = 0; i < merged_.size(); ++i) {
        if (merged_[i].side != Side::File || merged_[i].index != i)
            return false;
    }
    return true;
}

bool RecordMerge::is_window_list(std::size_t window_size) const {
    if (!window_list_kept_ || merged_.size() != window_size)
        return false;
    for (std::size_t i = 0; i < merged_.size(); ++i) {
        if (window_places_[i] != i)
            return false;
    }
    return true;
}

} // namespace hotkeys
