/*
 * Merges the window's document and the file's against their common base, and works out what is
 * written, shown and kept as the next base. RecordMerge decides which version of each record
 * stands and where; the code here turns its indices into lists of elements, each a document
 * pointer with an index, and has the file's document write them, so members outside the modes come
 * from the file. merge() prepares one outcome with the window's side of each conflict and, where
 * there are conflicts, a second with the file's side. follow() reads the file itself and builds a
 * new base in which conflicting records keep their old version. Places from one list mean nothing
 * in another, so each step translates them.
 */
#include "sync/document_merge.h"

#include "settings/mode_rules.h"
#include "settings/record_label.h"
#include "storage/config_file.h"

namespace hotkeys::DocumentMerge {
namespace {

// The merged settings in the written form: the file's members with the merged modes.
std::string merged_text(const RecordMerge& records, const ConfigDocument& window,
                        const ConfigDocument& file) {
    // When the merged list is the file's own, element for element, the document is written whole
    // and no element list is needed.
    if (records.is_file_list(file.size()))
        return file.write(ConfigFile::newline());
    std::vector<ConfigDocument::ElementOf> elements;
    elements.reserve(records.merged().size());
    for (const RecordMerge::Taken& taken : records.merged())
        elements.push_back(
            {taken.side == RecordMerge::Side::Window ? &window : &file, taken.index});
    return file.write_with_elements(elements, ConfigFile::newline());
}

// The merge with the file's side of each conflict.
Theirs theirs_text(const RecordMerge& records, const ConfigDocument& window,
                   const ConfigDocument& file) {
    const std::vector<RecordMerge::Taken>& merged = records.merged();
    // For each merged element, the file's element that stands in its place (or none, where it is
    // left out); the records the window removed go before the merged element given.
    std::vector<std::optional<RecordMerge::Taken>> at(merged.begin(), merged.end());
    // Slot i holds what goes before merged element i; the one extra slot takes what goes after the
    // last.
    std::vector<std::vector<std::size_t>> put_back(merged.size() + 1);
    for (const RecordMerge::Conflict& conflict : records.conflicts()) {
        if (conflict.merged) {
            // Cleared first, so that the place stays empty when the file has no version to put
            // there.
            at[*conflict.merged].reset();
            if (conflict.file)
                at[*conflict.merged] = RecordMerge::Taken{RecordMerge::Side::File, *conflict.file};
        } else if (conflict.file) {
            // Walks back from the record to the nearest earlier file element that has a merged
            // place. For file element 3, with element 2 placed nowhere and element 1 at place 1,
            // before becomes 2. With no such element it stays 0, the front of the list.
            std::size_t before = 0;
            for (std::size_t j = *conflict.file; j-- > 0;) {
                if (const auto place = records.file_places()[j]) {
                    before = *place + 1;
                    break;
                }
            }
            put_back[before].push_back(*conflict.file);
        }
    }
    Theirs theirs;
    std::vector<ConfigDocument::ElementOf> elements;
    // Maps a place in the merged list to one in this list; left-out elements keep no value.
    std::vector<std::optional<std::size_t>> new_place(merged.size());
    for (std::size_t i = 0; i <= merged.size(); ++i) {
        for (const std::size_t j : put_back[i]) {
            theirs.taken.push_back(elements.size());
            elements.push_back({&file, j});
        }
        // The last pass, at merged.size(), exists only for the records put back at the end.
        if (i == merged.size() || !at[i])
            continue;
        const bool replaced = at[i]->side != merged[i].side || at[i]->index != merged[i].index;
        if (replaced)
            theirs.taken.push_back(elements.size());
        // Must be read before the push, while the size is still the index the element will get.
        new_place[i] = elements.size();
        elements.push_back(
            {at[i]->side == RecordMerge::Side::Window ? &window : &file, at[i]->index});
    }
    // Two steps: window to merged, then merged to this list. A window element at merged place 3
    // with one record put back before it and none left out ends at 4.
    for (const std::optional<std::size_t>& place : records.window_places())
        theirs.window_places.push_back(place ? new_place[*place] : std::nullopt);
    theirs.written = file.write_with_elements(elements, ConfigFile::newline());
    return theirs;
}

} // namespace

Merge merge(const ConfigDocument& base, const ConfigDocument& window, const ConfigDocument& file) {
    Merge result;
    const RecordMerge records(base, window, file);
    for (const RecordMerge::Conflict& conflict : records.conflicts()) {
        result.conflicts.push_back(conflict_name(conflict, window, file));
        OtherSide other;
        other.window_removed = !conflict.window;
        other.file_removed = !conflict.file;
        if (conflict.file) {
            other.name = file.field_text(*conflict.file, ConfigDocument::Field::Name);
            other.hotkey = file.field_text(*conflict.file, ConfigDocument::Field::Hotkey);
            other.prompt = file.field_text(*conflict.file, ConfigDocument::Field::Prompt);
        }
        // Pushed once per conflict, like the name above, so both vectors share their indices.
        result.other_sides.push_back(std::move(other));
    }
    if (!records.conflicts().empty())
        result.theirs = theirs_text(records, window, file);
    // Equal order is not enough: a record that took the file's version at the same place also
    // counts as a change.
    result.modes_changed = !records.is_window_list(window.size());
    result.window_places = records.window_places();
    result.written = merged_text(records, window, file);
    return result;
}

std::string conflict_name(const RecordMerge::Conflict& conflict, const ConfigDocument& window,
                          const ConfigDocument& file) {
    std::string name;
    if (conflict.window)
        name = window.field_text_or_empty(*conflict.window, ConfigDocument::Field::Name);
    if (name.empty() && conflict.file)
        name = file.field_text_or_empty(*conflict.file, ConfigDocument::Field::Name);
    if (!name.empty())
        return name;
    // A record without a name is named by its place, as the list's marks name it.
    return place_label(conflict.window ? *conflict.window : conflict.file.value_or(0));
}

std::optional<Followed> follow(const QString& path,
                               const std::shared_ptr<const ConfigDocument>& base,
                               const std::shared_ptr<const std::string>& seen,
                               const ConfigDocument& window) {
    ConfigFile::LoadResult now = ConfigFile::load(path);
    if (now.status != ConfigFile::LoadStatus::Loaded)
        return std::nullopt;
    ConfigDocument& file = now.document;
    // Compares content, so a file touched or rewritten with the same text gives nothing. A null
    // seen skips the test and the merge goes ahead.
    if (seen && file.source() == *seen)
        return std::nullopt;
    // Stands in for a missing base. It has to outlive the element list further down, which points
    // to the base document.
    const ConfigDocument no_file;
    const ConfigDocument& base_document = base ? *base : no_file;
    const RecordMerge records(base_document, window, file);
    Followed followed;
    followed.window_places = records.window_places();
    followed.new_to_window = records.new_to_window();
    for (const RecordMerge::Conflict& conflict : records.conflicts()) {
        if (!conflict.merged)
            continue;
        OtherVersion other;
        other.index = *conflict.merged;
        other.removed = !conflict.file;
        if (conflict.file) {
            other.name = file.field_text(*conflict.file, ConfigDocument::Field::Name);
            other.hotkey = file.field_text(*conflict.file, ConfigDocument::Field::Hotkey);
        }
        followed.others.push_back(std::move(other));
    }
    // Taken while the document is still intact, since it may be moved into the next base below.
    followed.seen = file.shared_source();
    // The window takes the file's document as it is where the merged modes are the file's: it
    // shares its text.
    if (records.is_file_list(file.size()))
        followed.document = file;
    else
        followed.document.adopt(merged_text(records, window, file));
    if (records.conflicts().empty()) {
        // The move comes after the window's document was made from the file; nothing reads the
        // file's document after it.
        followed.base = std::make_shared<const ConfigDocument>(std::move(file));
    } else {
        // A record the file removed stands in the next base where the window's version stands
        // in the list: after the file's element before it there.
        std::vector<std::optional<std::size_t>> old_version(file.size());
        // The inverse of file_places(): for each merged place, the file element there, or none
        // where only the window has one.
        std::vector<std::optional<std::size_t>> file_at(records.merged().size());
        for (std::size_t j = 0; j < file.size(); ++j) {
            if (const auto place = records.file_places()[j])
                file_at[*place] = j;
        }
        // For each place, the slot after the file's last element before it.
        std::vector<std::size_t> slot_before(records.merged().size(), 0);
        // With file elements 0 and 1 at merged places 0 and 2, the slots are 0, 1, 1: a record at
        // place 1 that the file removed goes to slot 1, between the two.
        for (std::size_t place = 1; place < slot_before.size(); ++place)
            slot_before[place] =
                file_at[place - 1] ? *file_at[place - 1] + 1 : slot_before[place - 1];
        std::vector<std::vector<std::size_t>> removed_after(file.size() + 1);
        for (const RecordMerge::Conflict& conflict : records.conflicts()) {
            if (conflict.file) {
                // Keeping the base's version here makes both sides still differ from it at the
                // next merge.
                old_version[*conflict.file] = conflict.base;
                continue;
            }
            // Without a place in the list, before every element of the file.
            const std::size_t slot = conflict.merged ? slot_before[*conflict.merged] : 0;
            removed_after[slot].push_back(conflict.base);
        }
        std::vector<ConfigDocument::ElementOf> elements;
        for (std::size_t slot = 0; slot <= file.size(); ++slot) {
            for (const std::size_t old : removed_after[slot])
                elements.push_back({&base_document, old});
            // The slot past the last file element holds only removed records, so there is no
            // element to add.
            if (slot == file.size())
                break;
            elements.push_back(old_version[slot]
                                   ? ConfigDocument::ElementOf{&base_document, *old_version[slot]}
                                   : ConfigDocument::ElementOf{&file, slot});
        }
        ConfigDocument next_base;
        // The list points into the file's document and the old base, so both must stay unchanged
        // until this text is written.
        next_base.adopt(file.write_with_elements(elements, ConfigFile::newline()));
        followed.base = std::make_shared<const ConfigDocument>(std::move(next_base));
    }
    // The rows come from the finished document, and the marks need both.
    followed.rows = ModeRules::rows_of(followed.document);
    followed.marks = ModeMarks(followed.document, followed.rows);
    return followed;
}

} // namespace hotkeys::DocumentMerge
