/*
 * Presents the records of a ConfigDocument as table rows and keeps four pieces of state in step
 * with it: the row positions, the marks, the notes on other programs' versions and the hotkeys
 * held elsewhere. An edit announces the structural change, alters the document, then corrects the
 * stored positions and marks, and lastly tells views which marks to redraw. Text and notes are not
 * cached as strings per cell: data() reads them from the document and the marks when a view asks.
 * Both position lists are kept ascending, because lookups search them by halves. Replacing the
 * whole document goes through reload() or take_merged(), which also drop or swap the notes tied to
 * old positions.
 */
#include "gui/mode_list_model.h"

#include "json/utf8_text.h"
#include "settings/hotkey_text.h"
#include "settings/mode_rules.h"

#include <QApplication>
#include <QIconEngine>
#include <QMimeData>
#include <QPixmap>
#include <QStyle>

#include <algorithm>
#include <tuple>
#include <utility>

namespace hotkeys {
namespace {

// A drag from the list carries the rows it moves.
const QString row_format = QStringLiteral("application/x-hotkey-settings-rows");

// The line of a hotkey's note when another program on the desktop holds the hotkey.
const std::string taken_note = "Another program on this desktop uses this hotkey.";

// `note` with `line` on a line of its own after it.
void add_line(std::string& note, const std::string& line) {
    // The break goes between two lines, so a first line added to an empty note gets no blank line
    // above it.
    if (!note.empty())
        note += '\n';
    note += line;
}

using Field = ConfigDocument::Field;

// An icon of any size that draws nothing: it keeps a marked cell's room for the warning icon.
class BlankIcon : public QIconEngine {
public:
    void paint(QPainter* /*painter*/, const QRect& /*rect*/, QIcon::Mode /*mode*/,
               QIcon::State /*state*/) override {}
    QPixmap pixmap(const QSize& size, QIcon::Mode /*mode*/, QIcon::State /*state*/) override {
        QPixmap blank(size);
        blank.fill(Qt::transparent);
        return blank;
    }
    // QIcon asks for a copy of its engine when it detaches; this one has no state, so a new object
    // is a full copy.
    QIconEngine* clone() const override { return new BlankIcon; }
};

// The notes on other programs' versions in the order of their records, as the model keeps them.
void sort_by_record(std::vector<ModeListModel::OtherVersion>& others) {
    std::sort(others.begin(), others.end(),
              [](const ModeListModel::OtherVersion& a, const ModeListModel::OtherVersion& b) {
                  return a.index < b.index;
              });
}

} // namespace

ModeListModel::ModeListModel(ConfigDocument& document, QObject* parent)
    : QAbstractTableModel(parent), doc_(document) {
    // The marks are built from `rows_`, so the rows have to be found first.
    find_rows();
    marks_ = ModeMarks(doc_, rows_);
}

void ModeListModel::reload() {
    std::vector<std::size_t> rows = ModeRules::rows_of(doc_);
    // The marks must be made before `rows` is moved from in the call below.
    ModeMarks marks(doc_, rows);
    reload(std::move(rows), std::move(marks));
}

void ModeListModel::reload(std::vector<std::size_t> rows, ModeMarks marks) {
    beginResetModel();
    rows_ = std::move(rows);
    marks_ = std::move(marks);
    // The notes are tied to positions in the previous content, so they cannot be carried over.
    // `taken_` stays, since it holds hotkey texts and not positions.
    others_.clear();
    endResetModel();
    emit hotkeys_replaced();
}

ModeListModel::Replaced
ModeListModel::take_merged(ConfigDocument merged,
                           const std::vector<std::optional<std::size_t>>& places,
                           std::vector<OtherVersion> others) {
    // Rows and marks are taken from `merged` while it is still whole; the call below moves it
    // away.
    std::vector<std::size_t> rows = ModeRules::rows_of(merged);
    ModeMarks marks(merged, rows);
    return take_merged(std::move(merged), std::move(rows), std::move(marks), places,
                       std::move(others));
}

ModeListModel::Replaced
ModeListModel::take_merged(ConfigDocument merged, std::vector<std::size_t> rows, ModeMarks marks,
                           const std::vector<std::optional<std::size_t>>& places,
                           std::vector<OtherVersion> others) {
    sort_by_record(others);
    // The new row of each row, -1 where its record is gone.
    std::vector<int> row_of_record(merged.size(), -1);
    // Inverts `rows`: with rows {0, 2} in a document of three elements, `row_of_record` becomes
    // {0, -1, 1}.
    for (std::size_t row = 0; row < rows.size(); ++row)
        row_of_record[rows[row]] = static_cast<int>(row);
    // Goes from old row to old record, to its place in `merged`, to the new row. The result is -1
    // when the record is gone, when `places` does not reach it, or when its new place has no row.
    // It reads `rows_` through record_of(), so it is valid only until `rows_` is replaced.
    const auto new_row = [&](int row) {
        const std::size_t record = record_of(row);
        const auto place = record < places.size() ? places[record] : std::nullopt;
        return place && *place < row_of_record.size() ? row_of_record[*place] : -1;
    };
    const int old_count = rowCount();
    const int new_count = static_cast<int>(rows.size());
    bool in_place = new_count >= old_count;
    // Two old rows that map to 0 and 1 among three new ones stay in place, and row 2 is inserted.
    // If the first old record is gone, row 0 maps to -1 and the layout path below is taken.
    for (int row = 0; in_place && row < old_count; ++row)
        in_place = new_row(row) == row;

    Replaced replaced;
    if (in_place) {
        // Each row stays where it is: the views' rows and selection need no new layout, which
        // would cost them a walk over every row.
        if (new_count > old_count)
            beginInsertRows(QModelIndex(), old_count, new_count - 1);
        // `doc_` is a reference, so this puts the merged content into the caller's own document
        // and hands the old content back. Document, rows, marks and notes change together before
        // endInsertRows(), because views may read the model as soon as they are told.
        replaced.document = std::exchange(doc_, std::move(merged));
        rows_ = std::move(rows);
        replaced.marks = std::exchange(marks_, std::move(marks));
        others_ = std::move(others);
        if (new_count > old_count)
            endInsertRows();
        // No roles are given, which means that all may have changed. The range covers the old
        // rows; added ones were announced by the insertion.
        if (old_count > 0)
            emit dataChanged(index(0, NameColumn), index(old_count - 1, HotkeyColumn));
        emit hotkeys_replaced();
        return replaced;
    }

    // One change of layout: the rows that stay keep what views and the form hold on them, the
    // selection included, however many rows came, went or moved.
    emit layoutAboutToBeChanged();
    // Read after layoutAboutToBeChanged(), since views may create persistent indexes in answer to
    // that signal, and those need moving too.
    const QModelIndexList held = persistentIndexList();
    QModelIndexList moved_to;
    moved_to.reserve(held.size());
    for (const QModelIndex& at : held) {
        // Must run before `rows_` is replaced below. An invalid index in `moved_to` tells Qt that
        // the held index has lost its row.
        const int row = new_row(at.row());
        moved_to.append(row < 0 ? QModelIndex() : createIndex(row, at.column()));
    }
    replaced.document = std::exchange(doc_, std::move(merged));
    rows_ = std::move(rows);
    replaced.marks = std::exchange(marks_, std::move(marks));
    others_ = std::move(others);
    // The two lists are matched by position, which is why `moved_to` gets an entry even for a row
    // that is gone.
    changePersistentIndexList(held, moved_to);
    emit layoutChanged();
    emit hotkeys_replaced();
    return replaced;
}

std::optional<int> ModeListModel::row_of(std::size_t record) const {
    // Relies on `rows_` being ascending. With rows {0, 2, 3}, record 2 gives row 1, while record 1
    // is not found and gives none.
    const auto at = std::lower_bound(rows_.begin(), rows_.end(), record);
    if (at == rows_.end() || *at != record)
        return std::nullopt;
    return static_cast<int>(at - rows_.begin());
}

void ModeListModel::set_other_versions(std::vector<OtherVersion> others) {
    if (others.empty() && others_.empty())
        return;
    sort_by_record(others);
    others_ = std::move(others);
    marks_changed();
}

void ModeListModel::set_taken_hotkeys(std::unordered_set<std::string> taken) {
    // An unchanged set sends no signal and so costs the views no repaint.
    if (taken == taken_)
        return;
    taken_ = std::move(taken);
    marks_changed();
}

bool ModeListModel::is_taken(int row) const {
    // Spares reading and normalizing the hotkey of each cell asked about when nothing is held
    // elsewhere.
    if (taken_.empty())
        return false;
    std::string scratch;
    const auto hotkey = doc_.field_text_view(record_of(row), Field::Hotkey, scratch);
    return hotkey && is_taken(*hotkey);
}

bool ModeListModel::is_taken(std::string_view hotkey) const {
    if (taken_.empty())
        return false;
    // A blank hotkey names no keys for another program to hold.
    const std::string key = HotkeyText::normalize(hotkey);
    return !key.empty() && taken_.count(key) > 0;
}

std::string ModeListModel::hotkey_cell_note(int row) const {
    std::string note = marks_.conflict_note(doc_, rows_, row);
    if (is_taken(row))
        add_line(note, taken_note);
    return note;
}

// The pointer leads into `others_`, so it must not be kept past a change to that list. The search
// needs the list sorted by position.
const std::string* ModeListModel::other_version(int row) const {
    if (others_.empty())
        return nullptr;
    const std::size_t record = record_of(row);
    const auto at = std::lower_bound(
        others_.begin(), others_.end(), record,
        [](const OtherVersion& other, std::size_t index) { return other.index < index; });
    return at != others_.end() && at->index == record ? &at->note : nullptr;
}

void ModeListModel::find_rows() {
    rows_ = ModeRules::rows_of(doc_);
}

bool ModeListModel::name_in_use(const std::string& name, std::optional<int> except) const {
    // The count includes the row `except` itself, so it is taken off when its stored name matches.
    // A name on rows 1 and 4 with `except` 1 leaves 1, which is in use; on row 1 alone it leaves
    // 0. If row 1 is being renamed to the name of row 4, its stored name differs and nothing is
    // taken off.
    std::size_t others = marks_.name_count(doc_, rows_, name);
    if (others > 0 && except && doc_.field_text(record_of(*except), Field::Name) == name)
        --others;
    return others > 0;
}

std::string ModeListModel::hotkey_note(std::string_view hotkey, std::optional<int> except) const {
    std::string note = marks_.hotkey_note(doc_, rows_, hotkey, except);
    if (is_taken(hotkey))
        add_line(note, taken_note);
    return note;
}

int ModeListModel::append(const std::string& name, const std::string& hotkey,
                          const std::string& prompt) {
    const int row = rowCount();
    beginInsertRows(QModelIndex(), row, row);
    doc_.append(name, hotkey, prompt);
    // The record's position can differ from its row number: with three elements of which two have
    // rows, the new record is at position 3 and in row 2. Being the highest position, it keeps
    // `rows_` ascending and leaves the positions in `others_` valid.
    rows_.push_back(doc_.size() - 1);
    marks_.append(doc_, rows_);
    endInsertRows();
    marks_changed();
    emit hotkey_stored(hotkey);
    return row;
}

void ModeListModel::set_fields(int row, const std::optional<std::string>& name,
                               const std::optional<std::string>& hotkey,
                               const std::optional<std::string>& prompt) {
    // What the marks depend on: whether the name and hotkey are there, and their text.
    const auto marked = [this, row] {
        const std::size_t index = record_of(row);
        return std::tuple{doc_.has_field(index, Field::Name), doc_.field_text(index, Field::Name),
                          doc_.has_field(index, Field::Hotkey),
                          doc_.field_text(index, Field::Hotkey)};
    };
    const auto marked_before = marked();
    // The marks are given the document with the old name and hotkey to forget, and after the edit
    // the new ones to add. Changing the document first would make them forget the wrong text.
    marks_.forget(row, doc_, rows_);
    doc_.set_fields(record_of(row), name, hotkey, prompt);
    marks_.add(row, doc_, rows_);
    emit dataChanged(index(row, NameColumn), index(row, HotkeyColumn),
                     {Qt::DisplayRole, Qt::EditRole});
    // Marks follow names and hotkeys alone: a new prompt changes none.
    const auto marked_after = marked();
    if (marked_after != marked_before)
        marks_changed();
    // An edit that leaves the hotkey text as it was, or leaves the record with none, sends no
    // signal.
    if (const auto& stored = std::get<3>(marked_after);
        stored && stored != std::get<3>(marked_before))
        emit hotkey_stored(*stored);
}

void ModeListModel::remove(int row) {
    beginRemoveRows(QModelIndex(), row, row);
    // Done while `doc_` and `rows_` still hold the record, since both are needed to look up what
    // is being forgotten.
    marks_.forget(row, doc_, rows_);
    marks_.remove(row);
    // Kept in a variable because the row's entry in `rows_` is erased further down.
    const std::size_t removed = record_of(row);
    doc_.remove(removed);
    others_.erase(std::remove_if(others_.begin(), others_.end(),
                                 [&](const OtherVersion& other) { return other.index == removed; }),
                  others_.end());
    // Later elements have moved up by one: removing record 2 with notes on 1, 2 and 5 leaves notes
    // on 1 and 4.
    for (OtherVersion& other : others_) {
        if (other.index > removed)
            --other.index;
    }
    rows_.erase(rows_.begin() + row);
    // The same shift for the rows: {0, 2, 3} without row 1 is {0, 3}, and then {0, 2}.
    for (auto it = rows_.begin() + row; it != rows_.end(); ++it)
        --*it;
    endRemoveRows();
    marks_changed();
}

bool ModeListModel::move_row(int from, int before) {
    const int rows = rowCount();
    // `before` counts rows as they stand before the move, so both `from` and `from + 1` mean the
    // place the row already has.
    if (from < 0 || from >= rows || before < 0 || before > rows || before == from ||
        before == from + 1)
        return false;
    // Elements without a row keep their places around the rows.
    const std::size_t target = before < rows ? record_of(before) : record_of(rows - 1) + 1;
    if (!beginMoveRows(QModelIndex(), from, from, QModelIndex(), before))
        return false;
    const std::size_t moved = record_of(from);
    const std::size_t moved_to = doc_.move(moved, target);
    // The marked records move with their elements: those between shift by one.
    for (OtherVersion& other : others_) {
        // For a move from 1 to 3, a note on 1 goes to 3, and notes on 2 and 3 go to 1 and 2. For a
        // move from 3 to 1, notes on 1 and 2 go to 2 and 3.
        if (other.index == moved)
            other.index = moved_to;
        else if (moved < moved_to && other.index > moved && other.index <= moved_to)
            --other.index;
        else if (moved_to < moved && other.index >= moved_to && other.index < moved)
            ++other.index;
    }
    // The moved record's note may now be out of order, which would break the search in
    // other_version().
    sort_by_record(others_);
    // The positions are found anew because elements without a row can shift as well: with rows {0,
    // 2} around such an element, moving row 0 to the end gives {1, 2}.
    find_rows();
    // The marks get the row's final number. Moving row 1 before row 4 ends at row 3, as its own
    // removal shifts the rows between; moving row 4 before row 1 ends at row 1.
    marks_.move(from, before > from ? before - 1 : before);
    endMoveRows();
    marks_changed();
    return true;
}

void ModeListModel::marks_changed() {
    if (rows_.empty())
        return;
    // Text roles are left out, which lets ModeListView::dataChanged() repaint without passing the
    // change to its base class.
    emit dataChanged(index(0, NameColumn), index(rowCount() - 1, HotkeyColumn),
                     {Qt::DecorationRole, Qt::ToolTipRole, Qt::AccessibleDescriptionRole});
}

void ModeListModel::hold_warning_icons() {
    // Sends no signal, so call it before the rows are first painted.
    warning_icons_held_ = true;
}

void ModeListModel::show_warning_icons() {
    // The flag is cleared even when there are no rows, so rows that arrive later show the real
    // icon. A second call does nothing.
    if (!std::exchange(warning_icons_held_, false) || rows_.empty())
        return;
    emit dataChanged(index(0, NameColumn), index(rowCount() - 1, HotkeyColumn),
                     {Qt::DecorationRole});
}

int ModeListModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and cells have no children in a flat table.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ModeListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

bool ModeListModel::is_marked(int row, int column) const {
    return column == NameColumn
               ? marks_.has_fault(doc_, rows_, row) || other_version(row) != nullptr
               : marks_.has_conflict(doc_, rows_, row) || is_taken(row);
}

QVariant ModeListModel::data(const QModelIndex& index, int role) const {
    // record_of() indexes `rows_` without a bounds check, so stale or foreign indexes have to be
    // turned away here.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const int row = index.row();
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: {
        // Declared outside the call so that it outlives the returned view, which may point into
        // it. A field without text is shown as an empty string.
        std::string scratch;
        return to_qstring(doc_.field_text_view(record_of(row),
                                               column == NameColumn ? Field::Name : Field::Hotkey,
                                               scratch)
                              .value_or(std::string_view()));
    }
    case Qt::DecorationRole:
        if (is_marked(row, column)) {
            if (warning_icons_held_) {
                // Made once and shared by all marked cells; the QIcon owns the engine.
                static const QIcon blank(new BlankIcon);
                return blank;
            }
            if (warning_icon_.isNull())
                warning_icon_ = QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
            return warning_icon_;
        }
        break;
    case Qt::ToolTipRole:
    case Qt::AccessibleDescriptionRole:
        if (!is_marked(row, column))
            break;
        if (column == HotkeyColumn)
            return to_qstring(hotkey_cell_note(row));
        {
            // A record's faults first, then what another program made of it.
            std::string note =
                marks_.has_fault(doc_, rows_, row) ? marks_.fault_note(doc_, rows_, row) : "";
            // Either part may be missing, but not both, since the cell is marked. The line break
            // is added when a fault note comes before.
            if (const std::string* other = other_version(row))
                note += (note.empty() ? "" : "\n") + *other;
            return to_qstring(note);
        }
    default:
        break;
    }
    return {};
}

QVariant ModeListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case NameColumn:
        return QStringLiteral("Mode Name");
    case HotkeyColumn:
        return QStringLiteral("Hotkey");
    default:
        return {};
    }
}

Qt::ItemFlags ModeListModel::flags(const QModelIndex& index) const {
    // Rows take no drops themselves, so a dragged row always lands between two.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled |
           Qt::ItemNeverHasChildren;
}

Qt::DropActions ModeListModel::supportedDropActions() const {
    return Qt::MoveAction;
}

Qt::DropActions ModeListModel::supportedDragActions() const {
    return Qt::MoveAction;
}

QStringList ModeListModel::mimeTypes() const {
    return {row_format};
}

QMimeData* ModeListModel::mimeData(const QModelIndexList& indexes) const {
    std::vector<int> rows;
    rows.reserve(static_cast<std::size_t>(indexes.size()));
    for (const QModelIndex& index : indexes) {
        if (index.isValid())
            rows.push_back(index.row());
    }
    if (rows.empty())
        return nullptr;
    // A selection lists a row once for each of its cells, so repeats are dropped: cells from rows
    // 3, 3 and 1 are written as "1 3".
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    QByteArray encoded;
    for (int row : rows)
        encoded += QByteArray::number(row) + ' ';
    auto* data = new QMimeData;
    // The trailing space has to go: dragged_rows() splits at spaces, and an empty last part would
    // make it reject the whole list.
    data->setData(row_format, encoded.trimmed());
    return data;
}

QList<int> ModeListModel::dragged_rows(const QMimeData* data) {
    QList<int> rows;
    if (data == nullptr || !data->hasFormat(row_format))
        return rows;
    // One part that is not a row number voids the whole drag, so a damaged list is not carried out
    // in part. Empty data splits into one empty part and gives no rows too.
    for (const QByteArray& part : data->data(row_format).split(' ')) {
        bool ok = false;
        const int row = part.toInt(&ok);
        if (!ok || row < 0)
            return {};
        rows.append(row);
    }
    return rows;
}

bool ModeListModel::canDropMimeData(const QMimeData* data, Qt::DropAction action, int row,
                                    int /*column*/, const QModelIndex& parent) const {
    // `row` may be -1, which Qt passes when the drop points at no particular row, so only the
    // upper end is checked.
    if (action != Qt::MoveAction || parent.isValid() || row > rowCount())
        return false;
    // A drag carries the one row it moves, which the view chose.
    const QList<int> rows = dragged_rows(data);
    return rows.size() == 1 && rows.front() < rowCount();
}

} // namespace hotkeys
