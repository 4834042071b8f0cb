#include "bin_table.h"

#include "bin_cell_check.h"
#include "image_file.h"
#include "image_path_check.h"

#include <QBrush>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QSignalBlocker>
#include <QStyle>
#include <QTableWidgetItem>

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
ImageFile readImage(const QString& path)
{
    if (!QFileInfo(path).isFile()) {
        qWarning().noquote() << "Cannot read" << path + ":"
                             << "not a regular file";
        return {ImageFile::Status::cannot_open, {}, "not a regular file"};
    }
    ImageFile file = read_image_file(path);
    if (file.status != ImageFile::Status::read)
        qWarning().noquote() << "Cannot read" << path + ":" << file.error;
    return file;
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
    paint(row, col);
    readBinaries();
}

void BinTable::paint(int row, int col)
{
    QTableWidgetItem* cell = item(row, col);
    if (cell && (col == path_column || col == offset_column)) {
        QString problem =
            col == path_column ? path_problem(cell->text()) : offset_problem(cell->text());
        if (col == path_column && problem.isEmpty())
            problem = image_path_problem(cell->text(), cell->data(_archive_folder_role).toString());
        cell->setBackground(QBrush(problem.isEmpty() ? _green : _red, Qt::SolidPattern));
        showProblem(cell, problem);
    }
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

// A path cell whose file turned out unfit only when it was read.
void BinTable::refuse(QTableWidgetItem* path, const QString& problem)
{
    const QSignalBlocker quiet(this);
    path->setBackground(QBrush(_red, Qt::SolidPattern));
    showProblem(path, problem);
}

// Adds rows without publishing each one: the new cells are painted, then the list goes out once.
void BinTable::importRows(const std::function<void()>& add)
{
    const int first = rowCount();
    {
        const QSignalBlocker quiet(this);
        add();
        for (int row = first; row < rowCount(); ++row) {
            paint(row, path_column);
            paint(row, offset_column);
        }
    }
    if (rowCount() > first)
        readBinaries();
}

void BinTable::readBinaries()
{
    const QBrush valid(_green, Qt::SolidPattern);
    QList<Bin> bins;
    for (int row = 0; row < rowCount(); ++row) {
        QTableWidgetItem* path = item(row, path_column);
        if (!path || path->background() != valid || path->checkState() != Qt::Checked)
            continue;
        const QTableWidgetItem* offset = item(row, offset_column);
        if (!offset || offset->background() != valid)
            continue;
        ImageFile image = readImage(path->text());
        if (image.status == ImageFile::Status::too_large)
            refuse(path, larger_than_any_flash_problem);
        if (image.status == ImageFile::Status::read)
            bins.append(Bin{offset->text().toUInt(nullptr, automatic_base), std::move(image.bytes),
                            path->text()});
    }
    emit binaries(bins);
}

void BinTable::addBin(QString bin_path, QString offset, QString archive_folder)
{
    if (offset.isEmpty())
        offset = default_offset;
    const int row = rowCount();
    setRowCount(row + 1);
    auto* path = new QTableWidgetItem(bin_path);
    if (!archive_folder.isEmpty())
        path->setData(_archive_folder_role, archive_folder);
    path->setCheckState(Qt::Checked);
    path->setFlags(path->flags() & ~Qt::ItemIsSelectable);
    setItem(row, path_column, path);
    auto* offset_cell = new QTableWidgetItem(offset);
    offset_cell->setFlags(offset_cell->flags() & ~Qt::ItemIsSelectable);
    setItem(row, offset_column, offset_cell);
}
