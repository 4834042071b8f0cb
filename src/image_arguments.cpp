/*
 * Turns the address and file name pairs of a command into images held in memory. The pairs are
 * handled in order, and the first bad one is reported and ends the work, so the caller gets either
 * the images of all pairs or none. The address is checked before its file is read.
 */
#include "image_arguments.h"

#include "image_file.h"
#include "native_path.h"

#include <QDebug>

std::optional<QList<Bin>> image_arguments(const QStringList& pairs, const char* usage)
{
    QList<Bin> bins;
    // Stepping while i + 1 is in range never reads past the end: with three entries only the first
    // pair is used.
    for (qsizetype i = 0; i + 1 < pairs.size(); i += 2) {
        const QString& address = pairs[i];
        const QString& file_name = pairs[i + 1];
        bool valid = false;
        const uint offset = address.toUInt(&valid, 0);
        if (!valid) {
            qCritical() << usage << "Address" << address << "must be a number";
            return std::nullopt;
        }
        const QString shown = quoted_path(file_name);
        ImageFile file = read_image_file(file_name);
        if (file.status == ImageFile::Status::missing ||
            file.status == ImageFile::Status::cannot_open) {
            qCritical() << usage << "No such file or directory:" << qUtf8Printable(shown);
            return std::nullopt;
        }
        if (file.status == ImageFile::Status::not_regular) {
            qCritical() << usage << "Not a regular file:" << qUtf8Printable(shown);
            return std::nullopt;
        }
        // Only read_error and too_large get this far. The wording follows the status, as in "is
        // larger than any flash" or "cannot be read: " and the reason.
        if (file.status != ImageFile::Status::read) {
            qCritical() << usage << "File" << qUtf8Printable(shown)
                        << qPrintable(file.status == ImageFile::Status::too_large
                                          ? "is " + file.error
                                          : "cannot be read: " + file.error);
            return std::nullopt;
        }
        if (file.bytes.isEmpty()) {
            qCritical() << usage << "Empty file:" << qUtf8Printable(shown);
            return std::nullopt;
        }
        bins.append({offset, std::move(file.bytes), readable_path(file_name)});
    }
    return bins;
}
