#pragma once

#include <QByteArray>
#include <QString>

// The content of an image file, read to its end but never past what any flash could hold: a
// file that claims to be small and reads on forever (/proc/self/pagemap) is refused after that
// many bytes. Only a regular file is read (a symbolic link to one too): a FIFO or a device would
// block or never end.
struct ImageFile {
    enum class Status { read, missing, not_regular, cannot_open, read_error, too_large };
    Status status = Status::cannot_open;
    QByteArray bytes;
    QString error; // the reason in words when not read
};

ImageFile read_image_file(const QString& path);

// The reason in words of a file that is larger than any flash.
inline const QString larger_than_any_flash = QStringLiteral("larger than any flash");
