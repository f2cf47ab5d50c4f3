#pragma once

#include <QTreeView>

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

    // Takes what a drag from this list brings to `position` (viewport coordinates) and reports
    // it by row_dropped: the row the drag started on when it carries that, else its topmost.
    // Anything else is refused. False when refused.
    bool drop(const QMimeData* data, const QPoint& position);

signals:
    // The row `from` was dropped so that it stands before the row now at `before` (the number of
    // rows for the end).
    void row_dropped(int from, int before);

protected:
    // Shift+F10 opens the context menu, as the menu key does: the platforms' keyboard way to
    // it. In a list where no row is selected, the first Down or Up selects the row the keyboard
    // is on (the first row of a list just opened) instead of moving past it.
    void keyPressEvent(QKeyEvent* event) override;
    // A change over many rows repaints the rows in view only: the base class would measure every
    // changed row, which made each edit of a long list cost time in proportion to its length.
    void dataChanged(const QModelIndex& top_left, const QModelIndex& bottom_right,
                     const QList<int>& roles = QList<int>()) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

} // namespace hotkeys
