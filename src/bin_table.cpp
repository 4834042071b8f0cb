#include "bin_table.h"

#include "bin_cell_check.h"

#include <QBrush>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QStyle>
#include <QTableWidgetItem>

#include <optional>

namespace {

constexpr int column_count = 3;
constexpr int path_column = 0;
constexpr int gap_column = 1;
constexpr int offset_column = 2;
constexpr int automatic_base = 0;
const QString default_offset = "0x10000";

// The whole content of an image file; a file that cannot be opened or read is reported and gives
// no image, so that a write never silently leaves it out. Only a regular file is read: a device
// or a pipe that a build description names (/dev/zero) would never end.
std::optional<QByteArray> readImage(const QString& path)
{
    if (!QFileInfo(path).isFile()) {
        qWarning().noquote() << "Cannot read" << path + ":"
                             << "not a regular file";
        return std::nullopt;
    }
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        QByteArray bytes = file.readAll();
        if (file.error() == QFileDevice::NoError)
            return bytes;
    }
    qWarning().noquote() << "Cannot read" << path + ":" << file.errorString();
    return std::nullopt;
}

} // namespace

const QColor BinTable::_red = QColor(255, 0, 0, 63);
const QColor BinTable::_green = QColor(0, 127, 0, 63);

BinTable::BinTable(QWidget* parent)
    : QTableWidget(parent), _problem_icon(style()->standardIcon(QStyle::SP_MessageBoxWarning))
{
    setColumnCount(column_count);
    verticalHeader()->hide();
    horizontalHeader()->blockSignals(true);
    horizontalHeader()->setSectionResizeMode(path_column, QHeaderView::Stretch);
    horizontalHeader()->setSectionResizeMode(gap_column, QHeaderView::ResizeToContents);
    horizontalHeader()->setSectionResizeMode(offset_column, QHeaderView::ResizeToContents);
    setHorizontalHeaderLabels({"Binary", " ", "Offset"});
    fitOffsetTitle();
    // The file name is the end of the path: keep it in sight.
    setTextElideMode(Qt::ElideMiddle);
    viewport()->setAcceptDrops(true);
    connect(this, &QTableWidget::cellChanged, this, &BinTable::validate);
}

// Before the first row the offset column is as wide as its title says, but the styled header
// draws the title inside more room than it measures: ask for two characters' more.
void BinTable::fitOffsetTitle()
{
    QTableWidgetItem* title = horizontalHeaderItem(offset_column);
    const QFontMetrics metrics = horizontalHeader()->fontMetrics();
    title->setSizeHint(QSize(metrics.horizontalAdvance(title->text() + "  "),
                             horizontalHeader()->sizeHint().height()));
}

void BinTable::removeFiles()
{
    for (int row = rowCount() - 1; row >= 0; --row) {
        const QTableWidgetItem* path = item(row, path_column);
        if (path && path->checkState() != Qt::Unchecked)
            removeRow(row);
    }
    readBinaries();
}

void BinTable::removeAllFiles()
{
    setRowCount(0);
    readBinaries();
}

void BinTable::validate(int row, int col)
{
    QTableWidgetItem* cell = item(row, col);
    if (cell && (col == path_column || col == offset_column)) {
        const QString problem =
            col == path_column ? path_problem(cell->text()) : offset_problem(cell->text());
        cell->setBackground(QBrush(problem.isEmpty() ? _green : _red, Qt::SolidPattern));
        showProblem(cell, problem);
    }
    readBinaries();
}

void BinTable::showProblem(QTableWidgetItem* cell, const QString& problem)
{
    QString tool_tip = cell->column() == path_column ? cell->text() : QString();
    if (!problem.isEmpty())
        tool_tip = problem + ": " + cell->text();
    cell->setToolTip(tool_tip);
    cell->setData(problem_role, problem);
    const QIcon icon = problem.isEmpty() ? QIcon() : _problem_icon;
    // An icon has no equality: only its key tells whether setting it would change the cell.
    if (cell->icon().cacheKey() != icon.cacheKey())
        cell->setIcon(icon);
}

void BinTable::readBinaries()
{
    const QBrush valid(_green, Qt::SolidPattern);
    QList<Bin> bins;
    for (int row = 0; row < rowCount(); ++row) {
        const QTableWidgetItem* path = item(row, path_column);
        if (!path || path->background() != valid || path->checkState() != Qt::Checked)
            continue;
        const QTableWidgetItem* offset = item(row, offset_column);
        if (!offset || offset->background() != valid)
            continue;
        std::optional<QByteArray> bytes = readImage(path->text());
        if (bytes)
            bins.append(Bin{offset->text().toUInt(nullptr, automatic_base), *std::move(bytes)});
    }
    emit binaries(bins);
}

void BinTable::addBin(QString bin_path, QString offset)
{
    if (offset.isEmpty())
        offset = default_offset;
    const int row = rowCount();
    setRowCount(row + 1);
    auto* path = new QTableWidgetItem(bin_path);
    path->setCheckState(Qt::Checked);
    path->setFlags(path->flags() & ~Qt::ItemIsSelectable);
    setItem(row, path_column, path);
    auto* offset_cell = new QTableWidgetItem(offset);
    offset_cell->setFlags(offset_cell->flags() & ~Qt::ItemIsSelectable);
    setItem(row, offset_column, offset_cell);
}
