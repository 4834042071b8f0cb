#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>
#include <QStringList>

#include <memory>

// Files found, read and created under exactly the bytes of their names (native_path.h), where the
// toolkit's own file classes would take a name that is not UTF-8 for another one.

enum class FileKind { missing, regular, folder, other };

// What the path names, symbolic links followed.
FileKind file_kind(const QString& path);

// What the path names with its size and last change (0 and invalid when it is missing).
struct FileFacts {
    FileKind kind = FileKind::missing;
    qint64 size = 0;
    QDateTime modified;
};
FileFacts file_facts(const QString& path);

// The path with every symbolic link, "." and ".." resolved; empty when it does not exist.
QString canonical_path(const QString& path);

// The names directly inside the folder, in the order the system lists them; hidden ones (on POSIX
// systems those beginning with ".") left out.
QStringList folder_entries(const QString& path);

// Opens the file for reading, or creates (or empties) it for writing; `error` gets the reason in
// words when it cannot.
bool open_file(QFile& file, const QString& path, QIODevice::OpenMode mode, QString& error);

// Creates the folder and every missing folder above it.
bool make_folders(const QString& path);

// Removes everything inside the folder (symbolic links themselves, not what they point to);
// false when anything stays.
bool empty_folder(const QString& path);
// Removes the folder with everything inside it.
bool remove_folder(const QString& path);

// A file that gets its whole new content at once: written beside the path under a name of its
// own and renamed over it only when all of it is on disk; removed again when never committed.
class SaveFile {
public:
    explicit SaveFile(const QString& path);
    ~SaveFile();
    SaveFile(const SaveFile&) = delete;
    SaveFile& operator=(const SaveFile&) = delete;

    bool open();
    bool commit(const QByteArray& bytes);
    QString errorString() const;

private:
    struct Platform;
    std::unique_ptr<Platform> _platform;
};
