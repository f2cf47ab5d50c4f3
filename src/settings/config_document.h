#pragma once

#include "json/json_syntax.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hotkeys {

// The settings: config.json's text as it was read or last written, an index of where each
// top-level member and each element of `modes` stands in it, and the records that edits made,
// kept in the written form. Values are decoded only when asked for: a record's name, hotkey and
// prompt when shown, the rest only when written, straight from the text. Member names are read
// where the index needs them (to find `modes` and a record's fields, and a name that repeats),
// decoded only where they hold an escape. Values therefore keep what the
// text says, also what a generic document could not hold (whole numbers of any size, NaN, a lone
// surrogate).
//
// The top level is an object and `modes`, when present, an array: read() refuses anything else.
// Elements of `modes` are addressed by their position; those that are not objects are kept and
// written as they are, like every member other than `modes`.
class ConfigDocument {
public:
    // Where a read stopped: the offset in the text (after a byte order mark) and what is wrong
    // there, in plain words without a final full stop.
    struct Fault {
        std::size_t offset = 0;
        std::string message;
    };

    // The default document, for a config.json that does not exist yet: an empty `api_key` and no
    // modes. It has no text of a file.
    ConfigDocument();

    // Reads `text` (UTF-8, a leading byte order mark skipped); the document takes it. On a fault,
    // nothing is returned, `text` is left as it was and `fault` says what and where.
    static std::optional<ConfigDocument> read(std::string&& text, Fault& fault);

    // The text the document was read from, or last written as (with adopt()), and whether it came
    // from a file at all.
    const std::string& source() const { return *source_; }
    bool has_source() const { return has_source_; }
    // The same text, shared: copies of the document share it too, so a copy costs its index
    // alone, and the text outlives the document where another holder keeps it (the window's
    // last look at the file).
    const std::shared_ptr<const std::string>& shared_source() const { return source_; }

    // Changes with every edit and adopt(), and never comes back: two documents with the same
    // stamp hold the same settings (a copy keeps it).
    std::uint64_t stamp() const { return stamp_; }

    // The whole document in the written form, with `newline` between lines.
    std::string write(std::string_view newline = "\n") const;
    // Takes `written`, settings in the written form as a document wrote them (write(),
    // write_with_modes_of()), as its text and indexes it anew: the edits are then part of it.
    // Where its modes are not the ones the document had, whoever shows the rows shows them anew.
    void adopt(std::string written);
    // This document with `other`'s modes in place of its own (or without any, when `other` has
    // none), in the written form.
    std::string write_with_modes_of(const ConfigDocument& other,
                                    std::string_view newline = "\n") const;

    // The element at `index` alone in the written form, at its depth in the file, with line
    // feeds: two elements are the same when these are.
    std::string write_element(std::size_t index) const;
    // The element's own text, as it stands in the file or as an edit wrote it: elements whose
    // texts are the same are the same, though the same elements may be written otherwise.
    std::string_view element_text(std::size_t index) const;

    // Whether the element at `index` is, without a look at its text, the same as `other`'s at
    // `other_index`: both stand at one place of one shared text, or are one edit shared by
    // copies of a document. False says nothing.
    bool is_shared_element(std::size_t index, const ConfigDocument& other,
                           std::size_t other_index) const;

    // Where the element starts in source(), or none (SIZE_MAX) for one an edit wrote.
    std::size_t element_offset(std::size_t index) const {
        return index < size() && !elements()[index].edited ? elements()[index].begin : SIZE_MAX;
    }

    // An element of some document's `modes`.
    struct ElementOf {
        const ConfigDocument* document;
        std::size_t index;
    };
    // This document with `modes` made of `elements`, in that order, in the written form. The
    // member keeps its place; a document without one gets it at the end, unless `elements` is
    // empty.
    std::string write_with_elements(const std::vector<ElementOf>& elements,
                                    std::string_view newline = "\n") const;

    // The elements of `modes`. Every member below that takes an element's index checks it: an
    // index out of range is no element (no record, no field, nothing to change), and only a
    // record is searched for fields or edited, so that no walk runs past the text.
    std::size_t size() const { return elements().size(); }
    bool is_record(std::size_t index) const;
    // "an object", "a string"... for messages; empty for an index out of range.
    std::string kind_of(std::size_t index) const;

    // One of a record's fields: name, hotkey or prompt.
    enum class Field { Name, Hotkey, Prompt };

    // Whether the record has the field, and whether it is text.
    bool has_field(std::size_t index, Field field) const;
    bool has_text(std::size_t index, Field field) const;
    // Whether the field is the empty text, told without decoding it: every escape stands for a
    // character, so only "" is empty.
    bool has_empty_text(std::size_t index, Field field) const;
    // The field's text (UTF-8), or none when it is missing or not text.
    std::optional<std::string> field_text(std::size_t index, Field field) const;
    // The field's text, or the empty string when it is missing or not text.
    std::string field_text_or_empty(std::size_t index, Field field) const;
    // field_text() without a copy where the text holds the field's characters as they are;
    // otherwise decoded into `scratch`, which the view then points into.
    std::optional<std::string_view> field_text_view(std::size_t index, Field field,
                                                    std::string& scratch) const;

    // Appends a record with exactly the members name, hotkey and prompt, in that order, creating
    // `modes` at the end of the document when it has none.
    void append(const std::string& name, const std::string& hotkey, const std::string& prompt);
    // Sets the name, hotkey and prompt of the record at `index`: a member it has keeps its
    // position, a missing one is appended, and every other member stays as it was. A field
    // given as none is left as it is, whatever its value, or missing when it is missing. Returns
    // false, changing nothing, where there is no record at `index`.
    bool set_fields(std::size_t index, const std::optional<std::string>& name,
                    const std::optional<std::string>& hotkey,
                    const std::optional<std::string>& prompt);
    // Removes the element at `index` alone; false, changing nothing, where there is none.
    bool remove(std::size_t index);
    // Moves the element at `from` to stand just before the element now at `before` (size() or
    // more moves it to the end); the others keep their order. Returns its new position, or
    // `from` itself, changing nothing, where there is no element at `from`.
    std::size_t move(std::size_t from, std::size_t before);

private:
    // A document without any text yet, for read() to fill.
    struct Empty {};
    explicit ConfigDocument(Empty) {}

    static constexpr std::size_t none = SIZE_MAX;
    // A top-level member: where its name and its value stand in the text (none for a `modes`
    // that an edit added).
    struct Member {
        std::size_t key = none;
        std::size_t value = none;
        bool is_modes = false;
    };
    // An element of `modes`: where it stands, in the document's text or in the record an edit
    // wrote, and where the values of its name, hotkey and prompt start there. Whether it is a
    // record and which of those values are text is noted too: the list asks that of every
    // record, and the text itself, scattered over a large file, is slow to look at again.
    struct Element {
        std::size_t begin = 0;
        bool is_record = false;
        std::uint8_t text_fields = 0; // a bit for each field whose value is text
        // Where each field's value starts, or none for a field the record does not have.
        std::size_t field_value[3] = {none, none, none};
        std::shared_ptr<const std::string> edited;
    };
    // Where the value of a field of the element at `index` starts in its source, or none.
    std::size_t field_offset(std::size_t index, Field field) const;

    // A member of a record: where its name and its value start, and which field it is (-1 for
    // none).
    struct FieldAt {
        std::size_t key;
        std::size_t value;
        int field;
    };

    const Element& element(std::size_t index) const { return elements()[index]; }
    std::string_view element_source(std::size_t index) const {
        const Element& e = elements()[index];
        return e.edited ? std::string_view(*e.edited) : std::string_view(*source_);
    }
    // Notes where the fields of an element an edit wrote stand in `text`; returns the offset past
    // the element.
    static std::size_t find_fields(std::string_view text, Element& element);
    // Notes the member of a record whose name is at `key` and whose value is at `value`, when it
    // is one of the fields. Told of every member in order, the element ends with each field's
    // last value, as the reader keeps it.
    static void note_field(std::string_view text, Element& element, std::size_t key,
                           std::size_t value);
    bool has_modes() const;
    // Indexes `text`, which has been checked and is to be the document's, by a walk of its own.
    void index(std::string_view text, std::size_t root);
    // Indexes a text from what its check, or that walk, tells of it (the class is in the source).
    class Indexer;
    // Marks the document as changed.
    void touch();
    void write_modes(class JsonWriter& writer, std::string_view newline) const;
    void write_element(JsonWriter& writer, std::string_view newline, std::size_t index) const;
    // Writes the value at `at` of the text, at `depth`.
    void write_value(JsonWriter& writer, std::string_view newline, std::size_t at,
                     std::size_t depth) const;
    // Writes the members, with `modes` written by `write_modes_of` where `modes_wanted`.
    template <typename WriteModes>
    void write_members(JsonWriter& writer, bool modes_wanted, WriteModes write_modes_of) const;

    std::shared_ptr<const std::string> source_;
    std::uint64_t stamp_ = 0;
    bool has_source_ = false;
    // The line break of the text when the document wrote it itself (adopt()), which is then in
    // the written form throughout; empty for text from elsewhere.
    std::string written_newline_;
    std::vector<Member> members_;
    // The elements, shared by copies of the document until one of them changes them: the window
    // keeps a copy of what it read, which then costs nothing until the first edit.
    const std::vector<Element>& elements() const {
        static const std::vector<Element> none_yet;
        return elements_ ? *elements_ : none_yet;
    }
    // The elements for a change: this document's own, copied first where they are shared.
    std::vector<Element>& own_elements();
    std::shared_ptr<std::vector<Element>> elements_;
};

} // namespace hotkeys
