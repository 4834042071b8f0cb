#include "image_path_check.h"

#include "image_file.h"

#include <esp_loader.h>

#include <QDir>
#include <QFileInfo>

QString image_path_problem(const QString& path, const QString& archive_folder)
{
    const QFileInfo image(path);
    if (!image.exists())
        return QStringLiteral("");
    if (!archive_folder.isEmpty()) {
        const QString folder = QFileInfo(archive_folder).canonicalFilePath();
        if (folder.isEmpty() || !image.canonicalFilePath().startsWith(folder + "/"))
            return "outside the archive's folder " + archive_folder;
    }
    if (image.isFile() && image.size() > qint64{esp_loader_largest_flash_size()})
        return larger_than_any_flash;
    return {};
}
