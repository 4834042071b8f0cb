/*
 * Reaches files through POSIX calls, with paths turned into bytes by native_path() and listed
 * names turned back by path_from_native(). Failures come back as an empty value or false;
 * open_file() and SaveFile also keep a reason. SaveFile works in the order construct, open(),
 * commit(): the constructor settles which file is replaced, open() creates a temporary file beside
 * it, and commit() writes, syncs, closes and renames. A descriptor of 0 or more means that a
 * temporary file is still to be cleaned up.
 */
#include "native_file.h"

#include "native_path.h"

#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t new_file_mode = 0666; // less the umask, as any new file
constexpr mode_t new_folder_mode = 0777;
constexpr int name_attempts = 100;
constexpr int max_link_depth = 128;

bool write_all(int fd, const QByteArray& bytes)
{
    // write() may take only part of the bytes, so the loop goes on from done; a call interrupted
    // by a signal is repeated.
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t written =
            ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += written;
    }
    return true;
}

// The file that a chain of symbolic links ends in, which gets the new content in place of the
// last link; the path itself when it is no link.
QByteArray link_target(QByteArray path)
{
    // The limit ends the walk when links point at each other in a circle.
    for (int depth = 0; depth < max_link_depth; ++depth) {
        QByteArray target(PATH_MAX, Qt::Uninitialized);
        const ssize_t length = ::readlink(path.constData(), target.data(), size_t(target.size()));
        // Fails for a path that is no link and for one that does not exist, so a link to a missing
        // file yields that file's path.
        if (length < 0)
            return path;
        target.truncate(length);
        // A relative link counts from the folder that holds it: /a/b pointing to c/d becomes
        // /a/c/d.
        if (!target.startsWith('/') && path.contains('/'))
            target = path.left(path.lastIndexOf('/') + 1) + target;
        path = target;
    }
    return path;
}

} // namespace

FileFacts file_facts(const QString& path)
{
    struct stat entry {};
    if (::stat(native_path(path).constData(), &entry) != 0)
        return {};
    const FileKind kind = S_ISREG(entry.st_mode)   ? FileKind::regular
                          : S_ISDIR(entry.st_mode) ? FileKind::folder
                                                   : FileKind::other;
    constexpr qint64 ns_per_ms = 1000000;
    constexpr qint64 ms_per_s = 1000;
    // 5 s and 250000000 ns give 5250 ms; anything finer than a millisecond is cut off.
    return {kind, qint64(entry.st_size),
            QDateTime::fromMSecsSinceEpoch(qint64(entry.st_mtim.tv_sec) * ms_per_s +
                                           entry.st_mtim.tv_nsec / ns_per_ms)};
}

FileKind file_kind(const QString& path)
{
    return file_facts(path).kind;
}

QString canonical_path(const QString& path)
{
    // With a null buffer realpath() allocates the result, which has to be freed here.
    char* resolved = ::realpath(native_path(path).constData(), nullptr);
    if (!resolved)
        return {};
    const QString canonical = path_from_native(QByteArray(resolved));
    std::free(resolved);
    return canonical;
}

QStringList folder_entries(const QString& path)
{
    QStringList names;
    DIR* dir = ::opendir(native_path(path).constData());
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        // Drops the entries "." and ".." along with the hidden names.
        if (!name.startsWith('.'))
            names.append(path_from_native(name));
    }
    ::closedir(dir);
    return names;
}

bool open_file(QFile& file, const QString& path, QIODevice::OpenMode mode, QString& error)
{
    const int flags = mode.testFlag(QIODevice::WriteOnly) ? O_WRONLY | O_CREAT | O_TRUNC : O_RDONLY;
    const int fd = ::open(native_path(path).constData(), flags | O_CLOEXEC, new_file_mode);
    if (fd < 0) {
        error = qt_error_string(errno);
        return false;
    }
    // From here the QFile closes the descriptor; when it does not take it over, it is closed
    // below.
    if (!file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
        error = file.errorString();
        ::close(fd);
        return false;
    }
    return true;
}

bool make_folders(const QString& path)
{
    const QByteArray bytes = native_path(path);
    // Each prefix that ends before a slash or at the end is made in turn: a/b gives a, then a/b.
    // Starting at 1 keeps the leading slash of an absolute path from giving an empty name.
    for (qsizetype end = 1; end <= bytes.size(); ++end) {
        if (end < bytes.size() && bytes[end] != '/')
            continue;
        const QByteArray folder = bytes.left(end);
        if (::mkdir(folder.constData(), new_folder_mode) != 0 && errno != EEXIST)
            return false;
    }
    // EEXIST is also reported when a plain file has the name, so this check makes sure that the
    // result is a folder.
    struct stat entry {};
    return ::stat(bytes.constData(), &entry) == 0 && S_ISDIR(entry.st_mode);
}

namespace {

bool empty_native_folder(const QByteArray& path)
{
    DIR* dir = ::opendir(path.constData());
    if (!dir)
        return false;
    bool emptied = true;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        const QByteArray inside = path + '/' + name;
        struct stat kind {};
        // lstat() does not follow links, so a link to a folder is unlinked instead of being
        // emptied. The old value of emptied stands last in each condition, so that removal is
        // still tried after an earlier failure.
        if (::lstat(inside.constData(), &kind) == 0 && S_ISDIR(kind.st_mode))
            emptied = empty_native_folder(inside) && ::rmdir(inside.constData()) == 0 && emptied;
        else
            emptied = ::unlink(inside.constData()) == 0 && emptied;
    }
    ::closedir(dir);
    return emptied;
}

} // namespace

bool empty_folder(const QString& path)
{
    return empty_native_folder(native_path(path));
}

bool remove_folder(const QString& path)
{
    return empty_folder(path) && ::rmdir(native_path(path).constData()) == 0;
}

struct SaveFile::Platform {
    QByteArray target;
    QByteArray temporary;
    int fd = -1;
    QString error;

    void fail()
    {
        error = qt_error_string(errno);
    }
};

SaveFile::SaveFile(const QString& path) : _platform(std::make_unique<Platform>())
{
    _platform->target = link_target(native_path(path));
}

SaveFile::~SaveFile()
{
    if (_platform->fd >= 0) {
        ::close(_platform->fd);
        ::unlink(_platform->temporary.constData());
    }
}

bool SaveFile::open()
{
    Platform& p = *_platform;
    for (int attempt = 0; attempt < name_attempts; ++attempt) {
        // The same folder as the target keeps the rename within one file system. The random number
        // 0x1a2b gives the ending ".00001a2b".
        p.temporary =
            p.target + '.' +
            QByteArray::number(QRandomGenerator::global()->generate(), 16).rightJustified(8, '0');
        // O_EXCL makes the call fail on a name already taken, and only that failure is worth
        // another random name.
        p.fd =
            ::open(p.temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, new_file_mode);
        if (p.fd >= 0 || errno != EEXIST)
            break;
    }
    if (p.fd < 0) {
        p.fail();
        return false;
    }
    // A file that is replaced keeps its permissions.
    struct stat existing {};
    if (::stat(p.target.constData(), &existing) == 0)
        ::fchmod(p.fd, existing.st_mode & 07777);
    return true;
}

bool SaveFile::commit(const QByteArray& bytes)
{
    Platform& p = *_platform;
    if (p.fd < 0)
        return false;
    bool written = write_all(p.fd, bytes) && ::fsync(p.fd) == 0;
    if (!written)
        p.fail();
    // The descriptor is closed even after a failed write, but the first error is the one kept.
    if (::close(p.fd) != 0 && written) {
        p.fail();
        written = false;
    }
    // Tells the destructor that nothing is left to close or remove.
    p.fd = -1;
    if (written && ::rename(p.temporary.constData(), p.target.constData()) != 0) {
        p.fail();
        written = false;
    }
    if (!written)
        ::unlink(p.temporary.constData());
    return written;
}

QString SaveFile::errorString() const
{
    return _platform->error;
}
