// The mode list's model over a document: which records have rows, what the cells say, and edits
// that keep the rows, the document and the marks in step. Qt's model tester watches every change.
#include "documents.h"
#include "gui/mode_list_model.h"
#include "settings/config_document.h"
#include "settings/hotkey_text.h"
#include "settings/mode_rules.h"

#include <QAbstractItemModelTester>
#include <QIcon>
#include <QMimeData>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using hotkeys::ConfigDocument;
using hotkeys::Json;
namespace HotkeyText = hotkeys::HotkeyText;
using hotkeys::ModeListModel;
using test_support::document_of;
using test_support::json_of;

namespace {

// A record with an unknown member, an element that is not a record, a hotkey that is not text,
// a record without a name, and two that share a hotkey.
const char* const mixed = R"({"modes": [
    {"name": "Zeta", "hotkey": "ctrl+z", "prompt": "First", "icon": 1},
    42,
    {"name": "\u00c4pfel", "hotkey": 5, "prompt": "Second"},
    {"hotkey": "h", "prompt": "Third"},
    {"name": "Eta", "hotkey": "Ctrl + Z"}
]})";

QString cell(const ModeListModel& model, int row, int column, int role = Qt::DisplayRole) {
    return model.index(row, column).data(role).toString();
}

// Every row's cells and marks as one text, to compare a model kept up to date edit by edit with
// one built afresh over the same document.
QStringList snapshot(const ModeListModel& model) {
    QStringList rows;
    for (int row = 0; row < model.rowCount(); ++row) {
        QString text = QString::number(model.record_of(row));
        for (int column = 0; column < model.columnCount(); ++column) {
            text += " | " + cell(model, row, column) + " [" +
                    cell(model, row, column, Qt::ToolTipRole) + "]";
            const bool icon =
                !model.index(row, column).data(Qt::DecorationRole).value<QIcon>().isNull();
            if (icon != !cell(model, row, column, Qt::ToolTipRole).isEmpty())
                text += " (icon and note disagree)";
        }
        rows << text;
    }
    return rows;
}

} // namespace

class TestModeListModel : public QObject {
    Q_OBJECT

private slots:
    // A name is in use when another row has exactly that text name; the row being replaced may
    // keep its own, and records without a text name have none to clash with.
    void name_in_use_matches_exact_text_names_and_skips_the_excepted_row() {
        ConfigDocument doc =
            document_of(R"({"modes": [1, {"name": "A"}, {"name": "a"}, {"name": "a "},
                                             {"hotkey": "h"}, {"name": 5}]})");
        ModeListModel model(doc);
        QCOMPARE(model.rowCount(), 5);
        QVERIFY(model.name_in_use("a", std::nullopt));
        QVERIFY(!model.name_in_use("a", 1));
        QVERIFY(model.name_in_use("a ", 1));
        QVERIFY(!model.name_in_use("b", std::nullopt));
        QVERIFY(!model.name_in_use("", std::nullopt));
        QVERIFY(!model.name_in_use("5", std::nullopt));
        ConfigDocument empty = document_of("{}");
        ModeListModel none(empty);
        QVERIFY(!none.name_in_use("a", std::nullopt));
    }

    void rows_are_the_records_in_file_order() {
        ConfigDocument doc = document_of(mixed);
        ModeListModel model(doc);
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(model.rowCount(), 4);
        QCOMPARE(model.columnCount(), 2);
        QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QString("Mode Name"));
        QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QString("Hotkey"));
        const QStringList names = {"Zeta", QString::fromUtf8("\xc3\x84pfel"), "", "Eta"};
        const QStringList hotkeys = {"ctrl+z", "", "h", "Ctrl + Z"};
        const std::size_t records[] = {0, 2, 3, 4};
        for (int row = 0; row < 4; ++row) {
            QCOMPARE(cell(model, row, 0), names[row]);
            QCOMPARE(cell(model, row, 1), hotkeys[row]);
            QCOMPARE(model.record_of(row), records[row]);
        }
        // Marks: the faulty records in the name column, the shared hotkey in the other.
        QCOMPARE(cell(model, 1, 0, Qt::ToolTipRole), QString("Mode 3: its hotkey is not text"));
        QCOMPARE(cell(model, 2, 0, Qt::AccessibleDescriptionRole), QString("Mode 4: has no name"));
        QCOMPARE(cell(model, 0, 1, Qt::ToolTipRole), QString("Also used by: Eta"));
        QCOMPARE(cell(model, 3, 1, Qt::ToolTipRole), QString("Also used by: Zeta"));
        QVERIFY(cell(model, 0, 0, Qt::ToolTipRole).isEmpty());
        QVERIFY(!model.index(0, 1).data(Qt::DecorationRole).value<QIcon>().isNull());
        QVERIFY(!model.index(0, 0).data(Qt::DecorationRole).isValid());
    }

    // The note on a shared hotkey names the other records by their names, and those without a
    // text name, or with an empty one, by their place in `modes` ("Mode 3"), as the warnings do.
    void shared_hotkey_notes_name_unnamed_records_by_their_place() {
        ConfigDocument doc = document_of(R"({"modes": [
            {"name": "One", "hotkey": "ctrl+k"},
            7,
            {"hotkey": "ctrl+k"},
            {"name": "", "hotkey": "ctrl+k"},
            {"name": 5, "hotkey": "ctrl+k"}
        ]})");
        ModeListModel model(doc);
        QCOMPARE(model.rowCount(), 4);
        QCOMPARE(cell(model, 0, 1, Qt::ToolTipRole),
                 QString("Also used by: Mode 3, Mode 4, Mode 5"));
        QCOMPARE(cell(model, 1, 1, Qt::ToolTipRole), QString("Also used by: One, Mode 4, Mode 5"));
        QCOMPARE(cell(model, 3, 1, Qt::ToolTipRole), QString("Also used by: One, Mode 3, Mode 4"));
    }

    // Two hotkeys are the same when they name the same keys, whichever of a modifier's names
    // they use: the list marks both, and the form's note names the other mode.
    void hotkeys_naming_the_same_keys_are_marked_data() {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<bool>("same");
        QTest::newRow("case, spaces, order") << "Ctrl+Alt+T"
                                             << "alt + ctrl + t" << true;
        QTest::newRow("control is ctrl") << "control+alt+t"
                                         << "ctrl+alt+t" << true;
        QTest::newRow("control in capitals, spaced") << "Control + Shift + X"
                                                     << "shift+ctrl+x" << true;
        QTest::newRow("win is super") << "win+e"
                                      << "super+e" << true;
        QTest::newRow("meta is cmd") << "meta+e"
                                     << "CMD+E" << true;
        QTest::newRow("win is meta, after the key") << "e + Win + ctrl"
                                                    << "control+meta+e" << true;
        QTest::newRow("the logo key alone") << "WIN"
                                            << "super" << true;
        QTest::newRow("control beside the plus key") << "control++"
                                                     << "ctrl + +" << true;
        QTest::newRow("control beside a key beyond ASCII")
            << QString::fromUtf8("CONTROL+\xc3\x89") << QString::fromUtf8("ctrl+\xc3\xa9") << true;
        QTest::newRow("another modifier") << "ctrl+t"
                                          << "alt+t" << false;
        QTest::newRow("the logo key is no ctrl") << "win+e"
                                                 << "ctrl+e" << false;
        QTest::newRow("a modifier more") << "super+e"
                                         << "super+shift+e" << false;
        QTest::newRow("option is no name of alt") << "option+t"
                                                  << "alt+t" << false;
        QTest::newRow("windows is no name of the logo key") << "windows+e"
                                                            << "win+e" << false;
        QTest::newRow("a word that starts like a modifier") << "controls+t"
                                                            << "ctrl+t" << false;
        QTest::newRow("a modifier named twice") << "ctrl+control+t"
                                                << "ctrl+t" << false;
    }
    void hotkeys_naming_the_same_keys_are_marked() {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(bool, same);
        const auto record = [](const QString& name, const QString& hotkey) {
            return QStringLiteral(R"({"name": "%1", "hotkey": "%2"})").arg(name, hotkey);
        };
        ConfigDocument doc = document_of(QStringLiteral(R"({"modes": [%1, %2]})")
                                             .arg(record("One", first), record("Two", second))
                                             .toStdString());
        ModeListModel model(doc);
        QCOMPARE(cell(model, 0, 1, Qt::ToolTipRole), same ? QString("Also used by: Two") : "");
        QCOMPARE(cell(model, 1, 1, Qt::ToolTipRole), same ? QString("Also used by: One") : "");

        ConfigDocument only_first = document_of(
            QStringLiteral(R"({"modes": [%1]})").arg(record("One", first)).toStdString());
        ModeListModel form_beside(only_first);
        QCOMPARE(
            QString::fromStdString(form_beside.hotkey_note(second.toStdString(), std::nullopt)),
            same ? QString("Also used by: One") : "");
    }

    // A hotkey another program holds is marked in its cell, its note on a line of its own after
    // the other modes that use it; the form's note on a hotkey not yet stored says the same.
    // Marks follow the hotkeys as rows are edited, and go when the hotkey is held no more.
    void hotkeys_held_elsewhere_are_marked() {
        ConfigDocument doc = document_of(R"({"modes": [
            {"name": "Translate", "hotkey": "ctrl+t"},
            {"name": "Copy", "hotkey": "T + Ctrl"},
            {"name": "Summarize", "hotkey": "ctrl+s"},
            {"name": "Refresh", "hotkey": "F5"},
            {"name": "Numbered", "hotkey": 5},
            {"name": "Blank", "hotkey": " "}
        ]})");
        ModeListModel model(doc);
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        const QString held = "Another program on this desktop uses this hotkey.";
        model.set_taken_hotkeys({HotkeyText::normalize("ctrl+t"), HotkeyText::normalize("f5"),
                                 HotkeyText::normalize("5"), std::string()});
        QCOMPARE(changed.count(), 1);
        const QStringList notes = {
            "Also used by: Copy\n" + held, "Also used by: Translate\n" + held, "", held, "", ""};
        for (int row = 0; row < model.rowCount(); ++row) {
            QCOMPARE(cell(model, row, 1, Qt::ToolTipRole), notes[row]);
            QCOMPARE(cell(model, row, 1, Qt::AccessibleDescriptionRole), notes[row]);
            QCOMPARE(model.index(row, 1).data(Qt::DecorationRole).isValid(), !notes[row].isEmpty());
        }
        // The name cells keep their own marks alone.
        QVERIFY(cell(model, 0, 0, Qt::ToolTipRole).isEmpty());
        QCOMPARE(cell(model, 4, 0, Qt::ToolTipRole), QString("Mode 5: its hotkey is not text"));
        QCOMPARE(QString::fromStdString(model.hotkey_note("Ctrl+T", 0)),
                 "Also used by: Copy\n" + held);
        QCOMPARE(QString::fromStdString(model.hotkey_note("f5", 3)), held);
        QCOMPARE(QString::fromStdString(model.hotkey_note("ctrl+s", std::nullopt)),
                 QString("Also used by: Summarize"));
        QVERIFY(model.hotkey_note("", std::nullopt).empty());

        // The same hotkeys again change nothing that views must hear of.
        model.set_taken_hotkeys({HotkeyText::normalize("ctrl+t"), HotkeyText::normalize("f5"),
                                 HotkeyText::normalize("5"), std::string()});
        QCOMPARE(changed.count(), 1);

        // Edited, a row takes the mark of its new hotkey and leaves that of the old one.
        model.set_fields(2, std::nullopt, "f5", std::nullopt);
        model.set_fields(3, std::nullopt, "f6", std::nullopt);
        QCOMPARE(cell(model, 2, 1, Qt::ToolTipRole), held);
        QVERIFY(cell(model, 3, 1, Qt::ToolTipRole).isEmpty());
        QCOMPARE(model.append("New", "ctrl + T", "p"), 6);
        QCOMPARE(cell(model, 6, 1, Qt::ToolTipRole), "Also used by: Translate, Copy\n" + held);

        model.set_taken_hotkeys({});
        QVERIFY(cell(model, 0, 1, Qt::ToolTipRole).startsWith("Also used by: Copy, New"));
        QVERIFY(!cell(model, 0, 1, Qt::ToolTipRole).contains(held));
        QVERIFY(cell(model, 2, 1, Qt::ToolTipRole).isEmpty());
        QVERIFY(!model.index(2, 1).data(Qt::DecorationRole).isValid());
        QCOMPARE(QString::fromStdString(model.hotkey_note("f5", std::nullopt)),
                 QString("Also used by: Summarize"));
    }

    // The model says which hotkey a row took, or that the rows were replaced: the desktop is
    // asked about them. Edits that store no new hotkey say nothing.
    void hotkey_changes_are_announced_data() {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("stored"); // the hotkey announced, if any
        QTest::addColumn<bool>("replaced");
        QTest::newRow("append") << "append"
                                << "a" << false;
        QTest::newRow("remove") << "remove"
                                << "" << false;
        QTest::newRow("new hotkey") << "hotkey"
                                    << "x" << false;
        QTest::newRow("hotkey text in another case") << "case"
                                                     << "A" << false;
        QTest::newRow("the same hotkey") << "same hotkey"
                                         << "" << false;
        QTest::newRow("name and prompt") << "name"
                                         << "" << false;
        QTest::newRow("move") << "move"
                              << "" << false;
        QTest::newRow("other versions") << "others"
                                        << "" << false;
        QTest::newRow("reload") << "reload"
                                << "" << true;
        QTest::newRow("merge") << "merge"
                               << "" << true;
    }
    void hotkey_changes_are_announced() {
        QFETCH(QString, edit);
        QFETCH(QString, stored);
        QFETCH(bool, replaced);
        ConfigDocument doc = document_of(
            R"({"modes": [{"name": "A", "hotkey": "a"}, {"name": "B", "hotkey": "b"}]})");
        ModeListModel model(doc);
        QStringList announced;
        connect(&model, &ModeListModel::hotkey_stored,
                [&](const std::string& hotkey) { announced << QString::fromStdString(hotkey); });
        QSignalSpy replacements(&model, &ModeListModel::hotkeys_replaced);
        if (edit == "append")
            model.append("C", "a", "p");
        else if (edit == "remove")
            model.remove(1);
        else if (edit == "hotkey")
            model.set_fields(0, std::nullopt, "x", std::nullopt);
        else if (edit == "case")
            model.set_fields(0, std::nullopt, "A", std::nullopt);
        else if (edit == "same hotkey")
            model.set_fields(0, std::nullopt, "a", std::nullopt);
        else if (edit == "name")
            model.set_fields(0, "Z", std::nullopt, "prompt");
        else if (edit == "move")
            QVERIFY(model.move_row(1, 0));
        else if (edit == "others")
            model.set_other_versions({{0, "changed"}});
        else if (edit == "reload")
            model.reload();
        else if (edit == "merge")
            model.take_merged(document_of(R"({"modes": [{"name": "A", "hotkey": "a"}]})"), {0}, {});
        QCOMPARE(announced, stored.isEmpty() ? QStringList() : QStringList{stored});
        QCOMPARE(replacements.count(), replaced ? 1 : 0);
    }

    // In a long list, a hotkey or a name shared by rows far apart is marked as in a short list,
    // the others' names in list order, and a hotkey used once has no mark.
    void marks_of_a_long_list_span_its_whole_length() {
        std::string modes = "{\"modes\": [";
        for (int i = 0; i < 40000; ++i) {
            std::string name = "m" + std::to_string(i);
            std::string hotkey = "f" + std::to_string(i);
            if (i == 1 || i == 36000)
                name = i == 1 ? "Twin" : "\\u0054win";
            if (i == 2 || i == 20100 || i == 39999)
                hotkey = i == 20100 ? "Ctrl + Q" : "ctrl+q";
            modes += (i > 0 ? ", " : "") + std::string("{\"name\": \"") + name +
                     "\", \"hotkey\": \"" + hotkey + "\"}";
        }
        ConfigDocument doc = document_of(modes + "]}");
        ModeListModel model(doc);
        QCOMPARE(model.rowCount(), 40000);
        QCOMPARE(cell(model, 2, 1, Qt::ToolTipRole), QString("Also used by: m20100, m39999"));
        QCOMPARE(cell(model, 20100, 1, Qt::ToolTipRole), QString("Also used by: m2, m39999"));
        QCOMPARE(cell(model, 39999, 1, Qt::ToolTipRole), QString("Also used by: m2, m20100"));
        QVERIFY(cell(model, 3, 1, Qt::ToolTipRole).isEmpty());
        QVERIFY(cell(model, 30000, 1, Qt::ToolTipRole).isEmpty());
        QCOMPARE(cell(model, 36000, 0, Qt::ToolTipRole),
                 QString("Mode 36001: its name \"Twin\" is also the name of Mode 2"));
        QVERIFY(cell(model, 1, 0, Qt::ToolTipRole).isEmpty());
        QVERIFY(model.name_in_use("Twin", std::nullopt));
        QVERIFY(!model.name_in_use("m1", std::nullopt));
    }

    // Each edit changes the document as the mode list operations do, announces itself to views
    // (inserted, changed, removed, moved rows; never a reset), and leaves the rows and marks the
    // same as a model built afresh over the edited document.
    void edits_keep_rows_document_and_marks_in_step() {
        ConfigDocument doc = document_of(mixed);
        ModeListModel model(doc);
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy moves(&model, &QAbstractItemModel::rowsMoved);
        const auto agrees = [&] {
            ConfigDocument copy = document_of(doc.write());
            ModeListModel fresh(copy);
            return snapshot(model) == snapshot(fresh);
        };

        QCOMPARE(model.append("Zeta", "z + CTRL", "again"), 4);
        QCOMPARE(json_of(doc)["modes"].size(), std::size_t(6));
        QVERIFY(agrees());
        QCOMPARE(cell(model, 4, 0, Qt::ToolTipRole),
                 QString("Mode 6: its name \"Zeta\" is also the name of Mode 1"));
        QCOMPARE(cell(model, 0, 1, Qt::ToolTipRole), QString("Also used by: Eta, Zeta"));

        // Renaming the first Zeta takes the mark off the second; the unknown member stays.
        model.set_fields(0, "Alpha", "ctrl+a", "First");
        QCOMPARE(json_of(doc)["modes"][0].dump(),
                 std::string(R"({"name":"Alpha","hotkey":"ctrl+a","prompt":"First","icon":1})"));
        QVERIFY(cell(model, 4, 0, Qt::ToolTipRole).isEmpty());
        QCOMPARE(cell(model, 3, 1, Qt::ToolTipRole), QString("Also used by: Zeta"));
        QVERIFY(agrees());

        // Moving the last row to the top: the element without a row keeps its place.
        QVERIFY(model.move_row(4, 0));
        QCOMPARE(cell(model, 0, 0), QString("Zeta"));
        QCOMPARE(json_of(doc)["modes"][2], Json(42));
        QVERIFY(agrees());
        QVERIFY(!model.move_row(1, 1));
        QVERIFY(!model.move_row(1, 2));
        QVERIFY(!model.move_row(0, 9));
        QVERIFY(model.move_row(0, model.rowCount()));
        QCOMPARE(cell(model, 4, 0), QString("Zeta"));
        QVERIFY(agrees());

        model.remove(2);
        QCOMPARE(model.rowCount(), 4);
        QCOMPARE(json_of(doc)["modes"].size(), std::size_t(5));
        QVERIFY(agrees());
        while (model.rowCount() > 0)
            model.remove(0);
        QCOMPARE(json_of(doc)["modes"], Json::parse("[42]"));
        QVERIFY(agrees());

        QCOMPARE(resets.size(), 0);
        QCOMPARE(moves.size(), 2);

        // Many moves into one place, among repeated names and shared hotkeys, and edits between
        // them, stay in step too.
        doc = document_of(R"({"modes": [
            {"name": "a", "hotkey": "x"}, {"name": "b", "hotkey": "y"}, 7,
            {"name": "a", "hotkey": "X"}, {"hotkey": "y"}, {"name": "b", "hotkey": "z"}
        ]})");
        model.reload();
        for (int turn = 0; turn < 70; ++turn) {
            QVERIFY(model.move_row(turn % 2 == 0 ? 0 : 2, 2 - turn % 2));
            if (turn % 10 == 9)
                model.set_fields(turn % 4, "b", turn % 3 == 0 ? "Y" : "x", "p");
            if (!agrees())
                QFAIL(qPrintable(QString("out of step after move %1").arg(turn + 1)));
        }
        model.append("a", "y", "p");
        QVERIFY(model.move_row(model.rowCount() - 1, 0));
        model.remove(3);
        QVERIFY(agrees());

        // In a longer list, moves to the top and just after it, again and again, among names and
        // hotkeys held by one row alone and by several.
        std::string many = R"({"modes": [)";
        for (int k = 0; k < 40; ++k)
            many += (k > 0 ? "," : "") +
                    QString(R"({"name": "%1", "hotkey": "%2"})")
                        .arg(k % 4 == 0 ? QString("n%1").arg(k % 3) : QString("u%1").arg(k))
                        .arg(k % 4 == 0 ? QString("k%1").arg(k % 5) : QString("ctrl+%1").arg(k))
                        .toStdString();
        doc = document_of(many + "]}");
        model.reload();
        for (int turn = 0; turn < 150; ++turn) {
            const int from = (turn * 7) % model.rowCount();
            model.move_row(from, turn % 3 == 0 ? 1 : 0);
            if (turn % 15 == 14 && !agrees())
                QFAIL(qPrintable(QString("out of step after move %1").arg(turn + 1)));
        }
        // Moves before the last row and to the end, again and again, with a row added and taken
        // away between them.
        doc = document_of(R"({"modes": [{"name": "a", "hotkey": "ctrl+a"}, {"name": "b"},
                                        {"name": "c"}, {"name": "b", "hotkey": "ctrl+a"}]})");
        model.reload();
        for (int turn = 0; turn < 1000; ++turn) {
            model.move_row(0, model.rowCount() - 1);
            // A row moved to the end, and back.
            model.move_row(0, model.rowCount());
            if (!agrees())
                QFAIL(qPrintable(
                    QString("out of step after move %1 and one to the end").arg(turn + 1)));
            model.move_row(model.rowCount() - 1, 0);
            // A row added, and taken away again.
            const int added = model.append("a", "ctrl+a", "p");
            if (!agrees())
                QFAIL(
                    qPrintable(QString("out of step after move %1 and a row added").arg(turn + 1)));
            model.remove(added);
        }

        // Moves to just after the top, again and again.
        for (int turn = 0; turn < 120; ++turn) {
            model.move_row((turn * 11) % (model.rowCount() - 2) + 2, 1);
            if (turn % 5 == 4 && !agrees())
                QFAIL(qPrintable(QString("out of step after move %1 into the gap").arg(turn + 1)));
        }
        QVERIFY(agrees());
    }

    // A drag carries its rows; a drop takes the drag of one row, whose move the view asks for,
    // and refuses anything else.
    void drags_carry_their_rows_and_drops_take_one() {
        ConfigDocument doc =
            document_of(R"({"modes": [{"name": "A"}, {"name": "B"}, {"name": "C"}]})");
        ModeListModel model(doc);
        std::unique_ptr<QMimeData> dragged(model.mimeData({model.index(0, 0), model.index(0, 1)}));
        QCOMPARE(ModeListModel::dragged_rows(dragged.get()), QList<int>{0});
        QVERIFY(model.canDropMimeData(dragged.get(), Qt::MoveAction, 2, 0, QModelIndex()));
        QVERIFY(!model.canDropMimeData(dragged.get(), Qt::CopyAction, 0, 0, QModelIndex()));
        QVERIFY(!model.canDropMimeData(dragged.get(), Qt::MoveAction, 4, 0, QModelIndex()));
        std::unique_ptr<QMimeData> two(
            model.mimeData({model.index(2, 0), model.index(0, 1), model.index(2, 1)}));
        QCOMPARE(ModeListModel::dragged_rows(two.get()), (QList<int>{0, 2}));
        QVERIFY(!model.canDropMimeData(two.get(), Qt::MoveAction, 1, 0, QModelIndex()));
        QMimeData text;
        text.setText("0");
        QVERIFY(!model.canDropMimeData(&text, Qt::MoveAction, 0, 0, QModelIndex()));
        QVERIFY(ModeListModel::dragged_rows(&text).isEmpty());
    }

    void reload_shows_a_replaced_document() {
        ConfigDocument doc = document_of(mixed);
        ModeListModel model(doc);
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        doc = document_of(R"({"modes": [{"name": "only", "hotkey": "o"}]})");
        model.reload();
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(cell(model, 0, 0), QString("only"));
        QVERIFY(cell(model, 0, 1, Qt::ToolTipRole).isEmpty());
        doc = document_of("{}");
        model.reload();
        QCOMPARE(model.rowCount(), 0);
    }

    // Another program's changes merged in: one change of layout, after which the indexes held on
    // rows whose records stay point at them wherever they now stand, those of records gone are
    // invalid, the marks are those of a model built afresh, and the records named are marked
    // until the next merge or save.
    void a_merged_document_keeps_the_rows_that_stay() {
        ConfigDocument doc = document_of(
            R"({"modes": [{"name": "A", "hotkey": "h"}, 7, {"name": "B", "hotkey": "b"},
                {"name": "C", "hotkey": "c"}]})");
        ModeListModel model(doc);
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        const QPersistentModelIndex a(model.index(0, 0));
        const QPersistentModelIndex b(model.index(1, 1));
        const QPersistentModelIndex c(model.index(2, 0));

        // B gone, C moved to the top, D new, A sharing its hotkey with D now.
        ConfigDocument merged = document_of(
            R"({"modes": [{"name": "C", "hotkey": "c"}, {"name": "D", "hotkey": "H"}, 7,
                {"name": "A", "hotkey": "h"}]})");
        model.take_merged(std::move(merged), {3, 2, std::nullopt, 0},
                          {{3, "Another program changed this mode too."}});
        QCOMPARE(resets.count(), 0);
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(c.row(), 0);
        QCOMPARE(a.row(), 2);
        QCOMPARE(a.data().toString(), QString("A"));
        QVERIFY(!b.isValid());
        QCOMPARE(cell(model, 2, 0, Qt::ToolTipRole),
                 QString("Another program changed this mode too."));
        QCOMPARE(cell(model, 2, 1, Qt::ToolTipRole), QString("Also used by: D"));
        QVERIFY(cell(model, 0, 0, Qt::ToolTipRole).isEmpty());

        // The mark goes with its record when rows move and go.
        QVERIFY(model.move_row(2, 0));
        QCOMPARE(cell(model, 0, 0, Qt::ToolTipRole),
                 QString("Another program changed this mode too."));
        model.remove(1);
        QCOMPARE(cell(model, 0, 0, Qt::ToolTipRole),
                 QString("Another program changed this mode too."));
        QVERIFY(cell(model, 1, 0, Qt::ToolTipRole).isEmpty());
        model.set_other_versions({});
        QVERIFY(cell(model, 0, 0, Qt::ToolTipRole).isEmpty());
        ConfigDocument copy = document_of(doc.write());
        ModeListModel fresh(copy);
        QCOMPARE(snapshot(model), snapshot(fresh));
    }

    // A merge that keeps every row where it stands (records changed in place, others added after
    // them) tells views of the changed and added rows alone: no new layout, which at many modes
    // would cost the view a walk over every row.
    void a_merge_in_place_changes_and_adds_rows_alone() {
        ConfigDocument doc = document_of(
            R"({"modes": [{"name": "A", "hotkey": "a"}, {"name": "B", "hotkey": "b"}]})");
        ModeListModel model(doc);
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy layouts(&model, &QAbstractItemModel::layoutChanged);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        const QPersistentModelIndex b(model.index(1, 0));

        ConfigDocument merged = document_of(R"({"modes": [{"name": "A", "hotkey": "x"},
            {"name": "B", "hotkey": "b"}, {"name": "C", "hotkey": "x"}]})");
        model.take_merged(std::move(merged), {0, 1}, {});
        QCOMPARE(layouts.count(), 0);
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(inserted.first().at(1).toInt(), 2);
        QCOMPARE(inserted.first().at(2).toInt(), 2);
        QVERIFY(changed.count() >= 1);
        QCOMPARE(b.row(), 1);
        QCOMPARE(cell(model, 0, 1), QString("x"));
        QCOMPARE(cell(model, 0, 1, Qt::ToolTipRole), QString("Also used by: C"));
        QCOMPARE(model.row_of(2), std::optional<int>(2));
        ConfigDocument copy = document_of(doc.write());
        ModeListModel fresh(copy);
        QCOMPARE(snapshot(model), snapshot(fresh));
    }
};

QTEST_MAIN(TestModeListModel)
#include "test_mode_list_model.moc"
