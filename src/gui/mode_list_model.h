#pragma once

#include "settings/config_document.h"
#include "settings/mode_marks.h"

#include <QAbstractTableModel>
#include <QIcon>

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace hotkeys {

// The mode list over the window's document: one row for each record of `modes` that is an object,
// in file order; the columns are the name and the hotkey. A cell that carries a mark (a fault of
// the record in the name column, a hotkey other modes use too or another program on the desktop
// holds in the hotkey column) shows the warning icon, with the note as tooltip and accessible
// description. Edits go through the model, so that views keep their selection and scroll position
// and the marks keep up edit by edit. Elements of `modes` that are not objects have no row and keep
// their places around the rows.
class ModeListModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { NameColumn = 0, HotkeyColumn = 1, ColumnCount = 2 };

    // The document stays the caller's and must outlive the model.
    explicit ModeListModel(ConfigDocument& document, QObject* parent = nullptr);

    // Shows the document again from scratch, after it was replaced or changed elsewhere.
    void reload();
    // The same with its rows (ModeRules::rows_of()) and their marks made already, off the
    // window's thread.
    void reload(std::vector<std::size_t> rows, ModeMarks marks);

    // A note on a record that another program changed too, by its place in `modes`.
    struct OtherVersion {
        std::size_t index;
        std::string note;
    };
    // What take_merged() replaced: large at many modes, for the caller to free where that holds
    // up nobody.
    struct Replaced {
        ConfigDocument document;
        ModeMarks marks;
    };
    // Replaces the document by `merged`, in which each element of the document now stands at
    // `places` (none where it is gone), and marks the records `others` names. Rows whose records
    // stay keep their selection and the indexes held on them; the others come and go. Where the
    // rows stay in their order, only added after them, views hear of the rows changed and added
    // alone; otherwise of a new layout.
    Replaced take_merged(ConfigDocument merged,
                         const std::vector<std::optional<std::size_t>>& places,
                         std::vector<OtherVersion> others);
    // The same with the merged document's rows (ModeRules::rows_of()) and their marks made
    // already, off the window's thread.
    Replaced take_merged(ConfigDocument merged, std::vector<std::size_t> rows, ModeMarks marks,
                         const std::vector<std::optional<std::size_t>>& places,
                         std::vector<OtherVersion> others);
    // Marks the records `others` names, and no others.
    void set_other_versions(std::vector<OtherVersion> others);
    // The hotkeys another program on the desktop holds, normalized (HotkeyText::normalize()):
    // the cells of those hotkeys are marked, and no others.
    void set_taken_hotkeys(std::unordered_set<std::string> taken);

    // Until show_warning_icons(), a marked cell shows a blank stand-in as large as the warning
    // icon. The style finds that icon in the icon theme, which can take longer than the list's
    // whole first paint: a window shows its rows first and the icons right after. Rows keep
    // their size, and tooltips and accessible descriptions are there from the start.
    void hold_warning_icons();
    // Shows the warning icon in every marked cell, from now on.
    void show_warning_icons();

    std::size_t record_of(int row) const { return rows_[static_cast<std::size_t>(row)]; }
    // The row of the record at `index` in `modes`, none for an element without a row.
    std::optional<int> row_of(std::size_t index) const;

    // Appends a record with the name, hotkey and prompt to `modes` and returns its row.
    int append(const std::string& name, const std::string& hotkey, const std::string& prompt);
    // Sets the name, hotkey and prompt of the row's record in place, keeping its other members
    // and each field given as none.
    void set_fields(int row, const std::optional<std::string>& name,
                    const std::optional<std::string>& hotkey,
                    const std::optional<std::string>& prompt);
    // Removes the row's record alone.
    void remove(int row);
    // Moves the row's record to stand before the record of row `before` (rowCount() for the
    // end). Returns false, changing nothing, when that is no move.
    bool move_row(int from, int before);

    // Whether the record of a row other than `except` has the text name `name`.
    bool name_in_use(const std::string& name, std::optional<int> except) const;
    // The note on a hotkey not yet stored, as the list's mark would have it: "Also used by: ...",
    // naming the rows other than `except` whose hotkey counts as the same, and on a line of its
    // own whether another program holds it; empty when neither.
    std::string hotkey_note(std::string_view hotkey, std::optional<int> except) const;

    // The rows a drag from this model carries, or none for anything else. A drop takes a drag of
    // one row alone, the row it moves; the view asks for the move (move_row()).
    static QList<int> dragged_rows(const QMimeData* data);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    Qt::DropActions supportedDropActions() const override;
    Qt::DropActions supportedDragActions() const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;

signals:
    // A row took the hotkey `hotkey`, added or edited (not moved).
    void hotkey_stored(const std::string& hotkey);
    // The rows were replaced, with whatever hotkeys they have.
    void hotkeys_replaced();

private:
    void find_rows();
    bool is_marked(int row, int column) const;
    // Whether another program holds the hotkey of the row's record, or `hotkey`.
    bool is_taken(int row) const;
    bool is_taken(std::string_view hotkey) const;
    // The hotkey cell's note: which other modes use its hotkey, then whether another program
    // holds it.
    std::string hotkey_cell_note(int row) const;
    // Marks on any row may change with an edit (a name repeated, a hotkey shared, a position).
    void marks_changed();

    // The note on the row's record, if another program changed it too; null otherwise.
    const std::string* other_version(int row) const;

    ConfigDocument& doc_;
    std::vector<std::size_t> rows_; // for each row, the position of its record in `modes`
    // Sorted by place: there are a few at most, kept up as records come, go and move.
    std::vector<OtherVersion> others_;
    ModeMarks marks_;
    // Normalized hotkeys another program holds.
    std::unordered_set<std::string> taken_;
    // The style's warning icon, looked up when the first mark is shown.
    mutable QIcon warning_icon_;
    bool warning_icons_held_ = false;
};

} // namespace hotkeys
