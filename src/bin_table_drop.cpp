#include "bin_table.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

namespace {

const QStringList importable_suffixes{"bin", "json", "zip"};

// The one local file that a drop carries and "Add binaries" could import; empty otherwise.
QString importable_file(const QMimeData* data)
{
    if (!data || !data->hasUrls() || data->urls().size() != 1)
        return QString();
    const QFileInfo file(data->urls().first().toLocalFile());
    if (!file.isFile() || !importable_suffixes.contains(file.suffix().toLower()))
        return QString();
    return file.filePath();
}

} // namespace

void BinTable::dragEnterEvent(QDragEnterEvent* event)
{
    if (importable_file(event->mimeData()).isEmpty())
        event->ignore();
    else
        event->acceptProposedAction();
}

void BinTable::dragMoveEvent(QDragMoveEvent* event)
{
    if (importable_file(event->mimeData()).isEmpty())
        event->ignore();
    else
        event->acceptProposedAction();
}

void BinTable::dropEvent(QDropEvent* event)
{
    const QString path = importable_file(event->mimeData());
    if (path.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    importFile(path);
}
