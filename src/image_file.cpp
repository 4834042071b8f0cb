/*
 * Reads a regular file whole into memory, in chunks and up to a fixed bound, and reports each
 * failure as a status with a reason. The bound applies to the bytes actually received, so the size
 * the file system states plays no part.
 */
#include "image_file.h"

#include <esp_loader.h>

#include "native_file.h"

#include <QFile>

#include <algorithm>

namespace {

constexpr qint64 chunk_size = 1 << 20;

} // namespace

ImageFile read_image_file(const QString& path)
{
    const FileKind kind = file_kind(path);
    if (kind == FileKind::missing)
        return {ImageFile::Status::missing, {}, "No such file or directory"};
    if (kind != FileKind::regular)
        return {ImageFile::Status::not_regular, {}, "not a regular file"};
    QFile file;
    QString error;
    if (!open_file(file, path, QIODevice::ReadOnly, error))
        return {ImageFile::Status::cannot_open, {}, error};
    const qint64 limit = esp_loader_largest_flash_size();
    QByteArray bytes;
    // One byte past the limit tells a file of exactly the largest size from a larger one.
    while (bytes.size() <= limit) {
        const qint64 before = bytes.size();
        // A file of exactly `limit` bytes leaves room for one more byte, gets 0 and counts as
        // read. With one byte more, the buffer reaches limit + 1 and the loop ends as too large.
        const qint64 wanted = std::min(chunk_size, limit + 1 - before);
        bytes.resize(before + wanted);
        const qint64 got = file.read(bytes.data() + before, wanted);
        if (got < 0)
            return {ImageFile::Status::read_error, {}, file.errorString()};
        // A read may return less than asked, so the unused tail is cut off. Only a read of 0 bytes
        // counts as the end.
        bytes.resize(before + got);
        if (got == 0)
            return {ImageFile::Status::read, bytes, {}};
    }
    return {ImageFile::Status::too_large, {}, larger_than_any_flash};
}
