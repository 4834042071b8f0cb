#include "bin_table.h"

namespace {

constexpr int gap_column = 1;

} // namespace

// Tab walks the cells, but leaves the table after its last cell (Shift+Tab before its first)
// instead of going round again.
bool BinTable::focusNextPrevChild(bool next)
{
    const QModelIndex current = currentIndex();
    const bool at_edge =
        rowCount() == 0 || !current.isValid() ||
        (next ? current.row() == rowCount() - 1 && current.column() == columnCount() - 1
              : current.row() == 0 && current.column() == 0);
    if (at_edge)
        return QWidget::focusNextPrevChild(next);
    return QTableWidget::focusNextPrevChild(next);
}

// The gap column holds nothing to edit: moving through the cells steps over it.
QModelIndex BinTable::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    QModelIndex index = QTableWidget::moveCursor(action, modifiers);
    if (index.isValid() && index.column() == gap_column) {
        const QModelIndex here = currentIndex();
        const bool forward = action == MoveNext || action == MoveRight;
        const bool sideways = forward || action == MovePrevious || action == MoveLeft;
        if (sideways) {
            const int column = forward ? gap_column + 1 : gap_column - 1;
            index = model()->index(index.row(), column);
        } else if (here.isValid()) {
            index = model()->index(index.row(), here.column());
        }
    }
    return index;
}
