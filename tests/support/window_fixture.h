#pragma once

#include "documents.h"
#include "gui/settings_app.h"
#include "scripted_dialogs.h"
#include "settings/config_document.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>

#include <algorithm>
#include <QItemSelectionModel>
#include <QTreeView>
#include <QWidget>

// One window on the config.json of the current directory, with scripted dialogs.
struct Window {
    using Json = hotkeys::Json;

    ScriptedDialogs dialogs; // outlives the window, which refers to it
    QWidget root;
    hotkeys::SettingsApp* app = nullptr;

    Window() { app = new hotkeys::SettingsApp(&root, &dialogs); }

    template <typename T> T* find(const char* name) {
        auto* widget = root.findChild<T*>(QString::fromLatin1(name));
        // Ends the whole run, so callers may use the result without a null check. QVERIFY would
        // not compile here, as it returns without a value.
        if (widget == nullptr)
            qFatal("no widget named %s", name);
        return widget;
    }
    QTreeView* tree() { return find<QTreeView>("tree"); }
    QAbstractItemModel* model() { return tree()->model(); }
    QLineEdit* name() { return find<QLineEdit>("name_var"); }
    QLineEdit* hotkey() { return find<QLineEdit>("hotkey_var"); }
    QPlainTextEdit* prompt() { return find<QPlainTextEdit>("prompt_text"); }
    void press(const char* button) { find<QPushButton>(button)->click(); }

    int row_count() { return model()->rowCount(); }
    QString text(int row, int column) { return model()->index(row, column).data().toString(); }
    // Rows as "name|hotkey".
    QStringList rows() {
        QStringList result;
        for (int row = 0; row < row_count(); ++row)
            result << text(row, 0) + "|" + text(row, 1);
        return result;
    }
    // The names of the selected rows, top to bottom.
    QStringList selected() {
        QModelIndexList rows = tree()->selectionModel()->selectedRows();
        // The selection model promises no order for its rows; model indexes of one parent sort by
        // row first.
        std::sort(rows.begin(), rows.end());
        QStringList names;
        for (const QModelIndex& index : rows)
            names << index.data().toString();
        return names;
    }
    // Selects the rows as a click and control-clicks would.
    void select(const QList<int>& rows) {
        tree()->clearSelection();
        // Select adds to what is selected, so the rows add up after the clearing above. The
        // current index stays where it was.
        for (int row : rows)
            tree()->selectionModel()->select(model()->index(row, 0), QItemSelectionModel::Select |
                                                                         QItemSelectionModel::Rows);
    }
    void fill(const QString& name, const QString& hotkey, const QString& prompt) {
        // `this->` is needed because the parameters hide the methods of the same names.
        this->name()->setText(name);
        this->hotkey()->setText(hotkey);
        this->prompt()->setPlainText(prompt);
    }
    QStringList form() { return {name()->text(), hotkey()->text(), this->prompt()->toPlainText()}; }
    Json modes() { return test_support::json_of(app->document())["modes"]; }
    // Titles and texts of the dialogs shown since the last call.
    QStringList take_dialogs() {
        QStringList result;
        for (const auto& shown : dialogs.shown)
            result << shown.kind + ": " + shown.title + ": " + shown.text;
        dialogs.shown.clear();
        return result;
    }
};
