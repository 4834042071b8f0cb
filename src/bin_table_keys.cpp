#include "bin_table.h"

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
