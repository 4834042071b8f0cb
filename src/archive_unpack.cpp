/*
 * Unpacks a zip archive into a folder while holding the total unpacked size to a limit. The sizes
 * in the archive's directory are summed first, so an oversized archive is turned down before
 * anything is written; the bytes really unpacked are then counted across all entries, since the
 * directory may understate them. A failure while unpacking empties the folder, so no partial
 * result stays behind.
 */
#include "archive_unpack.h"

#include "native_file.h"
#include "native_path.h"

#include <quazip.h>
#include <quazipfile.h>
#include <quazipfileinfo.h>
#include <unzip.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <optional>

namespace {

constexpr qint64 chunk_size = 1 << 16;

const QString too_large_reason = QStringLiteral("its entries would unpack to more than 1 GiB");

// Kept apart from failed because only too_large gives the caller a reason in words.
enum class Entry { written, failed, too_large };

// Copies the archive's current entry to `target`, counting its bytes into `total`.
Entry write_entry(QuaZip& archive, const QString& target, qint64& total)
{
    QuaZipFile entry(&archive);
    QFile file;
    QString error;
    if (!make_folders(target.left(target.lastIndexOf('/'))) || !entry.open(QIODevice::ReadOnly) ||
        !open_file(file, target, QIODevice::WriteOnly, error))
        return Entry::failed;
    QByteArray chunk(chunk_size, Qt::Uninitialized);
    for (;;) {
        const qint64 got = entry.read(chunk.data(), chunk_size);
        if (got < 0)
            return Entry::failed;
        if (got == 0)
            break;
        total += got;
        // Checked before the write, so no byte beyond the limit reaches the disk.
        if (total > archive_unpack_limit)
            return Entry::too_large;
        if (file.write(chunk.constData(), got) != got)
            return Entry::failed;
    }
    // The zip library compares the entry's CRC on closing, so damaged data shows up only in the
    // error read after it.
    entry.close();
    return entry.getZipError() == UNZ_OK ? Entry::written : Entry::failed;
}

} // namespace

std::optional<QString> raw_entry_name(QuaZip& archive)
{
    // The first call fetches only the name's length, the second fills a buffer of exactly that
    // size.
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(archive.getUnzFile(), &info, nullptr, 0, nullptr, 0, nullptr, 0) !=
        UNZ_OK)
        return std::nullopt;
    QByteArray name(qsizetype(info.size_filename), Qt::Uninitialized);
    if (unzGetCurrentFileInfo64(archive.getUnzFile(), &info, name.data(), uLong(name.size()),
                                nullptr, 0, nullptr, 0) != UNZ_OK)
        return std::nullopt;
    return path_from_native(name);
}

QString unpack_archive(const QString& archive_path, const QString& folder, QStringList& not_utf8)
{
    QuaZip archive(archive_path);
    if (!archive.open(QuaZip::mdUnzip))
        return {};
    qint64 announced = 0;
    for (const QuaZipFileInfo64& info : archive.getFileInfoList64()) {
        // Capping each size at one byte over the limit keeps the cast and the sum from
        // overflowing, and still trips the check.
        announced += qint64(std::min<quint64>(info.uncompressedSize, archive_unpack_limit + 1));
        if (announced > archive_unpack_limit)
            return too_large_reason;
    }
    const QString root = QDir::cleanPath(folder);
    qint64 total = 0;
    for (bool more = archive.goToFirstFile(); more; more = archive.goToNextFile()) {
        const std::optional<QString> raw_name = raw_entry_name(archive);
        if (!raw_name) {
            empty_folder(folder);
            return {};
        }
        const QString& name = *raw_name;
        const QString target = QDir::cleanPath(root + "/" + name);
        // cleanPath has resolved any "..": with root /a/b, "../bc/x" becomes /a/bc/x, which only
        // the trailing slash in the prefix tells from a path inside.
        if (!target.startsWith(root + "/") || name.contains(QChar(0)))
            continue;
        if (!is_utf8(name))
            not_utf8.append(name);
        // Asked of the name, as cleanPath has dropped the trailing slash from target.
        if (name.endsWith('/')) {
            make_folders(target);
            continue;
        }
        const Entry written = write_entry(archive, target, total);
        if (written != Entry::written) {
            empty_folder(folder);
            return written == Entry::too_large ? too_large_reason : QString();
        }
    }
    // The loop ends after the last entry but also when a step fails; only the error code tells
    // these apart.
    if (archive.getZipError() != UNZ_OK) {
        empty_folder(folder);
        return {};
    }
    return {};
}
