#include "bin_table.h"

#include <QBrush>
#include <QHeaderView>
#include <QSignalBlocker>
#include <QStyle>
#include <QTableWidgetItem>

namespace {

constexpr int column_count = 3;
constexpr int path_column = 0;
constexpr int gap_column = 1;
constexpr int offset_column = 2;
const QString default_offset = "0x10000";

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
        if (_images.at(row).checked) {
            removeRow(row);
            _images.remove(row);
        }
    }
}

void BinTable::removeAllFiles()
{
    setRowCount(0);
    _images.clear();
}

// The cell's text or check box changed (or its painting, which changes nothing in the list).
void BinTable::validate(int row, int col)
{
    const QTableWidgetItem* cell = item(row, col);
    if (!cell || row >= _images.size())
        return;
    if (col == path_column) {
        _images.setPath(row, cell->text());
        _images.setChecked(row, cell->checkState() == Qt::Checked);
    } else if (col == offset_column) {
        _images.setOffsetText(row, cell->text());
    }
    paint(row, col);
}

void BinTable::paint(int row, int col)
{
    QTableWidgetItem* cell = item(row, col);
    if (!cell || (col != path_column && col != offset_column))
        return;
    const ImageRow& image = _images.at(row);
    const ImageProblem problem = col == path_column ? image.path_problem : image.offset_problem;
    cell->setBackground(QBrush(problem == ImageProblem::none ? _green : _red, Qt::SolidPattern));
    const QString reason = problem_reason(problem, image);
    QString tool_tip = col == path_column ? cell->text() : QString();
    if (!reason.isEmpty())
        tool_tip = reason + ": " + cell->text();
    cell->setToolTip(tool_tip);
    const QIcon icon = reason.isEmpty() ? QIcon() : _problem_icon;
    // An icon has no equality: only its key tells whether setting it would change the cell.
    if (cell->icon().cacheKey() != icon.cacheKey())
        cell->setIcon(icon);
}

// Adds the rows of one import, unless they are more than any write could take.
void BinTable::importRows(const QString& source, QList<ImageRow> rows)
{
    const QString refusal = import_refusal(rows);
    if (!refusal.isEmpty()) {
        qWarning().noquote() << "Nothing imported from" << source + ":" << refusal;
        return;
    }
    const QSignalBlocker quiet(this);
    for (ImageRow& row : rows)
        addRow(std::move(row));
}

void BinTable::addBin(QString bin_path, QString offset)
{
    if (offset.isEmpty())
        offset = default_offset;
    importRows(bin_path, {image_row(bin_path, offset)});
}

void BinTable::addRow(ImageRow image)
{
    const int row = rowCount();
    auto* path = new QTableWidgetItem(image.path);
    path->setCheckState(image.checked ? Qt::Checked : Qt::Unchecked);
    path->setFlags(path->flags() & ~Qt::ItemIsSelectable);
    auto* offset = new QTableWidgetItem(image.offset_text);
    offset->setFlags(offset->flags() & ~Qt::ItemIsSelectable);
    _images.append(std::move(image));
    setRowCount(row + 1);
    setItem(row, path_column, path);
    setItem(row, offset_column, offset);
    paint(row, path_column);
    paint(row, offset_column);
}
