#include "gui/mode_list_view.h"

#include "gui/mode_list_model.h"

#include <QAccessible>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QDrag>
#include <QDropEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>

#include <algorithm>
#include <utility>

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
        // The text's own height is in `size` already: measured without it, the icon's height
        // alone is left to compare, and the text is not laid out a second time.
        with_icon.text.clear();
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
    // Rows that scroll into view may hold a longer name than any seen so far.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (!name_column_sized_by_user_)
            fit_rows_in_view();
    });
    connect(header(), &QHeaderView::sectionResized, this, [this](int section) {
        if (section == 0 && !sizing_name_column_)
            name_column_sized_by_user_ = true;
    });
}

void ModeListView::size_name_column() {
    if (name_column_sized_by_user_ || model() == nullptr)
        return;
    widest_name_ = 0;
    fit_rows_in_view();
}

void ModeListView::fit_rows_in_view() {
    if (model() == nullptr)
        return;
    const int rows = model()->rowCount();
    if (rows > 0) {
        // Rows are equally high: the rows in view run from the one at the top to the one at the
        // bottom, or to the last row where the list ends above the bottom.
        const QModelIndex top = indexAt(QPoint(0, 0));
        const QModelIndex bottom = indexAt(QPoint(0, viewport()->height() - 1));
        const int first = top.isValid() ? top.row() : 0;
        const int last = bottom.isValid() ? bottom.row() : rows - 1;
        // Before the rows are laid out in a viewport, nothing is at the top: a screenful is
        // measured from the first row on.
        const int end = top.isValid() ? last : std::min(rows - 1, first + 64);
        for (int row = first; row <= end; ++row)
            widest_name_ = std::max(widest_name_, sizeHintForIndex(model()->index(row, 0)).width());
    }
    fit_name_column();
}

void ModeListView::fit_name_column() {
    const int heading = header()->sectionSizeHint(0);
    const int limit = viewport()->width() * 3 / 5;
    set_name_column_width(std::max(heading, std::min(widest_name_, limit)));
}

void ModeListView::widen_name_column(int row) {
    if (name_column_sized_by_user_ || model() == nullptr)
        return;
    widest_name_ = std::max(widest_name_, sizeHintForIndex(model()->index(row, 0)).width());
    // Never narrower than it is: an edit widens the column or leaves it.
    const int limit = viewport()->width() * 3 / 5;
    set_name_column_width(std::max(columnWidth(0), std::min(widest_name_, limit)));
}

void ModeListView::set_name_column_width(int width) {
    if (width <= 0 || width == columnWidth(0))
        return;
    sizing_name_column_ = true;
    setColumnWidth(0, width);
    sizing_name_column_ = false;
}

bool ModeListView::viewportEvent(QEvent* event) {
    const bool handled = QTreeView::viewportEvent(event);
    // Until the user sizes the name column, it follows the list's width.
    if (event->type() == QEvent::Resize && !name_column_sized_by_user_)
        fit_rows_in_view();
    // Told once the paint is done and on screen, from the event loop.
    if (event->type() == QEvent::Paint && !std::exchange(painted_, true))
        QTimer::singleShot(0, this, &ModeListView::first_painted);
    return handled;
}

void ModeListView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier) {
        // The menu opens over the row its entries act on (the topmost selected one, else the
        // row the keyboard is on), brought into view first, and never outside the list.
        const auto topmost = topmost_selected_row();
        const QModelIndex acted_on =
            topmost && model() != nullptr ? model()->index(*topmost, 0) : currentIndex();
        if (acted_on.isValid())
            scrollTo(acted_on);
        const QRect row = visualRect(acted_on);
        const QRect list = viewport()->rect();
        const QPoint position =
            row.isValid() ? QPoint(std::clamp(row.center().x(), list.left(), list.right()),
                                   std::clamp(row.center().y(), list.top(), list.bottom()))
                          : list.topLeft();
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

std::optional<int> ModeListView::topmost_selected_row() const {
    const QItemSelectionModel* selection = selectionModel();
    if (selection == nullptr || model() == nullptr)
        return std::nullopt;
    // A row counts as selected when all its cells are, as QItemSelectionModel::selectedRows()
    // has it. With rows selected whole, the first range from the top starts with the answer and
    // no row is walked; a range of single cells is walked only above the best row found.
    QItemSelection ranges = selection->selection();
    std::sort(ranges.begin(), ranges.end(),
              [](const QItemSelectionRange& a, const QItemSelectionRange& b) {
                  return a.top() < b.top();
              });
    std::optional<int> top;
    for (const QItemSelectionRange& range : ranges) {
        if (top && range.top() >= *top)
            break;
        if (range.parent().isValid())
            continue;
        for (int row = range.top(); row <= range.bottom() && (!top || row < *top); ++row) {
            if (selection->isRowSelected(row, QModelIndex())) {
                top = row;
                break;
            }
        }
    }
    return top;
}

QMimeData* ModeListView::drag_data() const {
    const auto row = topmost_selected_row();
    if (!row)
        return nullptr;
    QModelIndexList cells;
    for (int column = 0; column < model()->columnCount(); ++column)
        cells.append(model()->index(*row, column));
    return model()->mimeData(cells);
}

bool ModeListView::drop(const QMimeData* data, const QPoint& position) {
    const QList<int> rows = ModeListModel::dragged_rows(data);
    if (rows.size() != 1 || model() == nullptr || rows.front() >= model()->rowCount())
        return false;
    emit row_dropped(rows.front(), insertion_row_at(position));
    return true;
}

void ModeListView::startDrag(Qt::DropActions supported_actions) {
    QMimeData* data = drag_data();
    if (data == nullptr)
        return;
    const int row = ModeListModel::dragged_rows(data).front();
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    // The picture under the pointer is the dragged row as far as it is in view.
    const QModelIndex first = model()->index(row, 0);
    const QModelIndex last = model()->index(row, model()->columnCount() - 1);
    const QRect shown = visualRect(first).united(visualRect(last)) & viewport()->rect();
    if (!shown.isEmpty()) {
        drag->setPixmap(viewport()->grab(shown));
        drag->setHotSpot(viewport()->mapFromGlobal(QCursor::pos()) - shown.topLeft());
    }
    // The drop moves the mode through the model and tells the drag of no action, so nothing is
    // removed once the drag ends. The rows stay as they are meanwhile: the drag carries a row.
    emit dragging(true);
    drag->exec(supported_actions & Qt::MoveAction, Qt::MoveAction);
    emit dragging(false);
}

void ModeListView::dataChanged(const QModelIndex& top_left, const QModelIndex& bottom_right,
                               const QList<int>& roles) {
    if (!top_left.isValid() || !bottom_right.isValid() || top_left.parent().isValid()) {
        QTreeView::dataChanged(top_left, bottom_right, roles);
        return;
    }
    // Rows are flat and equally high (uniform row heights, and every row as high as one with a
    // mark): new data gives no row children nor another height, except that the base class takes
    // the height of all rows from the first one's text. So only a new text of the first row goes
    // to the base class, which finds that row at once when it was just selected.
    const bool text = roles.isEmpty() || roles.contains(Qt::DisplayRole);
    if (text && top_left.row() == 0) {
        const QAbstractItemModel* items = top_left.model();
        QTreeView::dataChanged(items->index(0, top_left.column()),
                               items->index(0, bottom_right.column()), roles);
    }
    viewport()->update();
#if QT_CONFIG(accessibility)
    if (QAccessible::isActive()) {
        QAccessibleTableModelChangeEvent event(this, QAccessibleTableModelChangeEvent::DataChanged);
        event.setFirstRow(top_left.row());
        event.setFirstColumn(top_left.column());
        event.setLastRow(bottom_right.row());
        event.setLastColumn(bottom_right.column());
        QAccessible::updateAccessibility(&event);
    }
#endif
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
