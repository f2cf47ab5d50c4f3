#include "mode_list_view.h"

#include "mode_list_model.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDropEvent>
#include <QKeyEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QStyledItemDelegate>

#include <algorithm>

namespace hotkeys {
namespace {

// Rows are as high as a row with the warning icon, marked or not: a list keeps one row height
// whatever its first row shows.
class RowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        QStyleOptionViewItem with_icon = option;
        initStyleOption(&with_icon, index);
        with_icon.features |= QStyleOptionViewItem::HasDecoration;
        const QWidget* widget = option.widget;
        const QStyle* style = widget != nullptr ? widget->style() : nullptr;
        if (style != nullptr) {
            const QSize marked =
                style->sizeFromContents(QStyle::CT_ItemViewItem, &with_icon, QSize(), widget);
            size.setHeight(std::max(size.height(), marked.height()));
        }
        return size;
    }
};

} // namespace

ModeListView::ModeListView(QWidget* parent) : QTreeView(parent) {
    setItemDelegate(new RowDelegate(this));
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::InternalMove);
    setDefaultDropAction(Qt::MoveAction);
    setDragDropOverwriteMode(false);
    header()->setResizeContentsPrecision(200);
}

void ModeListView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier) {
        // The menu opens over the row the keyboard is on, as the menu key's does.
        const QRect row = visualRect(currentIndex());
        const QPoint position = row.isValid() ? row.center() : QPoint(0, 0);
        QContextMenuEvent menu(QContextMenuEvent::Keyboard, position,
                               viewport()->mapToGlobal(position), event->modifiers());
        QCoreApplication::sendEvent(viewport(), &menu);
        event->accept();
        return;
    }
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if ((event->key() == Qt::Key_Down || event->key() == Qt::Key_Up) && plain &&
        selectionModel() != nullptr && !selectionModel()->hasSelection() && model() != nullptr) {
        // The view puts the keyboard on the first row when it first gets the focus, without
        // selecting it, and its Down would move on to the second.
        const QModelIndex row = currentIndex().isValid() ? currentIndex() : model()->index(0, 0);
        if (row.isValid()) {
            selectionModel()->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect |
                                                       QItemSelectionModel::Rows);
            scrollTo(row);
            event->accept();
            return;
        }
    }
    QTreeView::keyPressEvent(event);
}

int ModeListView::insertion_row_at(const QPoint& position) const {
    const QModelIndex index = indexAt(position);
    if (!index.isValid())
        return position.y() < 0 || model() == nullptr ? 0 : model()->rowCount();
    const QRect rect = visualRect(index);
    return position.y() < rect.center().y() ? index.row() : index.row() + 1;
}

bool ModeListView::drop(const QMimeData* data, const QPoint& position) {
    const QList<int> rows = ModeListModel::dragged_rows(data);
    if (rows.isEmpty() || model() == nullptr)
        return false;
    // One mode moves: the row the drag started on (the current one), else the topmost.
    const int current = currentIndex().row();
    const int from = rows.contains(current) ? current : rows.front();
    if (from >= model()->rowCount())
        return false;
    emit row_dropped(from, insertion_row_at(position));
    return true;
}

void ModeListView::dataChanged(const QModelIndex& top_left, const QModelIndex& bottom_right,
                               const QList<int>& roles) {
    if (!top_left.isValid() || !bottom_right.isValid() || top_left.parent().isValid() ||
        bottom_right.row() - top_left.row() < 64) {
        QTreeView::dataChanged(top_left, bottom_right, roles);
        return;
    }
    // The rows in view, and one more on each side for a partly shown row.
    const QAbstractItemModel* items = top_left.model();
    const QModelIndex first_shown = indexAt(QPoint(0, 0));
    const QModelIndex last_shown = indexAt(QPoint(0, viewport()->height() - 1));
    const int first = std::max(top_left.row(), first_shown.isValid() ? first_shown.row() - 1 : 0);
    const int last =
        std::min(bottom_right.row(),
                 last_shown.isValid() ? last_shown.row() + 1 : first + viewport()->height());
    if (first > last)
        return;
    QTreeView::dataChanged(items->index(first, top_left.column()),
                           items->index(last, bottom_right.column()), roles);
}

void ModeListView::dragEnterEvent(QDragEnterEvent* event) {
    // Only the list's own rows are taken, never a drag from another list or program.
    if (event->source() != this) {
        event->ignore();
        return;
    }
    QTreeView::dragEnterEvent(event);
}

void ModeListView::dragMoveEvent(QDragMoveEvent* event) {
    if (event->source() != this) {
        event->ignore();
        return;
    }
    QTreeView::dragMoveEvent(event);
}

void ModeListView::dropEvent(QDropEvent* event) {
    stopAutoScroll();
    setState(NoState);
    viewport()->update();
    if (event->source() != this || !drop(event->mimeData(), event->position().toPoint())) {
        event->ignore();
        return;
    }
    // The drag learns of no action, so it removes no row once it ends: the mode has moved
    // through the model already.
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
}

} // namespace hotkeys
