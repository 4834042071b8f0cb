#include "bin_table.h"

#include <QBrush>
#include <QContextMenuEvent>
#include <QDebug>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QSignalBlocker>
#include <QStyle>
#include <QTableWidgetItem>

namespace {

constexpr int column_count = 3;
constexpr int path_column = 0;
constexpr int gap_column = 1;
constexpr int offset_column = 2;
const QString default_offset = "0x10000";
const QString inside_sector_warning =
    QStringLiteral("Inside a sector: the bytes in front of it in its sector are erased too");

} // namespace

const QColor BinTable::_red = QColor(255, 0, 0, 63);
const QColor BinTable::_green = QColor(0, 127, 0, 63);
const QColor BinTable::_dimmed = QColor(0x9e, 0xa3, 0xa8);

BinTable::BinTable(QWidget* parent)
    : QTableWidget(parent), _problem_icon(style()->standardIcon(QStyle::SP_MessageBoxCritical)),
      _warning_icon(style()->standardIcon(QStyle::SP_MessageBoxWarning))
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
    setWordWrap(false);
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

void BinTable::addSavedRow(const QString& path, const QString& offset, bool checked)
{
    ImageRow row = image_row(path, offset);
    row.checked = checked;
    addRow(std::move(row));
    paintRows();
}

void BinTable::removeFiles()
{
    for (int row = rowCount() - 1; row >= 0; --row) {
        if (_images.at(row).checked)
            removeImageRow(row);
    }
    paintRows();
}

void BinTable::removeAllFiles()
{
    setRowCount(0);
    _images.clear();
}

void BinTable::removeCurrentRow()
{
    const int row = currentRow();
    if (row < 0 || row >= rowCount())
        return;
    removeImageRow(row);
    paintRows();
}

void BinTable::removeImageRow(int row)
{
    removeRow(row);
    _images.remove(row);
}

void BinTable::setFlashSize(uint32_t flash_size)
{
    _images.setFlashSize(flash_size);
    paintRows();
}

void BinTable::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Delete) && state() != QAbstractItemView::EditingState) {
        removeCurrentRow();
        return;
    }
    QTableWidget::keyPressEvent(event);
}

void BinTable::contextMenuEvent(QContextMenuEvent* event)
{
    const int row = rowAt(viewport()->mapFromGlobal(event->globalPos()).y());
    QMenu menu;
    QAction* remove_row = menu.addAction("Remove row", this, [this, row] {
        removeImageRow(row);
        paintRows();
    });
    remove_row->setObjectName("remove_row");
    remove_row->setEnabled(row >= 0);
    QAction* remove_checked = menu.addAction("Remove checked rows", this, &BinTable::removeFiles);
    remove_checked->setObjectName("remove_checked");
    remove_checked->setEnabled(rowCount() > 0);
    QAction* remove_all = menu.addAction("Remove all rows", this, &BinTable::removeAllFiles);
    remove_all->setObjectName("remove_all");
    remove_all->setEnabled(rowCount() > 0);
    menu.exec(event->globalPos());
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
    paintRows();
}

// A change of one row can change where the others lie (an overlap comes or goes).
void BinTable::paintRows()
{
    const QSignalBlocker quiet(this);
    for (int row = 0; row < rowCount(); ++row) {
        paint(row, path_column);
        paint(row, offset_column);
    }
    viewport()->update();
}

void BinTable::paint(int row, int col)
{
    QTableWidgetItem* cell = item(row, col);
    if (!cell || (col != path_column && col != offset_column))
        return;
    const ImageRow& image = _images.at(row);
    const ImageProblem problem =
        col == path_column ? image.path_problem : image.offsetCellProblem();
    cell->setBackground(QBrush(problem == ImageProblem::none ? _green : _red, Qt::SolidPattern));
    const QString reason = problem_reason(problem, image);
    const bool warn = col == offset_column && reason.isEmpty() && image.insideSector();
    QString tool_tip = col == path_column ? cell->text() : QString();
    if (!reason.isEmpty())
        tool_tip = reason + ": " + cell->text();
    else if (warn)
        tool_tip = inside_sector_warning + ": " + cell->text();
    cell->setToolTip(tool_tip);
    const QIcon icon = !reason.isEmpty() ? _problem_icon : warn ? _warning_icon : QIcon();
    // An icon has no equality: only its key tells whether setting it would change the cell.
    if (cell->icon().cacheKey() != icon.cacheKey())
        cell->setIcon(icon);
    // An unchecked row is left out of every write: it looks so.
    cell->setForeground(image.checked ? QBrush() : QBrush(_dimmed, Qt::SolidPattern));
    QFont font = cell->font();
    font.setItalic(!image.checked);
    cell->setFont(font);
}

// The rows of one import, unless they are more than any write could take; they are added when
// the whole choice was imported.
void BinTable::importRows(const QString& source, QList<ImageRow> rows)
{
    const QString refusal = import_refusal(rows);
    if (!refusal.isEmpty()) {
        qWarning().noquote() << "Nothing imported from" << source + ":" << refusal;
        return;
    }
    for (ImageRow& row : rows)
        _imported.append(std::move(row));
}

void BinTable::addBin(QString bin_path, QString offset)
{
    if (offset.isEmpty())
        offset = default_offset;
    importRows(bin_path, {image_row(bin_path, offset)});
}

void BinTable::addRow(ImageRow image)
{
    const QSignalBlocker quiet(this);
    const int row = rowCount();
    _images.append(std::move(image));
    setRowCount(row + 1);
    setRowItems(row);
}

void BinTable::setRowItems(int row)
{
    const ImageRow& image = _images.at(row);
    auto* path = new QTableWidgetItem(image.path);
    path->setCheckState(image.checked ? Qt::Checked : Qt::Unchecked);
    path->setFlags(path->flags() & ~Qt::ItemIsSelectable);
    auto* offset = new QTableWidgetItem(image.offset_text);
    offset->setFlags(offset->flags() & ~Qt::ItemIsSelectable);
    setItem(row, path_column, path);
    setItem(row, offset_column, offset);
}

// Makes the cells show the list's rows, in its order.
void BinTable::showRows()
{
    const QSignalBlocker quiet(this);
    setRowCount(0);
    setRowCount(int(_images.size()));
    for (int row = 0; row < rowCount(); ++row)
        setRowItems(row);
    paintRows();
}
