#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <memory>

// Files found, read and created under exactly the bytes of their names (native_path.h), where the
// toolkit's own file classes would take a name that is not UTF-8 for another one.

enum class FileKind { missing, regular, other };

// What the path names, symbolic links followed.
FileKind file_kind(const QString& path);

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
