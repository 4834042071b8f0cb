/*
 * Gives the same functions through Qt's own file classes, which take the path text unchanged.
 * SaveFile leaves the temporary file, the rename and the error text to QSaveFile, so open() has to
 * succeed before commit(), and a SaveFile destroyed without a commit leaves the target as it was.
 */
#include "native_file.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

// Windows names are UTF-16, which the toolkit's file classes take as they are.

FileFacts file_facts(const QString& path)
{
    const QFileInfo entry(path);
    if (!entry.exists())
        return {};
    const FileKind kind = entry.isFile()  ? FileKind::regular
                          : entry.isDir() ? FileKind::folder
                                          : FileKind::other;
    return {kind, entry.size(), entry.lastModified()};
}

FileKind file_kind(const QString& path)
{
    return file_facts(path).kind;
}

QString canonical_path(const QString& path)
{
    return QFileInfo(path).canonicalFilePath();
}

QStringList folder_entries(const QString& path)
{
    // Without QDir::Hidden the listing leaves hidden entries out.
    return QDir(path).entryList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
}

bool open_file(QFile& file, const QString& path, QIODevice::OpenMode mode, QString& error)
{
    file.setFileName(path);
    if (file.open(mode))
        return true;
    error = file.errorString();
    return false;
}

bool make_folders(const QString& path)
{
    return QDir().mkpath(path);
}

bool empty_folder(const QString& path)
{
    const QDir folder(path);
    bool emptied = true;
    // Hidden and system entries are asked for too, as they would otherwise stay behind.
    for (const QFileInfo& entry : folder.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot |
                                                       QDir::Hidden | QDir::System)) {
        // isDir() follows links, so a link to a folder is told apart here and removed itself. The
        // old value of emptied comes last, so that one failure does not end the removal.
        if (entry.isDir() && !entry.isSymLink())
            emptied = QDir(entry.filePath()).removeRecursively() && emptied;
        else
            emptied = QFile::remove(entry.filePath()) && emptied;
    }
    return emptied;
}

bool remove_folder(const QString& path)
{
    return QDir(path).removeRecursively();
}

struct SaveFile::Platform {
    QSaveFile file;
};

SaveFile::SaveFile(const QString& path) : _platform(std::make_unique<Platform>())
{
    _platform->file.setFileName(path);
}

SaveFile::~SaveFile() = default;

bool SaveFile::open()
{
    return _platform->file.open(QIODevice::WriteOnly);
}

bool SaveFile::commit(const QByteArray& bytes)
{
    // A short write returns false before the commit, and the target stays untouched.
    return _platform->file.write(bytes) == bytes.size() && _platform->file.commit();
}

QString SaveFile::errorString() const
{
    return _platform->file.errorString();
}
