#include "mode_list.h"

#include <algorithm>
#include <functional>
#include <future>
#include <map>
#include <system_error>
#include <thread>

namespace hotkeys {
namespace {

using Field = ConfigDocument::Field;

// The faults of one record that need no other record: not an object, a missing or non-text name
// or hotkey, an empty name.
void own_problems(const ConfigDocument& doc, std::size_t index,
                  std::vector<ModeList::Problem>& found) {
    if (!doc.is_record(index)) {
        found.push_back({index, "is " + doc.kind_of(index) + ", not an object"});
        return;
    }
    for (const auto& [key, field] :
         {std::pair{"name", Field::Name}, std::pair{"hotkey", Field::Hotkey}}) {
        if (!doc.has_field(index, field))
            found.push_back({index, std::string("has no ") + key});
        else if (!doc.has_text(index, field))
            found.push_back({index, std::string("its ") + key + " is not text"});
    }
    if (doc.has_empty_text(index, Field::Name))
        found.push_back({index, "its name is empty"});
}

ModeList::Problem repeated_name(std::size_t index, const std::string& name, std::size_t first) {
    return {index,
            "its name \"" + name + "\" is also the name of mode " + std::to_string(first + 1)};
}

} // namespace

std::vector<ModeList::Problem> ModeList::record_problems(const ConfigDocument& doc) {
    // Repeated names are found from the names' hashes, sorted: sixteen bytes a record, where an
    // index of the names themselves would hold a copy of each. Records whose hashes agree are
    // then compared by name.
    struct Named {
        std::size_t hash;
        std::size_t index;
        bool operator<(const Named& other) const {
            return hash != other.hash ? hash < other.hash : index < other.index;
        }
    };
    std::string scratch;
    const auto name_of = [&](std::size_t index) {
        return doc.is_record(index) ? doc.field_text_view(index, Field::Name, scratch)
                                    : std::nullopt;
    };
    // The hashes of the names of the records from `from` to `to`, sorted.
    const auto hashed = [&doc](std::size_t from, std::size_t to) {
        std::vector<Named> named;
        named.reserve(to - from);
        std::string decoded;
        for (std::size_t i = from; i < to; ++i) {
            if (!doc.is_record(i))
                continue;
            if (const auto name = doc.field_text_view(i, Field::Name, decoded);
                name && !name->empty())
                named.push_back({std::hash<std::string_view>{}(*name), i});
        }
        std::sort(named.begin(), named.end());
        return named;
    };
    // At many records, the names are decoded and hashed in parts on threads of their own, and
    // the sorted parts merged. Below some 30,000 records this takes a few milliseconds, less than
    // the threads' own cost in memory.
    constexpr std::size_t parallel_from = 32768;
    const std::size_t parts =
        doc.size() < parallel_from
            ? 1
            : std::clamp<std::size_t>(std::thread::hardware_concurrency() / 2, 1, 4);
    std::vector<std::future<std::vector<Named>>> others;
    for (std::size_t part = 1; part < parts; ++part) {
        const std::size_t from = doc.size() * part / parts;
        const std::size_t to = doc.size() * (part + 1) / parts;
        try {
            others.push_back(std::async(std::launch::async, hashed, from, to));
        } catch (const std::system_error&) {
            others.push_back(std::async(std::launch::deferred, hashed, from, to));
        }
    }
    std::vector<std::vector<Named>> sorted;
    sorted.reserve(parts);
    sorted.push_back(hashed(0, doc.size() / parts));
    for (auto& other : others)
        sorted.push_back(other.get());
    // The parts are walked as one sorted list, each at its own place: merged as they are read,
    // with no copy of them all.
    std::vector<std::size_t> place(sorted.size(), 0);
    const auto next = [&]() -> const Named* {
        std::size_t least = sorted.size();
        for (std::size_t part = 0; part < sorted.size(); ++part) {
            if (place[part] < sorted[part].size() &&
                (least == sorted.size() || sorted[part][place[part]] < sorted[least][place[least]]))
                least = part;
        }
        return least == sorted.size() ? nullptr : &sorted[least][place[least]++];
    };
    // For each record that repeats a name, the first record with it: within a run of one hash,
    // the run's first unless the name differs, which only a collision of hashes makes so.
    std::vector<std::pair<std::size_t, std::size_t>> repeats;
    std::vector<std::size_t> run; // the records of one hash, in their order
    for (const Named* named = next(); named != nullptr;) {
        run.assign(1, named->index);
        const std::size_t hash = named->hash;
        while ((named = next()) != nullptr && named->hash == hash)
            run.push_back(named->index);
        if (run.size() < 2)
            continue;
        const std::string first_name(*name_of(run.front()));
        std::map<std::string, std::size_t> others_named;
        for (std::size_t k = 1; k < run.size(); ++k) {
            const std::string_view name = *name_of(run[k]);
            if (name == first_name) {
                repeats.emplace_back(run[k], run.front());
            } else if (const auto [it, added] = others_named.emplace(name, run[k]); !added) {
                repeats.emplace_back(run[k], it->second);
            }
        }
    }
    std::vector<std::vector<Named>>().swap(sorted);
    std::sort(repeats.begin(), repeats.end());
    // Each record's own faults first, then its repeated name, in the records' order.
    std::vector<Problem> found;
    auto repeat = repeats.begin();
    for (std::size_t i = 0; i < doc.size(); ++i) {
        own_problems(doc, i, found);
        if (repeat != repeats.end() && repeat->first == i) {
            found.push_back(repeated_name(i, std::string(*name_of(i)), repeat->second));
            ++repeat;
        }
    }
    return found;
}

std::vector<ModeList::Problem> ModeList::problems_of(const ConfigDocument& doc, std::size_t index,
                                                     std::size_t first_named) {
    std::vector<Problem> found;
    if (index >= doc.size())
        return found;
    own_problems(doc, index, found);
    if (!doc.is_record(index))
        return found;
    if (const auto name = doc.field_text(index, Field::Name);
        name && !name->empty() && first_named < index)
        found.push_back(repeated_name(index, *name, first_named));
    return found;
}

std::string ModeList::describe(const Problem& problem) {
    return "Mode " + std::to_string(problem.index + 1) + ": " + problem.text;
}

std::vector<std::size_t> ModeList::rows_of(const ConfigDocument& doc) {
    std::vector<std::size_t> rows;
    rows.reserve(doc.size());
    for (std::size_t i = 0; i < doc.size(); ++i) {
        if (doc.is_record(i))
            rows.push_back(i);
    }
    return rows;
}

ModeList::Listing ModeList::list(const ConfigDocument& doc) {
    Listing listing;
    listing.rows = rows_of(doc);
    std::future<std::vector<Problem>> problems;
    try {
        problems = std::async(std::launch::async, [&doc] { return record_problems(doc); });
    } catch (const std::system_error&) {
        problems = std::async(std::launch::deferred, [&doc] { return record_problems(doc); });
    }
    listing.marks = ModeMarks(doc, listing.rows);
    listing.problems = problems.get();
    return listing;
}

} // namespace hotkeys
