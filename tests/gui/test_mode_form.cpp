// The edit form: which record it shows, and which of its fields the user edited since.
#include "documents.h"
#include "gui/mode_form.h"
#include "settings/config_document.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStandardItemModel>
#include <QtTest>

using hotkeys::ModeForm;
using test_support::document_of;

namespace {

// A record whose own values a typed text could not give back exactly: a name with a no-break
// space, a prompt with white space around it and a U+2028 inside, a hotkey that is not text.
// A document whose one mode is `record`.
std::string modes_with(const std::string& record) {
    return "{\"modes\": [" + record + "]}";
}

const char* const record_text =
    R"({"name": "A\u00a0B", "hotkey": 5, "prompt": "  first\u2028second\n", "x": 1})";

} // namespace

class TestModeForm : public QObject {
    Q_OBJECT

private slots:
    void unedited_fields_give_the_records_own_values_data() {
        QTest::addColumn<QString>("edited"); // the field the user changes, if any
        QTest::addColumn<QStringList>("expected");
        const QString own_name = QString::fromUtf8("A\xc2\xa0"
                                                   "B");
        const QString own_prompt = QString::fromUtf8("first\xe2\x80\xa8second");
        // "(kept)": the record keeps its own value, which is no text.
        QTest::newRow("nothing edited") << QString() << QStringList{own_name, "(kept)", own_prompt};
        QTest::newRow("name edited") << "name" << QStringList{"typed", "(kept)", own_prompt};
        QTest::newRow("hotkey edited") << "hotkey" << QStringList{own_name, "typed", own_prompt};
        QTest::newRow("prompt edited") << "prompt" << QStringList{own_name, "(kept)", "typed"};
    }
    void unedited_fields_give_the_records_own_values() {
        QFETCH(QString, edited);
        QFETCH(QStringList, expected);
        QStandardItemModel rows(1, 1);
        ModeForm form;
        form.show_record(document_of(modes_with(record_text)), 0,
                         QPersistentModelIndex(rows.index(0, 0)));
        QCOMPARE(form.shown_row(), QPersistentModelIndex(rows.index(0, 0)));
        if (edited == "name")
            form.name_field()->setText("typed");
        else if (edited == "hotkey")
            form.hotkey_field()->setText("typed");
        else if (edited == "prompt")
            form.prompt_field()->setPlainText("  typed \n");
        QStringList values;
        for (const auto& value : {form.name(), form.hotkey(), form.prompt()})
            values << (value ? QString::fromStdString(*value) : QString("(kept)"));
        QCOMPARE(values, expected);
    }

    // Typing the record's own text again is an edit: the typed text counts from then on.
    void retyping_a_field_makes_it_the_users() {
        QStandardItemModel rows(1, 1);
        ModeForm form;
        form.show_record(document_of(modes_with(R"({"name": "n", "hotkey": "h", "prompt": "p"})")),
                         0, QPersistentModelIndex(rows.index(0, 0)));
        form.hotkey_field()->setText("h");
        form.hotkey_field()->setText("");
        QCOMPARE(form.hotkey(), std::optional<std::string>(""));
        QCOMPARE(form.name(), std::optional<std::string>("n"));
    }

    void clearing_forgets_the_record_and_its_values() {
        QStandardItemModel rows(1, 1);
        ModeForm form;
        form.show_record(document_of(modes_with(record_text)), 0,
                         QPersistentModelIndex(rows.index(0, 0)));
        form.clear();
        QVERIFY(!form.shown_row().isValid());
        QCOMPARE(form.name(), std::optional<std::string>(""));
        QCOMPARE(form.hotkey(), std::optional<std::string>(""));
        QCOMPARE(form.prompt(), std::optional<std::string>(""));
        // A row that goes away leaves the form showing no row.
        form.show_record(document_of(modes_with(record_text)), 0,
                         QPersistentModelIndex(rows.index(0, 0)));
        rows.removeRow(0);
        QVERIFY(!form.shown_row().isValid());
    }
};

QTEST_MAIN(TestModeForm)
#include "test_mode_form.moc"
