// Saves checked against Python's json module itself: python_reference_cases.py writes thousands
// of config.json texts (numbers at every edge, every kind of escape, repeated members, deep
// nesting, CR LF, a byte order mark) and, for each, the bytes Python writes for it as read and
// after each of the window's edits. Here each text is read, the same edits are made the way the
// window makes them, and the save must give those bytes exactly.
#include "gui/mode_form.h"
#include "json/utf8_text.h"
#include "settings/config_document.h"
#include "settings/prompt_trim.h"

#include <QFile>
#include <QtTest>

#include <string>
#include <vector>

using hotkeys::ConfigDocument;
using Field = ConfigDocument::Field;

namespace {

struct Edit {
    // Each edit as its words: "update 2", "move 0 3"...
    std::vector<std::vector<std::string>> ops;
    std::string expected;
};

struct Case {
    std::string name;
    std::string input;
    std::vector<Edit> edits;
};

// Reads the cases file (its form is described in python_reference_cases.py).
class CaseReader {
public:
    explicit CaseReader(std::string text) : text_(std::move(text)) {}

    bool at_end() const { return at_ >= text_.size(); }

    Case next() {
        Case c;
        c.name = after("case ");
        c.input = bytes(after("input "));
        for (std::string line = this->line(); line != "end"; line = this->line()) {
            Edit edit;
            const std::size_t ops = std::stoul(after_prefix(line, "edit "));
            for (std::size_t i = 0; i < ops; ++i)
                edit.ops.push_back(words(this->line()));
            edit.expected = bytes(after("expect "));
            c.edits.push_back(std::move(edit));
        }
        return c;
    }

private:
    std::string line() {
        const std::size_t end = text_.find('\n', at_);
        if (end == std::string::npos)
            throw std::runtime_error("cases file cut off");
        std::string line = text_.substr(at_, end - at_);
        at_ = end + 1;
        return line;
    }
    static std::string after_prefix(const std::string& line, const std::string& prefix) {
        if (line.compare(0, prefix.size(), prefix) != 0)
            throw std::runtime_error("cases file: expected '" + prefix + "', got '" + line + "'");
        return line.substr(prefix.size());
    }
    std::string after(const std::string& prefix) { return after_prefix(line(), prefix); }
    std::string bytes(const std::string& length) {
        const std::size_t size = std::stoul(length);
        if (at_ + size >= text_.size() || text_[at_ + size] != '\n')
            throw std::runtime_error("cases file: bytes cut off");
        std::string bytes = text_.substr(at_, size);
        at_ += size + 1;
        return bytes;
    }
    static std::vector<std::string> words(const std::string& line) {
        std::vector<std::string> words;
        std::size_t at = 0;
        while (at <= line.size()) {
            const std::size_t end = std::min(line.find(' ', at), line.size());
            words.push_back(line.substr(at, end - at));
            at = end + 1;
        }
        return words;
    }

    std::string text_;
    std::size_t at_ = 0;
};

const std::vector<Case>& cases() {
    static const std::vector<Case> all = [] {
        std::vector<Case> read;
        QFile file(QStringLiteral(PYTHON_REFERENCE_CASES));
        if (!file.open(QIODevice::ReadOnly))
            qFatal("cannot read %s", PYTHON_REFERENCE_CASES);
        CaseReader reader(file.readAll().toStdString());
        while (!reader.at_end())
            read.push_back(reader.next());
        return read;
    }();
    return all;
}

// Typed text, as UTF-16 code units in hex ("-" for none).
QString typed(const std::string& word) {
    QString text;
    if (word == "-")
        return text;
    for (std::size_t at = 0; at + 4 <= word.size(); at += 4)
        text += QChar(static_cast<char16_t>(std::stoul(word.substr(at, 4), nullptr, 16)));
    return text;
}

// What an edited box gives Update: a name or hotkey as typed, a prompt trimmed.
std::string from_box(const QString& text, Field field) {
    const std::string kept = hotkeys::from_qstring(text);
    return field == Field::Prompt ? std::string(hotkeys::trim_prompt(kept)) : kept;
}

// Makes the edit as the window makes it: the form shows the record, and Update takes the values
// the form gives (its own for a field not edited, the box's text for one edited).
void apply(ConfigDocument& doc, hotkeys::ModeForm& form, const std::vector<std::string>& op) {
    const std::string& kind = op.at(0);
    if (kind == "update") {
        const std::size_t index = std::stoul(op.at(1));
        form.show_record(doc, index, QPersistentModelIndex());
        doc.set_fields(index, form.name(), form.hotkey(), form.prompt());
    } else if (kind == "typed") {
        const std::size_t index = std::stoul(op.at(1));
        const Field fields[] = {Field::Name, Field::Hotkey, Field::Prompt};
        std::string values[3];
        for (int i = 0; i < 3; ++i) {
            const std::string& word = op.at(2 + i);
            // "=": the box keeps the text it shows.
            const QString text =
                word == "=" ? hotkeys::to_qstring(doc.field_text_or_empty(index, fields[i]))
                            : typed(word);
            values[i] = from_box(text, fields[i]);
        }
        doc.set_fields(index, values[0], values[1], values[2]);
    } else if (kind == "add") {
        doc.append(from_box(typed(op.at(1)), Field::Name), from_box(typed(op.at(2)), Field::Hotkey),
                   from_box(typed(op.at(3)), Field::Prompt));
    } else if (kind == "remove") {
        doc.remove(std::stoul(op.at(1)));
    } else if (kind == "move") {
        doc.move(std::stoul(op.at(1)), std::stoul(op.at(2)));
    } else {
        qFatal("unknown edit %s", kind.c_str());
    }
}

std::string printable(std::string_view bytes) {
    std::string out;
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7F) {
            out += c;
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", u);
            out += escaped;
        }
    }
    return out;
}

// Where `got` first differs from `expected`, with the bytes around it, or nothing when equal.
std::string difference(const std::string& expected, const std::string& got) {
    if (got == expected)
        return {};
    std::size_t at = 0;
    while (at < expected.size() && at < got.size() && expected[at] == got[at])
        ++at;
    const std::size_t from = at < 40 ? 0 : at - 40;
    return "at byte " + std::to_string(at) + "\n      expected ..." +
           printable(std::string_view(expected).substr(from, 90)) + "...\n      got      ..." +
           printable(std::string_view(got).substr(from, 90)) + "...";
}

std::string describe(const Edit& edit) {
    if (edit.ops.empty())
        return "the save of the text as read";
    std::string out;
    for (const auto& op : edit.ops) {
        for (const std::string& word : op)
            out += (out.empty() || out.back() == ';' ? "" : " ") + word;
        out += ';';
    }
    return out;
}

std::string crlf_form(const std::string& text) {
    std::string crlf;
    crlf.reserve(text.size() + text.size() / 8);
    for (const char c : text) {
        if (c == '\n')
            crlf += '\r';
        crlf += c;
    }
    return crlf;
}

} // namespace

class TestPythonReference : public QObject {
    Q_OBJECT

private slots:
    void saves_are_what_python_writes_data() {
        QTest::addColumn<int>("index");
        const auto& all = cases();
        QVERIFY(!all.empty());
        for (std::size_t i = 0; i < all.size(); ++i)
            QTest::newRow(all[i].name.c_str()) << int(i);
    }
    void saves_are_what_python_writes() {
        QFETCH(int, index);
        const Case& c = cases()[std::size_t(index)];
        hotkeys::ModeForm form;
        std::string failures;
        int wrong = 0;
        for (const Edit& edit : c.edits) {
            ConfigDocument::Fault fault;
            auto doc = ConfigDocument::read(std::string(c.input), fault);
            if (!doc) {
                failures = "refused at " + std::to_string(fault.offset) + ": " + fault.message;
                break;
            }
            for (const auto& op : edit.ops)
                apply(*doc, form, op);
            std::string problem = difference(edit.expected, doc->write());
            if (problem.empty())
                problem = difference(crlf_form(edit.expected), doc->write("\r\n"));
            // The first two edits that go wrong are enough to tell what goes wrong.
            if (!problem.empty() && ++wrong <= 2)
                failures += "\n  " + describe(edit) + ": " + problem;
        }
        QVERIFY2(failures.empty(),
                 ("input: " + printable(c.input.substr(0, 160)) + failures).c_str());
    }
};

QTEST_MAIN(TestPythonReference)
#include "test_python_reference.moc"
