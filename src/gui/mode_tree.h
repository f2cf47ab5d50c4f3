#pragma once

#include <QTreeWidget>

namespace hotkeys {

// The mode list. A row can be dragged and dropped between two others; the list itself moves
// nothing but reports the wish, and the window moves the mode in its document and rebuilds the
// list from there.
class ModeTree : public QTreeWidget {
    Q_OBJECT

public:
    explicit ModeTree(QWidget* parent = nullptr);

    // Where a drop at `position` (viewport coordinates) puts a row: before the row it returns,
    // or at the end when it returns the number of rows.
    int insertion_row_at(const QPoint& position) const;

    // Takes what a drag brings to `position` (viewport coordinates): a row of this list is
    // reported by row_dropped; anything else is refused. False when refused.
    bool drop(const QMimeData* data, const QPoint& position);

signals:
    // The row `from` was dropped so that it stands before the row now at `before` (the number of
    // rows for the end).
    void row_dropped(int from, int before);

protected:
    QMimeData* mimeData(const QList<QTreeWidgetItem*>& items) const override;
    QStringList mimeTypes() const override;
    void dropEvent(QDropEvent* event) override;

private:
    // The row a drag from this list carries, or -1 for any other drag.
    int dragged_row(const QMimeData* data) const;
};

} // namespace hotkeys
