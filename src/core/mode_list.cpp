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
    for (const auto& [key, field] : {std::pair{"name", Field::Name}, std::pair{"hotkey", Field::Hotkey}}) {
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
    // The text of a name a few records on is fetched while this one's is read.
    constexpr std::size_t ahead = 8;
    // The hashes of the names of the records from `from` to `to`, sorted.
    const auto hashed = [&doc](std::size_t from, std::size_t to) {
        std::vector<Named> named;
        named.reserve(to - from);
        std::string decoded;
        for (std::size_t i = from; i < to; ++i) {
            doc.prefetch_field(i + ahead, Field::Name);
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
    // the sorted parts merged.
    constexpr std::size_t parallel_from = 4096;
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
    std::vector<Named> named = hashed(0, doc.size() / parts);
    for (auto& other : others) {
        const std::vector<Named> part = other.get();
        const auto middle = named.insert(named.end(), part.begin(), part.end());
        std::inplace_merge(named.begin(), middle, named.end());
    }
    // For each record that repeats a name, the first record with it: within a run of one hash,
    // the run's first unless the name differs, which only a collision of hashes makes so.
    std::vector<std::pair<std::size_t, std::size_t>> repeats;
    for (std::size_t from = 0; from < named.size();) {
        std::size_t to = from + 1;
        while (to < named.size() && named[to].hash == named[from].hash)
            ++to;
        if (to - from > 1) {
            const std::string first_name(*name_of(named[from].index));
            std::map<std::string, std::size_t> others;
            for (std::size_t k = from + 1; k < to; ++k) {
                const std::size_t index = named[k].index;
                const std::string_view name = *name_of(index);
                if (name == first_name) {
                    repeats.emplace_back(index, named[from].index);
                } else if (const auto [it, added] = others.emplace(name, index); !added) {
                    repeats.emplace_back(index, it->second);
                }
            }
        }
        from = to;
    }
    std::vector<Named>().swap(named);
    std::sort(repeats.begin(), repeats.end());
    // Each record's own faults first, then its repeated name, in the records' order.
    std::vector<Problem> found;
    auto repeat = repeats.begin();
    for (std::size_t i = 0; i < doc.size(); ++i) {
        doc.prefetch_field(i + ahead, Field::Name);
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
    if (const auto name = doc.field_text(index, Field::Name); name && !name->empty() && first_named < index)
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
