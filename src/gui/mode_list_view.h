#pragma once

#include <QTreeView>

#include <optional>

namespace hotkeys {

// The mode list's view: rows of name and hotkey, no tree decoration. A row can be dragged and
// dropped between two others of the same list; the view moves nothing itself but reports the
// wish, and the window moves the mode through the model.
class ModeListView : public QTreeView {
    Q_OBJECT

public:
    explicit ModeListView(QWidget* parent = nullptr);

    // Where a drop at `position` (viewport coordinates) puts a row: before the row it returns,
    // or at the end when it returns the number of rows.
    int insertion_row_at(const QPoint& position) const;

    // The row that the window's actions on the selected mode act on (Update, Delete, Move Up and
    // Move Down) and that a drag moves: the topmost selected row, none when no row is selected.
    // It reads the selection's ranges rather than its rows, so that a selection of a whole long
    // list costs no more than one row.
    std::optional<int> topmost_selected_row() const;

    // What a drag from this list carries: the row it moves, topmost_selected_row(), alone; null
    // when no row is selected.
    QMimeData* drag_data() const;

    // Takes what a drag from this list brings to `position` (viewport coordinates) and reports
    // it by row_dropped: the one row the drag carries. Anything else, also a drag of several
    // rows, is refused. False when refused.
    bool drop(const QMimeData* data, const QPoint& position);

    // Sizes the name column to the names of the rows in view, within three fifths of the list's
    // width, until the user gives it a width; it follows the list's width until then. Rows out
    // of view are not measured: a long list costs what the screen shows. As rows come into view
    // by scrolling, the column widens for a longer name and never narrows.
    void size_name_column();
    // Widens the name column, as far as that share allows, for the name of an edited row: an
    // edit measures that row alone.
    void widen_name_column(int row);

signals:
    // The row `from` was dropped so that it stands before the row now at `before` (the number of
    // rows for the end).
    void row_dropped(int from, int before);
    // A drag from this list starts (true) or ends (false); the row it carries must stay where
    // it is meanwhile.
    void dragging(bool started);
    // The rows have been painted for the first time, and that paint has been handled.
    void first_painted();

protected:
    bool viewportEvent(QEvent* event) override;
    // Shift+F10 opens the context menu, as the menu key does: the platforms' keyboard way to
    // it. In a list where no row is selected, the first Down or Up selects the row the keyboard
    // is on (the first row of a list just opened) instead of moving past it.
    void keyPressEvent(QKeyEvent* event) override;
    // A change of data repaints the rows in view and tells assistive tools, at the same cost
    // wherever the changed rows are and however many they are. The base class walks every changed
    // row to drop its cached height and ask the model whether it has children (with uniform row
    // heights it measures none), and looks up the first changed row among all rows, searching
    // from the row it looked at last: both cost time in proportion to the list's length.
    void dataChanged(const QModelIndex& top_left, const QModelIndex& bottom_right,
                     const QList<int>& roles = QList<int>()) override;
    // Drags the row drag_data() carries, whatever else is selected: the cost of starting a drag
    // does not grow with the selection.
    void startDrag(Qt::DropActions supported_actions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // The widest name among the rows in view, taken into widest_name_, and the column set to fit
    // it.
    void fit_rows_in_view();
    // Sets the name column to fit widest_name_ within the share of the list's width.
    void fit_name_column();
    // Sets the name column's width, telling it from a width the user gives.
    void set_name_column_width(int width);

    // The widest name measured since the list was last sized anew: scrolling never narrows it.
    int widest_name_ = 0;
    bool painted_ = false;
    bool sizing_name_column_ = false;
    bool name_column_sized_by_user_ = false;
};

} // namespace hotkeys
