/*
 * Writes and reads the files tests work on and lists a folder's entries as undecoded bytes.
 */
#include "test_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>

#ifndef _WIN32
#include <dirent.h>
#endif

QString write_file(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // A short write counts as a failure too, and qFatal ends the test program, so callers need no
    // check.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write the test file %s", qPrintable(path));
    return path;
}

QString write_file(const QTemporaryDir& folder, const QString& name, const QByteArray& bytes)
{
    return write_file(folder.filePath(name), bytes);
}

QByteArray read_file(const QString& path)
{
    QFile file(path);
    // An unreadable file looks the same as an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

#ifndef _WIN32
QList<QByteArray> raw_entries(const QByteArray& folder)
{
    QList<QByteArray> names;
    DIR* dir = ::opendir(folder.constData());
    // A folder that cannot be opened yields an empty list.
    while (const dirent* entry = dir ? ::readdir(dir) : nullptr) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(name);
    }
    if (dir)
        ::closedir(dir);
    // readdir promises no order, so sorting makes the list comparable.
    std::sort(names.begin(), names.end());
    return names;
}
#endif
