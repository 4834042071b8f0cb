/*
 * Logs a warning for each checked row that cannot be written, taking the verdict from the cells: a
 * green background counts as valid, and otherwise the reason is the text kept under problem_role.
 * The file itself is looked at again only when both cells are green.
 */
#include "bin_table.h"

#include "bin_cell_check.h"

#include <QBrush>
#include <QDebug>
#include <QTableWidgetItem>

namespace {

constexpr int path_column = 0;
constexpr int offset_column = 2;

// Why a file whose cell was valid when it was checked cannot be read now.
QString file_problem_now(const QString& path)
{
    const QString problem = path_problem(path);
    return problem.isEmpty() ? image_file_problem(path) : problem;
}

} // namespace

void BinTable::reportSkippedRows()
{
    const QBrush valid(_green, Qt::SolidPattern);
    for (int row = 0; row < rowCount(); ++row) {
        const QTableWidgetItem* path = item(row, path_column);
        if (!path || path->checkState() != Qt::Checked)
            continue;
        const QTableWidgetItem* offset = item(row, offset_column);
        QString problem;
        // The path's problem is taken before the offset's, so a row gives at most one line.
        if (path->background() != valid)
            problem = path->data(problem_role).toString();
        else if (!offset || offset->background() != valid)
            problem = offset ? offset->data(problem_role).toString() + ": " + offset->text()
                             : "No offset";
        else
            problem = file_problem_now(path->text());
        // Rows count from 0 here and from 1 in the log.
        if (!problem.isEmpty())
            qWarning().noquote().nospace()
                << "Row " << row + 1 << " (" << path->text() << ") is not written: " << problem;
    }
}
