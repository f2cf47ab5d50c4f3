#include "mode_tree.h"

#include <QCoreApplication>
#include <QDropEvent>
#include <QMimeData>

namespace hotkeys {
namespace {

// A drag from the list carries the row it moves, and which list in which process it left.
const QString row_format = QStringLiteral("application/x-hotkey-settings-row");

} // namespace

ModeTree::ModeTree(QWidget* parent) : QTreeWidget(parent) {
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::InternalMove);
    setDefaultDropAction(Qt::MoveAction);
    setDragDropOverwriteMode(false);
}

int ModeTree::insertion_row_at(const QPoint& position) const {
    const QModelIndex index = indexAt(position);
    if (!index.isValid())
        return position.y() < 0 ? 0 : topLevelItemCount();
    const QRect rect = visualRect(index);
    return position.y() < rect.center().y() ? index.row() : index.row() + 1;
}

QStringList ModeTree::mimeTypes() const {
    return QTreeWidget::mimeTypes() << row_format;
}

QMimeData* ModeTree::mimeData(const QList<QTreeWidgetItem*>& items) const {
    QMimeData* data = QTreeWidget::mimeData(items);
    if (data == nullptr || items.isEmpty())
        return data;
    // One mode moves: the row the drag started on (the current one), else the topmost.
    int row = indexOfTopLevelItem(currentItem());
    if (!items.contains(currentItem())) {
        row = indexOfTopLevelItem(items.front());
        for (QTreeWidgetItem* item : items)
            row = std::min(row, indexOfTopLevelItem(item));
    }
    const QString marker = QStringLiteral("%1 %2 %3")
                               .arg(QCoreApplication::applicationPid())
                               .arg(reinterpret_cast<quintptr>(this))
                               .arg(row);
    data->setData(row_format, marker.toLatin1());
    return data;
}

int ModeTree::dragged_row(const QMimeData* data) const {
    if (data == nullptr || !data->hasFormat(row_format))
        return -1;
    const QList<QByteArray> parts = data->data(row_format).split(' ');
    if (parts.size() != 3 || parts[0].toLongLong() != QCoreApplication::applicationPid() ||
        parts[1].toULongLong() != reinterpret_cast<quintptr>(this))
        return -1;
    bool ok = false;
    const int row = parts[2].toInt(&ok);
    return ok && row >= 0 && row < topLevelItemCount() ? row : -1;
}

bool ModeTree::drop(const QMimeData* data, const QPoint& position) {
    const int from = dragged_row(data);
    if (from < 0)
        return false;
    emit row_dropped(from, insertion_row_at(position));
    return true;
}

void ModeTree::dropEvent(QDropEvent* event) {
    stopAutoScroll();
    setState(NoState);
    viewport()->update();
    if (!drop(event->mimeData(), event->position().toPoint())) {
        event->ignore();
        return;
    }
    // The drag learns of no action, so it removes no row once it ends (it would take the
    // reselected row): the mode has moved through row_dropped alone.
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
}

} // namespace hotkeys
