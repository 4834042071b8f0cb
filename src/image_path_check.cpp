/*
 * Checks the file's place before its size, so a file outside the archive's folder is reported as
 * such even when it is also too large.
 */
#include "image_path_check.h"

#include <esp_loader.h>

#include <QFileInfo>

QString image_path_problem(const QString& path, const QString& archive_folder)
{
    const QFileInfo image(path);
    if (!archive_folder.isEmpty()) {
        const QString folder = QFileInfo(archive_folder).canonicalFilePath();
        // Both paths are canonical, so a link that leads out of the folder is caught. The added
        // slash keeps /tmp/ab/x from counting as inside /tmp/a.
        if (folder.isEmpty() || !image.canonicalFilePath().startsWith(folder + "/"))
            return "Outside the archive's folder " + archive_folder;
    }
    if (image.size() > qint64{esp_loader_largest_flash_size()})
        return larger_than_any_flash_problem;
    return {};
}
