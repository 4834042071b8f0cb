#include "bin_table.h"

#include <QDebug>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

namespace {

const QStringList importable_suffixes{"bin", "json", "zip"};

bool importable(const QUrl& url)
{
    const QFileInfo file(url.toLocalFile());
    return url.isLocalFile() && file.isFile() &&
           importable_suffixes.contains(file.suffix().toLower());
}

} // namespace

// Every drop is taken, so that what cannot be added is said rather than silently bounced.
void BinTable::dragEnterEvent(QDragEnterEvent* event)
{
    event->acceptProposedAction();
}

void BinTable::dragMoveEvent(QDragMoveEvent* event)
{
    event->acceptProposedAction();
}

// The image files, build descriptions and zip archives dropped are all added; anything else is
// refused with its name.
void BinTable::dropEvent(QDropEvent* event)
{
    event->acceptProposedAction();
    const QMimeData* dropped = event->mimeData();
    if (!dropped || !dropped->hasUrls()) {
        qWarning().noquote() << "Nothing added: only files can be dropped here (image files, "
                                "flasher_args.json or zip archives)";
        return;
    }
    QStringList paths;
    for (const QUrl& url : dropped->urls()) {
        if (importable(url))
            paths.append(url.toLocalFile());
        else
            qWarning().noquote() << "Not added:" << url.toDisplayString(QUrl::PreferLocalFile)
                                 << "is no image file (.bin), flasher_args.json or zip archive";
    }
    importFiles(paths, false);
}
