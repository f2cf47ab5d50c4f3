// How the mode list shows and orders the modes: scrolling to a new mode, the name column's
// width, marks on shared hotkeys and faulty records, and moving modes by menu and by drag.
#include "gui/mode_list_model.h"
#include "gui/mode_list_view.h"
#include "gui/settings_app.h"
#include "window_fixture.h"

#include <QAction>
#include <QDir>
#include <QDropEvent>
#include <QHeaderView>
#include <QIcon>
#include <QMenu>
#include <QMimeData>
#include <QStyle>
#include <QTemporaryDir>
#include <QtTest>

#include "test_files.h"

#include <functional>
#include <memory>

using hotkeys::Json;

namespace {

QByteArray modes_file(const QList<QPair<QString, QString>>& modes) {
    Json doc = Json::parse(R"({"api_key": "", "modes": []})");
    for (const auto& [name, hotkey] : modes)
        doc["modes"].push_back(
            Json{{"name", name.toStdString()}, {"hotkey", hotkey.toStdString()}, {"prompt", "p"}});
    return QByteArray::fromStdString(doc.dump());
}

// Calls `seen` whenever the watched widget is about to paint.
class PaintSpy : public QObject {
public:
    PaintSpy(QWidget* watched, std::function<void()> seen) : seen_(std::move(seen)) {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            seen_();
        return false;
    }

private:
    std::function<void()> seen_;
};

// Whether the icon draws anything at all at 16 px.
bool draws_something(const QIcon& icon) {
    const QImage image = icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0)
                return true;
    return false;
}

// "Mode 0" with hotkey "f0", "Mode 1" with "f1", ...: more modes than a small list shows.
QList<QPair<QString, QString>> numbered_modes(int count) {
    QList<QPair<QString, QString>> modes;
    for (int i = 0; i < count; ++i)
        modes.append({QStringLiteral("Mode %1").arg(i), QStringLiteral("f%1").arg(i)});
    return modes;
}

QString names_in_file(const Json& modes) {
    QStringList names;
    for (const Json& record : modes)
        names << QString::fromStdString(record.is_object() ? record.value("name", "?") : "#");
    return names.join(' ');
}

} // namespace

class TestModeListView : public QObject {
    Q_OBJECT

    std::unique_ptr<ScratchCurrentDir> dir_;

    // As the program names it in its messages: with the platform's separators.
    QString config_path() const {
        return QDir::toNativeSeparators(QDir(dir_->path()).absoluteFilePath("config.json"));
    }

    static QVariant cell(Window& w, int row, int column, int role) {
        return w.model()->index(row, column).data(role);
    }
    static QAction* action(Window& w, const char* name) {
        auto* found = w.root.findChild<QAction*>(QString::fromLatin1(name));
        if (found == nullptr)
            qFatal("no action named %s", name);
        return found;
    }
    static void show(Window& w, int width, int height) {
        w.root.resize(width, height);
        w.root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.root));
    }

    // Shows the window as the active one, with the keyboard in the list.
    static void show_with_keyboard_in_list(Window& w) {
        show(w, 500, 420);
        w.root.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w.root));
        w.tree()->setFocus();
    }

private slots:
    void init() {
        dir_ = std::make_unique<ScratchCurrentDir>();
        QVERIFY(dir_->is_current());
    }
    void cleanup() { dir_.reset(); }

    // A keyboard user starts in a list just opened at its first row: Down or Up selects it,
    // as a click would, and the next Down moves on.
    void first_arrow_key_selects_the_first_row_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("Down") << int(Qt::Key_Down);
        QTest::newRow("Up") << int(Qt::Key_Up);
    }
    void first_arrow_key_selects_the_first_row() {
        QFETCH(int, key);
        write_file(config_path(), modes_file({{"A", "f1"}, {"B", "f2"}, {"C", "f3"}}));
        Window w;
        show_with_keyboard_in_list(w);
        QTRY_VERIFY(w.tree()->hasFocus());
        QTest::keyClick(w.tree(), Qt::Key(key));
        QCOMPARE(w.selected(), QStringList{"A"});
        QCOMPARE(w.form(), (QStringList{"A", "f1", "p"}));
        QTest::keyClick(w.tree(), Qt::Key_Down);
        QCOMPARE(w.selected(), QStringList{"B"});
    }

    // Shift+F10 opens the list's menu from the keyboard, over the row the keyboard is on, as the
    // menu key does; F10 alone does not.
    void shift_f10_opens_the_context_menu() {
        write_file(config_path(), modes_file({{"A", "f1"}, {"B", "f2"}, {"C", "f3"}}));
        Window w;
        show_with_keyboard_in_list(w);
        // The keyboard is on row 2, but the menu acts on the topmost selected row, 1.
        w.tree()->setCurrentIndex(w.model()->index(2, 0));
        w.select({1, 2});
        QTest::keyClick(w.tree(), Qt::Key_F10);
        QVERIFY(w.root.findChild<QMenu*>("mode_menu") == nullptr);

        QTest::keyClick(w.tree(), Qt::Key_F10, Qt::ShiftModifier);
        auto* menu = w.root.findChild<QMenu*>("mode_menu");
        QVERIFY(menu != nullptr);
        QTRY_VERIFY(menu->isVisible());
        const QRect row = w.tree()->visualRect(w.model()->index(1, 0));
        QCOMPARE(menu->pos(), w.tree()->viewport()->mapToGlobal(row.center()));
        QVERIFY(action(w, "move_up_action")->isEnabled());
        QVERIFY(action(w, "move_down_action")->isEnabled());
        // The menu works from the keyboard: Down to "Move Up", Return.
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Return);
        QTRY_VERIFY(!menu->isVisible());
        QCOMPARE(w.rows(), (QStringList{"B|f2", "A|f1", "C|f3"}));
    }

    // A selected row scrolled out of view is brought back before the menu opens over it.
    void shift_f10_brings_the_selected_row_into_view() {
        write_file(config_path(), modes_file(numbered_modes(60)));
        Window w;
        show(w, 500, 420);
        w.tree()->setFocus();
        w.select({50});
        w.tree()->scrollToTop();
        QTest::keyClick(w.tree(), Qt::Key_F10, Qt::ShiftModifier);
        auto* menu = w.root.findChild<QMenu*>("mode_menu");
        QVERIFY(menu != nullptr);
        QTRY_VERIFY(menu->isVisible());
        const QRect row = w.tree()->visualRect(w.model()->index(50, 0));
        QVERIFY(w.tree()->viewport()->rect().contains(row));
        QCOMPARE(menu->pos(), w.tree()->viewport()->mapToGlobal(row.center()));
        menu->close();
    }

    void add_brings_the_new_row_into_view() {
        write_file(config_path(), modes_file(numbered_modes(60)));
        Window w;
        show(w, 500, 420);
        w.fill("Newest", "f99", "p");
        w.press("add_button");
        QCOMPARE(w.text(60, 0), QString("Newest"));
        QVERIFY(
            w.tree()->viewport()->rect().contains(w.tree()->visualRect(w.model()->index(60, 0))));
        QVERIFY(w.selected().isEmpty());
    }

    void name_column_fits_the_names_within_a_share_of_the_list() {
        const QString name = QStringLiteral("Proofread (careful)");
        write_file(config_path(), modes_file({{name, "ctrl+p"}, {"Fix", "ctrl+f"}}));
        Window w;
        show(w, 700, 420);
        QTreeView* tree = w.tree();
        QVERIFY(tree->columnWidth(0) >= tree->fontMetrics().horizontalAdvance(name));

        // A very long name gets part of the width, and the hotkeys keep the rest.
        w.fill(QString(300, 'W'), "ctrl+w", "");
        w.press("add_button");
        const int list_width = tree->viewport()->width();
        QVERIFY(tree->columnWidth(0) <= list_width * 3 / 5);
        QVERIFY(tree->columnWidth(1) >= list_width / 3);

        // A width the user gave stays when the window changes size, and through every edit.
        tree->header()->resizeSection(0, 90);
        w.root.resize(900, 420);
        QTRY_COMPARE(tree->viewport()->width() > list_width, true);
        QCOMPARE(tree->columnWidth(0), 90);
        w.fill(QString(200, 'V'), "ctrl+v", "");
        w.press("add_button");
        w.select({0});
        w.name()->setText(QString(250, 'U'));
        w.press("update_button");
        w.select({1});
        w.dialogs.answers = {true};
        w.press("delete_button");
        w.select({0});
        w.find<QAction>("move_down_action")->trigger();
        QCOMPARE(tree->columnWidth(0), 90);
    }

    void name_column_widens_as_longer_names_scroll_into_view() {
        // A long name far down the list: not in view at start-up, so not measured then.
        auto modes = numbered_modes(300);
        const QString longer = QStringLiteral("A longer name further down");
        modes[250].first = longer;
        write_file(config_path(), modes_file(modes));
        Window w;
        show(w, 900, 420);
        QTreeView* tree = w.tree();
        const int at_start = tree->columnWidth(0);
        const int wanted = tree->fontMetrics().horizontalAdvance(longer);
        // The name fits in the column's share of the list, whatever the platform's font.
        QVERIFY(wanted < tree->viewport()->width() * 3 / 5);
        QVERIFY(at_start < wanted);

        tree->scrollTo(w.model()->index(250, 0));
        QTRY_VERIFY(tree->columnWidth(0) >= wanted);
        const int widened = tree->columnWidth(0);
        // Scrolled back to short names, the column keeps its width.
        tree->scrollToTop();
        QCOMPARE(tree->columnWidth(0), widened);
    }

    void marks_painted_before_their_icons_get_them_once_shown() {
        write_file(config_path(),
                   modes_file({{"One", "ctrl+t"}, {"Two", "ctrl+t"}, {"Three", "f3"}}));
        Window w;
        // What each paint of the list shows in the first row's hotkey cell.
        struct Painted {
            bool icon_drawn;
            QString tooltip;
            int row_height;
        };
        QList<Painted> paints;
        PaintSpy spy(w.tree()->viewport(), [&] {
            paints.append({draws_something(cell(w, 0, 1, Qt::DecorationRole).value<QIcon>()),
                           cell(w, 0, 1, Qt::ToolTipRole).toString(),
                           w.tree()->visualRect(w.model()->index(0, 1)).height()});
        });
        show(w, 500, 420);
        QTRY_VERIFY(!paints.isEmpty() && paints.last().icon_drawn);
        // The first paint showed the rows before the icon, and a later one brought it.
        QVERIFY(!paints.first().icon_drawn);
        for (const Painted& paint : paints) {
            // Meanwhile the note named the right mode, and the row kept its height.
            QCOMPARE(paint.tooltip, QString("Also used by: Two"));
            QCOMPARE(paint.row_height, paints.first().row_height);
        }
        // The row without a mark has no icon, then or now.
        QVERIFY(!cell(w, 2, 1, Qt::DecorationRole).isValid());
    }

    void shared_hotkeys_are_marked_data() {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<bool>("shared");
        QTest::newRow("same text") << "ctrl+t"
                                   << "ctrl+t" << true;
        QTest::newRow("other case and order") << "Ctrl+Alt+T"
                                              << "alt + ctrl + t" << true;
        QTest::newRow("space around the whole") << " ctrl+t "
                                                << "ctrl+t" << true;
        QTest::newRow("letters beyond ASCII")
            << QString::fromUtf8("\xc3\x84+Ctrl") << QString::fromUtf8("ctrl+\xc3\xa4") << true;
        QTest::newRow("one more key") << "ctrl+t"
                                      << "ctrl+shift+t" << false;
        QTest::newRow("space inside a part") << "ctrl t"
                                             << "ctrl+t" << false;
        QTest::newRow("both empty") << ""
                                    << "" << false;
        QTest::newRow("both blank") << " "
                                    << "  " << false;
    }
    void shared_hotkeys_are_marked() {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(bool, shared);
        write_file(config_path(), modes_file({{"One", first}, {"Two", second}, {"Three", "f3"}}));
        Window w;
        const QString notes[] = {"Also used by: Two", "Also used by: One"};
        for (int row = 0; row < 2; ++row) {
            QCOMPARE(cell(w, row, 1, Qt::DisplayRole).toString(), row == 0 ? first : second);
            QCOMPARE(cell(w, row, 1, Qt::ToolTipRole).toString(), shared ? notes[row] : QString());
            QCOMPARE(cell(w, row, 1, Qt::AccessibleDescriptionRole).toString(),
                     shared ? notes[row] : QString());
            QCOMPARE(cell(w, row, 1, Qt::DecorationRole).value<QIcon>().isNull(), !shared);
            // The name cell has nothing to say about a hotkey.
            QVERIFY(!cell(w, row, 0, Qt::DecorationRole).isValid());
        }
        QVERIFY(!cell(w, 2, 1, Qt::ToolTipRole).isValid());
    }

    void many_sharers_are_counted_and_marks_follow_edits() {
        QList<QPair<QString, QString>> modes;
        for (int i = 1; i <= 8; ++i)
            modes.append({QStringLiteral("m%1").arg(i), QStringLiteral("F%1").arg(i > 1 ? 2 : 1)});
        write_file(config_path(), modes_file(modes));
        Window w;
        QVERIFY(!cell(w, 0, 1, Qt::ToolTipRole).isValid());
        QCOMPARE(cell(w, 1, 1, Qt::ToolTipRole).toString(),
                 QString("Also used by: m3, m4, m5, m6, m7 and 1 more"));
        // Giving one of them the first mode's hotkey marks the first mode too.
        w.select({7});
        w.hotkey()->setText("f1");
        w.press("update_button");
        QCOMPARE(cell(w, 0, 1, Qt::ToolTipRole).toString(), QString("Also used by: m8"));
        QCOMPARE(cell(w, 1, 1, Qt::ToolTipRole).toString(),
                 QString("Also used by: m3, m4, m5, m6, m7"));
    }

    void faulty_records_are_marked_with_the_warning_words() {
        write_file(config_path(), R"({"modes": [
            {"name": "ok", "hotkey": "h1"},
            {"hotkey": "h2"},
            {"name": "ok", "hotkey": 3}
        ]})");
        Window w;
        QVERIFY(!cell(w, 0, 0, Qt::ToolTipRole).isValid());
        QVERIFY(!cell(w, 0, 0, Qt::DecorationRole).isValid());
        QCOMPARE(cell(w, 1, 0, Qt::ToolTipRole).toString(), QString("Mode 2: has no name"));
        QCOMPARE(cell(w, 1, 0, Qt::AccessibleDescriptionRole).toString(),
                 QString("Mode 2: has no name"));
        QVERIFY(!cell(w, 1, 0, Qt::DecorationRole).value<QIcon>().isNull());
        QCOMPARE(cell(w, 2, 0, Qt::ToolTipRole).toString(),
                 QString("Mode 3: its hotkey is not text\n"
                         "Mode 3: its name \"ok\" is also the name of Mode 1"));
        // Once mended, the mark goes.
        w.select({1});
        w.name()->setText("named");
        w.press("update_button");
        QVERIFY(!cell(w, 1, 0, Qt::ToolTipRole).isValid());
    }

    void menu_moves_the_selected_mode_and_keeps_the_form() {
        const QByteArray file = R"({"api_key": "k", "modes": [
            {"name": "A", "hotkey": "a", "prompt": "pa", "extra": {"kept": [1, 2]}},
            42,
            {"name": "B", "hotkey": "b", "prompt": "pb"},
            {"name": "C", "hotkey": "c", "prompt": "pc"}
        ]})";
        write_file(config_path(), file);
        Window w;
        w.take_dialogs();
        QAction* up = action(w, "move_up_action");
        QAction* down = action(w, "move_down_action");
        QCOMPARE(up->text(), QString("Move Up"));
        QCOMPARE(down->text(), QString("Move Down"));
        QVERIFY(up->shortcut().isEmpty() && down->shortcut().isEmpty());
        QVERIFY(!up->isEnabled() && !down->isEnabled());

        const struct {
            int row;
            bool up, down;
        } ends[] = {{0, false, true}, {1, true, true}, {2, true, false}};
        for (const auto& end : ends) {
            w.select({end.row});
            QCOMPARE(up->isEnabled(), end.up);
            QCOMPARE(down->isEnabled(), end.down);
        }

        // The menu opens where the list asks for it, without taking the selection.
        w.select({0});
        w.name()->setText("typed");
        emit w.tree()->customContextMenuRequested(QPoint(5, 5));
        auto* menu = w.root.findChild<QMenu*>("mode_menu");
        QTRY_VERIFY(menu->isVisible());
        menu->close();

        down->trigger();
        QCOMPARE(names_in_file(w.modes()), QString("# B A C"));
        QCOMPARE(w.rows(), (QStringList{"B|b", "A|a", "C|c"}));
        QCOMPARE(w.selected(), QStringList{"A"});
        QCOMPARE(w.form(), (QStringList{"typed", "a", "pa"}));
        QVERIFY(up->isEnabled() && down->isEnabled());

        up->trigger();
        up->trigger();
        QCOMPARE(names_in_file(w.modes()), QString("# A B C"));
        QVERIFY(!up->isEnabled());
        QCOMPARE(w.selected(), QStringList{"A"});

        // Nothing reaches the file before Save; Save writes the new order and nothing else new.
        w.select({2});
        up->trigger();
        QCOMPARE(read_file(config_path()), file);
        w.press("save_button");
        QCOMPARE(read_file(config_path()), written_form("{\n"
                                                        "  \"api_key\": \"k\",\n"
                                                        "  \"modes\": [\n"
                                                        "    42,\n"
                                                        "    {\n"
                                                        "      \"name\": \"A\",\n"
                                                        "      \"hotkey\": \"a\",\n"
                                                        "      \"prompt\": \"pa\",\n"
                                                        "      \"extra\": {\n"
                                                        "        \"kept\": [\n"
                                                        "          1,\n"
                                                        "          2\n"
                                                        "        ]\n"
                                                        "      }\n"
                                                        "    },\n"
                                                        "    {\n"
                                                        "      \"name\": \"C\",\n"
                                                        "      \"hotkey\": \"c\",\n"
                                                        "      \"prompt\": \"pc\"\n"
                                                        "    },\n"
                                                        "    {\n"
                                                        "      \"name\": \"B\",\n"
                                                        "      \"hotkey\": \"b\",\n"
                                                        "      \"prompt\": \"pb\"\n"
                                                        "    }\n"
                                                        "  ]\n"
                                                        "}"));
    }

    void dropping_a_row_between_two_others_moves_its_mode() {
        write_file(config_path(), modes_file({{"A", "a"}, {"B", "b"}, {"C", "c"}, {"D", "d"}}));
        Window w;
        show(w, 500, 420);
        auto* tree = qobject_cast<hotkeys::ModeListView*>(w.tree());
        QVERIFY(tree != nullptr);
        // What a drop from the list's own drag brings: the rows it carries, at a place.
        const auto drop = [&](int row, QPoint at, const QMimeData* data) {
            tree->setCurrentIndex(tree->model()->index(row, 0));
            return tree->drop(data, at);
        };
        const auto lower_half = [&](int row) {
            const QRect rect = tree->visualRect(tree->model()->index(row, 0));
            return QPoint(rect.center().x(), rect.bottom() - 1);
        };
        const auto dragged = [&](int row) {
            return std::unique_ptr<QMimeData>(
                tree->model()->mimeData({tree->model()->index(row, 0)}));
        };

        // A onto the lower half of C: it lands between C and D.
        QVERIFY(drop(0, lower_half(2), dragged(0).get()));
        QCOMPARE(names_in_file(w.modes()), QString("B C A D"));
        QCOMPARE(w.selected(), QStringList{"A"});
        // D onto the upper half of the first row: it becomes the first.
        const QRect first = tree->visualRect(tree->model()->index(0, 0));
        drop(3, QPoint(first.center().x(), first.top() + 1), dragged(3).get());
        QCOMPARE(names_in_file(w.modes()), QString("D B C A"));
        // Below the last row: the end.
        drop(0, QPoint(5, tree->viewport()->height() - 2), dragged(0).get());
        QCOMPARE(names_in_file(w.modes()), QString("B C A D"));

        // Text dragged in from elsewhere moves nothing.
        QMimeData text;
        text.setText("A");
        QVERIFY(!drop(0, lower_half(2), &text));
        QCOMPARE(names_in_file(w.modes()), QString("B C A D"));
        QCOMPARE(w.rows(), (QStringList{"B|b", "C|c", "A|a", "D|d"}));
    }

    // With several rows selected, a drag moves the topmost of them, as the menu's moves do,
    // whichever row it started on; it carries that row alone, and a drop of several rows is
    // refused.
    void drag_with_several_rows_selected_moves_the_topmost() {
        write_file(config_path(), modes_file({{"A", "a"}, {"B", "b"}, {"C", "c"}, {"D", "d"}}));
        Window w;
        show(w, 500, 420);
        auto* tree = qobject_cast<hotkeys::ModeListView*>(w.tree());
        QVERIFY(tree != nullptr);
        // C, then control-click on A... and on D: the current row is D, the topmost A.
        w.select({2});
        for (int row : {0, 3})
            tree->selectionModel()->setCurrentIndex(tree->model()->index(row, 0),
                                                    QItemSelectionModel::Select |
                                                        QItemSelectionModel::Rows);
        QCOMPARE(w.selected(), (QStringList{"A", "C", "D"}));
        QCOMPARE(tree->topmost_selected_row().value_or(-1), 0);
        std::unique_ptr<QMimeData> data(tree->drag_data());
        QVERIFY(data != nullptr);
        QCOMPARE(hotkeys::ModeListModel::dragged_rows(data.get()), QList<int>{0});

        std::unique_ptr<QMimeData> two(
            tree->model()->mimeData({tree->model()->index(2, 0), tree->model()->index(3, 0)}));
        const QRect last = tree->visualRect(tree->model()->index(3, 0));
        const QPoint below_last(last.center().x(), last.bottom() - 1);
        QVERIFY(!tree->drop(two.get(), below_last));
        QVERIFY(!tree->model()->canDropMimeData(two.get(), Qt::MoveAction, 4, 0, QModelIndex()));
        QCOMPARE(names_in_file(w.modes()), QString("A B C D"));

        QVERIFY(tree->drop(data.get(), below_last));
        QCOMPARE(names_in_file(w.modes()), QString("B C D A"));
        QCOMPARE(w.selected(), QStringList{"A"});
        QCOMPARE(w.form(), (QStringList{"A", "a", "p"}));
        // No row selected: nothing to drag.
        w.tree()->clearSelection();
        QVERIFY(!tree->topmost_selected_row());
        QVERIFY(tree->drag_data() == nullptr);
    }

    // A mark does not make its row taller or shorter than the others.
    void rows_are_equally_high_with_or_without_a_mark() {
        write_file(config_path(), R"({"modes": [
            {"name": "plain", "hotkey": "p"},
            {"name": "shared", "hotkey": "s"},
            {"hotkey": "s"}
        ]})");
        Window w;
        show(w, 500, 420);
        QVERIFY(!cell(w, 1, 1, Qt::DecorationRole).value<QIcon>().isNull());
        const int plain = w.tree()->sizeHintForRow(0);
        QCOMPARE(w.tree()->sizeHintForRow(1), plain);
        QCOMPARE(w.tree()->sizeHintForRow(2), plain);
        QCOMPARE(w.tree()->visualRect(w.model()->index(2, 0)).height(),
                 w.tree()->visualRect(w.model()->index(0, 0)).height());
        QVERIFY(plain >= w.tree()->iconSize().height() ||
                plain >= w.tree()->style()->pixelMetric(QStyle::PM_SmallIconSize));
    }
};

QTEST_MAIN(TestModeListView)
#include "test_mode_list_view.moc"
