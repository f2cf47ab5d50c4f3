#include "settings/config_document.h"

#include "json/json_chars.h"
#include "json/json_syntax.h"
#include "json/json_text.h"
#include "json/json_writer.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <new>

namespace hotkeys {
namespace {

constexpr std::string_view default_text = "{\n  \"api_key\": \"\",\n  \"modes\": []\n}";
constexpr std::string_view field_names[] = {"name", "hotkey", "prompt"};
// Records sit at this depth of the written form: in `modes`, in the top-level object.
constexpr std::size_t record_depth = 2;

// The string at `key` of checked text (a member name or a value), decoded into `decoded` only
// when it holds an escape.
std::string_view string_at(std::string_view text, std::size_t key, std::string& decoded) {
    bool escaped = false;
    const std::string_view raw = JsonText::spelled_string(text, key, escaped);
    if (!escaped)
        return raw;
    JsonText::decode_string_into(text, key, decoded);
    return decoded;
}

// Which of the fields the member name at `key` is, or -1.
int field_at(std::string_view text, std::size_t key) {
    std::string decoded;
    const std::string_view name = string_at(text, key, decoded);
    for (int field = 0; field < 3; ++field) {
        if (name == field_names[field])
            return field;
    }
    return -1;
}

// `written`, which separates its lines with line feeds, written with `newline` instead. Text in
// the written form holds a line feed nowhere but between lines.
void put_lines(JsonWriter& writer, std::string_view written, std::string_view newline) {
    if (newline == "\n") {
        writer.put(written);
        return;
    }
    JsonChars::put_line_breaks(written, newline,
                               [&writer](std::string_view part) { writer.put(part); });
}

// Stamps for the documents' states, never given twice in the program's life.
std::uint64_t next_stamp() {
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

// The top-level member told of last, with its value's offset.
class LastMember : public JsonSyntax::Outline {
public:
    std::size_t depth() const override { return 1; }
    void member(std::size_t, std::size_t key, std::size_t value) override {
        key_ = key;
        value_ = value;
    }
    void element(std::size_t, std::size_t) override {}
    std::optional<std::size_t> key_;
    std::size_t value_ = 0;
};

// Whether a fault at `offset` of `text` lies in the value of the top-level `api_key`, or just
// after it with no white space between: the user's secret, which no message may quote.
bool in_secret_value(std::string_view text, std::size_t offset) {
    // The members before the fault, and the one whose value starts there, are told of.
    LastMember last;
    JsonSyntax::first_fault(text.substr(0, offset + 1), &last);
    if (!last.key_ || last.value_ > offset)
        return false;
    std::string decoded;
    if (string_at(text, *last.key_, decoded) != "api_key")
        return false;
    // A value that ended before the fault, with white space between, is not at fault.
    const std::string_view before = text.substr(last.value_, offset - last.value_);
    const bool ended = !before.empty() && !JsonSyntax::first_fault(before);
    return !ended || !JsonChars::is_space(before.back());
}

} // namespace

ConfigDocument::ConfigDocument()
    : source_(std::make_shared<const std::string>(default_text)), stamp_(next_stamp()) {
    index(*source_, 0);
}

void ConfigDocument::touch() {
    stamp_ = next_stamp();
}

// Builds the index from what a check's outline (or index()'s walk) tells of a text: the top-level
// members, the elements of each `modes` that is a list (the last one's are kept), and the members
// of each element that is a record. A check's offsets count from after a byte order mark.
class ConfigDocument::Indexer : public JsonSyntax::Outline {
public:
    Indexer(ConfigDocument& document, std::string_view text, std::size_t shift)
        : document_(document), text_(text), shift_(shift) {
        document_.members_.clear();
        document_.elements_ = std::make_shared<std::vector<Element>>();
    }

    std::size_t depth() const override { return 3; }
    // Whether the top-level member last told of is a `modes` that is a list, and whether its
    // element last told of is a record: a walk of its own goes into those alone.
    bool in_modes() const { return in_modes_; }
    bool in_record() const { return in_record_; }

    void member(std::size_t depth, std::size_t key, std::size_t value) override {
        key += shift_;
        value += shift_;
        if (depth == 1) {
            in_record_ = false;
            std::string decoded;
            const bool is_modes = string_at(text_, key, decoded) == "modes";
            document_.members_.push_back({key, value, is_modes});
            in_modes_ = is_modes && text_[value] == '[';
            if (in_modes_) {
                document_.elements_->clear();
                // Room for an element in every 256 bytes that follow, as many as most files
                // hold: the index grows in place, with few copies of what it holds so far, and
                // finish() keeps only what the elements take. Without the room, it grows as it
                // must.
                try {
                    document_.elements_->reserve((text_.size() - value) / 256);
                } catch (const std::bad_alloc&) {
                }
            }
        } else if (depth == 3 && in_record_) {
            note_field(text_, document_.elements_->back(), key, value);
        }
    }

    void element(std::size_t depth, std::size_t value) override {
        if (depth != 2 || !in_modes_)
            return;
        Element& element = document_.elements_->emplace_back();
        element.begin = value + shift_;
        element.is_record = text_[element.begin] == '{';
        in_record_ = element.is_record;
    }

    // Once the whole text was told of without a fault: members named twice count once, and a
    // later `modes` that is no list leaves none.
    void finish() {
        JsonText::keep_first_place_last_value(text_, document_.members_);
        std::vector<Element>& elements = *document_.elements_;
        for (const Member& member : document_.members_) {
            if (member.is_modes && text_[member.value] != '[')
                elements.clear();
        }
        // The index grew element by element; it is kept as long as the document, often
        // unchanged.
        elements.shrink_to_fit();
    }

private:
    ConfigDocument& document_;
    std::string_view text_;
    std::size_t shift_;
    bool in_modes_ = false;  // among the elements of a `modes` that is a list
    bool in_record_ = false; // among the members of the last element, a record
};

void ConfigDocument::index(std::string_view text, std::size_t root) {
    // A walk of a text known to be JSON tells the indexer what a check would.
    Indexer indexer(*this, text, 0);
    JsonText::for_each_member(text, root, [&](std::size_t key, std::size_t value) {
        indexer.member(1, key, value);
        if (!indexer.in_modes())
            return JsonText::skip_value(text, value);
        return JsonText::for_each_element(text, value, [&](std::size_t at) {
            indexer.element(2, at);
            if (!indexer.in_record())
                return JsonText::skip_value(text, at);
            return JsonText::for_each_member(text, at, [&](std::size_t name, std::size_t field) {
                indexer.member(3, name, field);
                return JsonText::skip_value(text, field);
            });
        });
    });
    indexer.finish();
}

std::optional<ConfigDocument> ConfigDocument::read(std::string&& text, Fault& fault) {
    const std::size_t skipped = byte_order_mark_length(text);
    // The check tells the index where things stand on its way: the text is walked once.
    ConfigDocument document{Empty{}};
    Indexer indexer(document, text, skipped);
    const std::string_view checked = std::string_view(text).substr(skipped);
    std::optional<JsonSyntax::Fault> syntax;
    try {
        syntax = JsonSyntax::check(checked, &indexer);
    } catch (const std::bad_alloc&) {
        // The index of a huge text could not be held. Where the text has a fault, that is what
        // the user is to learn, as when nothing was indexed on the way.
        document.elements_.reset();
        syntax = JsonSyntax::check(checked);
        if (!syntax)
            throw;
    }
    if (syntax) {
        // The api_key's text is a secret: a fault in it is told without it.
        if (!syntax->unquoted.empty() && in_secret_value(checked, syntax->offset))
            syntax->message =
                syntax->unquoted + " (in the value of \"api_key\", whose text is not shown)";
        fault = {syntax->offset, std::move(syntax->message)};
        return std::nullopt;
    }
    const std::size_t root = JsonSyntax::root_offset(checked);
    if (checked[root] != '{') {
        fault = {root, "the settings must be one object in braces { }, but the file holds " +
                           JsonText::kind_at(checked, root)};
        return std::nullopt;
    }
    // Indexed while the caller still owns the text, which it keeps on a fault, as with every
    // other fault; the index holds offsets, which stay true when the text moves.
    indexer.finish();
    for (const Member& member : document.members_) {
        if (member.is_modes && text[member.value] != '[') {
            fault = {member.value - skipped,
                     "\"modes\" must be a list in brackets [ ], but it is " +
                         JsonText::kind_at(text, member.value)};
            return std::nullopt;
        }
    }
    document.source_ = std::make_shared<const std::string>(std::move(text));
    document.has_source_ = true;
    document.touch();
    return document;
}

std::vector<ConfigDocument::Element>& ConfigDocument::own_elements() {
    // Held by this document alone, the count cannot grow meanwhile: a copy is made from a
    // holder, and there is none other.
    if (!elements_)
        elements_ = std::make_shared<std::vector<Element>>();
    else if (elements_.use_count() > 1)
        elements_ = std::make_shared<std::vector<Element>>(*elements_);
    else
        // A copy let go on another thread had read the elements before: those reads come
        // before the change.
        std::atomic_thread_fence(std::memory_order_acquire);
    return *elements_;
}

std::size_t ConfigDocument::find_fields(std::string_view text, Element& element) {
    element.is_record = text[element.begin] == '{';
    if (!element.is_record)
        return JsonText::skip_value(text, element.begin);
    element.text_fields = 0;
    std::fill(std::begin(element.field_value), std::end(element.field_value), none);
    return JsonText::for_each_member(text, element.begin, [&](std::size_t key, std::size_t value) {
        note_field(text, element, key, value);
        return JsonText::skip_value(text, value);
    });
}

void ConfigDocument::note_field(std::string_view text, Element& element, std::size_t key,
                                std::size_t value) {
    const int field = field_at(text, key);
    if (field < 0)
        return;
    // A field named again stands for the one before, as the reader keeps a repeated member's
    // last value; where the record's first one stood does not matter here.
    element.field_value[field] = value;
    const auto bit = static_cast<std::uint8_t>(1u << field);
    element.text_fields = static_cast<std::uint8_t>(
        text[value] == '"' ? element.text_fields | bit : element.text_fields & ~bit);
}

std::size_t ConfigDocument::field_offset(std::size_t index, Field field) const {
    return element(index).field_value[static_cast<int>(field)];
}

bool ConfigDocument::is_record(std::size_t index) const {
    return index < size() && element(index).is_record;
}

std::string ConfigDocument::kind_of(std::size_t index) const {
    if (index >= size())
        return {};
    return JsonText::kind_at(element_source(index), element(index).begin);
}

bool ConfigDocument::has_field(std::size_t index, Field field) const {
    // Only a record's fields are ever noted.
    return index < size() && field_offset(index, field) != none;
}

bool ConfigDocument::has_text(std::size_t index, Field field) const {
    return index < size() && ((element(index).text_fields >> static_cast<int>(field)) & 1u) != 0;
}

bool ConfigDocument::has_empty_text(std::size_t index, Field field) const {
    if (!has_text(index, field))
        return false;
    const std::string_view text = element_source(index);
    const std::size_t at = field_offset(index, field);
    return at + 1 < text.size() && text[at + 1] == '"';
}

std::optional<std::string> ConfigDocument::field_text(std::size_t index, Field field) const {
    if (!has_text(index, field))
        return std::nullopt;
    return JsonText::decode_string(element_source(index), field_offset(index, field));
}

std::optional<std::string_view> ConfigDocument::field_text_view(std::size_t index, Field field,
                                                                std::string& scratch) const {
    if (!has_text(index, field))
        return std::nullopt;
    return string_at(element_source(index), field_offset(index, field), scratch);
}

std::string ConfigDocument::field_text_or_empty(std::size_t index, Field field) const {
    return field_text(index, field).value_or(std::string());
}

std::string ConfigDocument::write(std::string_view newline) const {
    return write_with_modes_of(*this, newline);
}

std::string ConfigDocument::write_with_modes_of(const ConfigDocument& other,
                                                std::string_view newline) const {
    JsonWriter writer(newline);
    write_members(writer, other.has_modes(),
                  [&](JsonWriter& out) { other.write_modes(out, newline); });
    return writer.finish();
}

std::string ConfigDocument::write_with_elements(const std::vector<ElementOf>& elements,
                                                std::string_view newline) const {
    JsonWriter writer(newline);
    write_members(writer, has_modes() || !elements.empty(), [&](JsonWriter& out) {
        if (elements.empty()) {
            out.put("[]");
            return;
        }
        bool first = true;
        for (const ElementOf& element : elements) {
            out.put(first ? "[" : ",");
            first = false;
            out.start_line(record_depth);
            element.document->write_element(out, newline, element.index);
        }
        out.start_line(1);
        out.put("]");
    });
    return writer.finish();
}

std::string ConfigDocument::write_element(std::size_t index) const {
    if (index >= size())
        return {};
    JsonWriter writer;
    write_element(writer, "\n", index);
    return writer.finish();
}

std::string_view ConfigDocument::element_text(std::size_t index) const {
    if (index >= size())
        return {};
    const std::string_view text = element_source(index);
    const std::size_t begin = element(index).begin;
    return text.substr(begin, JsonText::skip_value(text, begin) - begin);
}

bool ConfigDocument::is_shared_element(std::size_t index, const ConfigDocument& other,
                                       std::size_t other_index) const {
    if (index >= size() || other_index >= other.size())
        return false;
    const Element& mine = element(index);
    const Element& theirs = other.element(other_index);
    if (mine.edited || theirs.edited)
        return mine.edited == theirs.edited;
    return source_ == other.source_ && mine.begin == theirs.begin;
}

bool ConfigDocument::has_modes() const {
    return std::any_of(members_.begin(), members_.end(),
                       [](const Member& member) { return member.is_modes; });
}

template <typename WriteModes>
void ConfigDocument::write_members(JsonWriter& writer, bool modes_wanted,
                                   WriteModes write_modes_of) const {
    bool first = true;
    const auto start_member = [&] {
        writer.put(first ? "{" : ",");
        first = false;
        writer.start_line(1);
    };
    bool modes_written = false;
    for (const Member& member : members_) {
        if (member.is_modes && !modes_wanted)
            continue;
        start_member();
        if (member.key == none)
            writer.put("\"modes\"");
        else
            writer.write_text(*source_, member.key, 1);
        writer.put(": ");
        if (member.is_modes) {
            write_modes_of(writer);
            modes_written = true;
        } else {
            write_value(writer, writer.newline(), member.value, 1);
        }
    }
    if (modes_wanted && !modes_written) {
        start_member();
        writer.put("\"modes\": ");
        write_modes_of(writer);
    }
    if (first) {
        writer.put("{}");
        return;
    }
    writer.start_line(0);
    writer.put("}");
}

void ConfigDocument::write_modes(JsonWriter& writer, std::string_view newline) const {
    if (elements().empty()) {
        writer.put("[]");
        return;
    }
    for (std::size_t i = 0; i < elements().size(); ++i) {
        writer.put(i == 0 ? "[" : ",");
        writer.start_line(record_depth);
        write_element(writer, newline, i);
    }
    writer.start_line(1);
    writer.put("]");
}

void ConfigDocument::write_element(JsonWriter& writer, std::string_view newline,
                                   std::size_t index) const {
    const Element& e = elements()[index];
    if (e.edited)
        put_lines(writer, *e.edited, newline);
    else
        write_value(writer, newline, e.begin, record_depth);
}

void ConfigDocument::write_value(JsonWriter& writer, std::string_view newline, std::size_t at,
                                 std::size_t depth) const {
    // Text the document wrote itself stands in the written form already, at its depth, with the
    // line breaks it was written with: copied as it is where the same line breaks are wanted.
    // Which those were, adopt() tells by a carriage return anywhere in the text, which holds only
    // while the written form has one nowhere but in its line breaks (strings escape it as \r;
    // the fuzz target checks that every written text keeps it so).
    if (!written_newline_.empty() && newline == written_newline_) {
        writer.put(std::string_view(*source_).substr(at, JsonText::skip_value(*source_, at) - at));
        return;
    }
    writer.write_text(*source_, at, depth);
}

void ConfigDocument::adopt(std::string written) {
    source_ = std::make_shared<const std::string>(std::move(written));
    has_source_ = true;
    // The written form holds a carriage return nowhere but in its line breaks.
    written_newline_ = source_->find('\r') != std::string::npos ? "\r\n" : "\n";
    index(*source_, JsonSyntax::root_offset(*source_));
    touch();
}

void ConfigDocument::append(const std::string& name, const std::string& hotkey,
                            const std::string& prompt) {
    // The record in the written form: its three members in this order, one to a line.
    const std::string* values[] = {&name, &hotkey, &prompt};
    JsonWriter writer;
    for (int k = 0; k < 3; ++k) {
        writer.put(k == 0 ? "{" : ",");
        writer.start_line(record_depth + 1);
        writer.write_string(field_names[k]);
        writer.put(": ");
        writer.write_string(*values[k]);
    }
    writer.start_line(record_depth);
    writer.put("}");
    Element& element = own_elements().emplace_back();
    element.edited = std::make_shared<const std::string>(writer.finish());
    find_fields(*element.edited, element);
    if (!has_modes())
        members_.push_back({none, none, true});
    touch();
}

bool ConfigDocument::set_fields(std::size_t index, const std::optional<std::string>& name,
                                const std::optional<std::string>& hotkey,
                                const std::optional<std::string>& prompt) {
    if (!is_record(index))
        return false;
    const std::optional<std::string>* given[] = {&name, &hotkey, &prompt};
    const std::string_view text = element_source(index);
    // The record's members, each name once, at its first place with its last value.
    std::vector<FieldAt> entries;
    JsonText::for_each_member(text, element(index).begin, [&](std::size_t key, std::size_t value) {
        entries.push_back({key, value, field_at(text, key)});
        return JsonText::skip_value(text, value);
    });
    JsonText::keep_first_place_last_value(text, entries);

    JsonWriter writer;
    bool first = true;
    bool written[3] = {false, false, false};
    const auto start_member = [&] {
        writer.put(first ? "{" : ",");
        first = false;
        writer.start_line(record_depth + 1);
    };
    for (const FieldAt& entry : entries) {
        start_member();
        writer.write_text(text, entry.key, record_depth + 1);
        writer.put(": ");
        if (entry.field >= 0 && *given[entry.field]) {
            writer.write_string(**given[entry.field]);
            written[entry.field] = true;
        } else {
            writer.write_text(text, entry.value, record_depth + 1);
        }
    }
    for (int k = 0; k < 3; ++k) {
        if (!written[k] && *given[k]) {
            start_member();
            writer.write_string(field_names[k]);
            writer.put(": ");
            writer.write_string(**given[k]);
        }
    }
    if (first) {
        writer.put("{}");
    } else {
        writer.start_line(record_depth);
        writer.put("}");
    }
    Element edited;
    edited.edited = std::make_shared<const std::string>(writer.finish());
    find_fields(*edited.edited, edited);
    own_elements()[index] = std::move(edited);
    touch();
    return true;
}

bool ConfigDocument::remove(std::size_t index) {
    if (index >= size())
        return false;
    std::vector<Element>& elements = own_elements();
    elements.erase(elements.begin() + static_cast<std::ptrdiff_t>(index));
    touch();
    return true;
}

std::size_t ConfigDocument::move(std::size_t from, std::size_t before) {
    if (from >= size())
        return from;
    before = std::min(before, size());
    if (before == from || before == from + 1)
        return from;
    const auto first = own_elements().begin();
    if (before > from + 1) {
        // Later: the elements in between shift one place towards the front.
        std::rotate(first + static_cast<std::ptrdiff_t>(from),
                    first + static_cast<std::ptrdiff_t>(from + 1),
                    first + static_cast<std::ptrdiff_t>(before));
        touch();
        return before - 1;
    }
    if (before < from) {
        std::rotate(first + static_cast<std::ptrdiff_t>(before),
                    first + static_cast<std::ptrdiff_t>(from),
                    first + static_cast<std::ptrdiff_t>(from + 1));
        touch();
        return before;
    }
    return from;
}

} // namespace hotkeys
