// The rows of the mode list: what each shows and how it is identified, as the list is built
// from config.json and rebuilt after an edit.
#include "scripted_dialogs.h"
#include "settings_app.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

// Builds the settings window over a freshly written config.json before each test and checks its
// tree widget and edit boxes directly. The window, dialogs and tree pointer are shared through
// members that init() sets up anew, so no test sees another's edits. The tests read the list as
// built, then select a row to fill the form, then change the form and press the update button to
// have the list built again.
class TestModeRows : public QObject {
    Q_OBJECT

private slots:
    void init() {
        QVERIFY(dir_.isValid());
        QFile file(dir_.filePath(QStringLiteral("config.json")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A record with an unknown member, an element that is not a record, a hotkey that is not
        // text, and a record without a name.
        file.write(R"({"modes": [
            {"name": "Zeta", "hotkey": "ctrl+z", "prompt": "First", "icon": 1},
            42,
            {"name": "\u00c4pfel \ud83c\udf4e", "hotkey": 5, "prompt": "Second"},
            {"hotkey": "h", "prompt": "Third"}
        ]})");
        file.close();
        // The window is given no path and finds config.json through the current directory, so this
        // must come before SettingsApp is constructed, as must closing the file, which flushes it.
        QDir::setCurrent(dir_.path());
        root_ = std::make_unique<QWidget>();
        dialogs_ = std::make_unique<ScriptedDialogs>();
        app_ = std::make_unique<hotkeys::SettingsApp>(root_.get(), dialogs_.get());
        tree_ = root_->findChild<QTreeWidget*>(QStringLiteral("tree"));
        QVERIFY(tree_ != nullptr);
    }
    void cleanup() {
        // The app holds a raw pointer to the root widget, so it goes first. Destroying the root
        // also deletes the tree, leaving tree_ dangling until the next init().
        app_.reset();
        root_.reset();
    }

    // The bare 42 gets no row, so four array elements give three rows. Rows 0, 1 and 2 therefore
    // carry the positions 0, 2 and 3.
    void each_record_has_a_row_with_its_name_and_hotkey() {
        QCOMPARE(tree_->topLevelItemCount(), 3);
        const QStringList names = {QStringLiteral("Zeta"),
                                   QString::fromUtf8("\xc3\x84pfel \xf0\x9f\x8d\x8e"), QString()};
        // The numeric hotkey 5 is shown as empty text. QString() compares equal to any empty
        // string, so null and empty are not told apart here.
        const QStringList hotkeys = {QStringLiteral("ctrl+z"), QString(), QStringLiteral("h")};
        for (int row = 0; row < 3; ++row) {
            const QTreeWidgetItem* item = tree_->topLevelItem(row);
            QCOMPARE(item->text(0), names[row]);
            QCOMPARE(item->text(1), hotkeys[row]);
            // The row is identified by its record's position in "modes".
            QCOMPARE(item->data(0, Qt::UserRole).toULongLong(), qulonglong(row == 0 ? 0 : row + 1));
            // The view sees the same through the model.
            const QAbstractItemModel* model = tree_->model();
            QCOMPARE(model->data(model->index(row, 0)).toString(), names[row]);
            QCOMPARE(model->data(model->index(row, 1)).toString(), hotkeys[row]);
            // Only column 0 carries the position; asking the hotkey column for it must give
            // nothing.
            QVERIFY(!model->data(model->index(row, 1), Qt::UserRole).isValid());
        }
    }

    void selecting_a_row_fills_the_form() {
        // Row 1 stands for array position 2, so a form filled by row number would land on the 42
        // instead of "Second".
        tree_->setCurrentItem(tree_->topLevelItem(1));
        QCOMPARE(root_->findChild<QLineEdit*>(QStringLiteral("name_var"))->text(),
                 QString::fromUtf8("\xc3\x84pfel \xf0\x9f\x8d\x8e"));
        QCOMPARE(root_->findChild<QLineEdit*>(QStringLiteral("hotkey_var"))->text(), QString());
        QCOMPARE(root_->findChild<QPlainTextEdit*>(QStringLiteral("prompt_text"))->toPlainText(),
                 QStringLiteral("Second"));
    }

    void an_update_rebuilds_the_rows_in_place() {
        tree_->setCurrentItem(tree_->topLevelItem(0));
        root_->findChild<QLineEdit*>(QStringLiteral("name_var"))->setText(QStringLiteral("Eta"));
        root_->findChild<QPushButton*>(QStringLiteral("update_button"))->click();
        QCOMPARE(tree_->topLevelItemCount(), 3);
        // The item is fetched anew after the click, since a rebuild may delete the items that
        // existed before it.
        QCOMPARE(tree_->topLevelItem(0)->text(0), QStringLiteral("Eta"));
        QCOMPARE(tree_->topLevelItem(0)->data(0, Qt::UserRole).toULongLong(), qulonglong(0));
        QCOMPARE(tree_->topLevelItem(0)->text(1), QStringLiteral("ctrl+z"));
        QVERIFY(tree_->selectedItems().isEmpty());
    }

private:
    QTemporaryDir dir_;
    std::unique_ptr<QWidget> root_;
    std::unique_ptr<ScriptedDialogs> dialogs_;
    std::unique_ptr<hotkeys::SettingsApp> app_;
    QTreeWidget* tree_ = nullptr;
};

QTEST_MAIN(TestModeRows)
#include "test_mode_rows.moc"
