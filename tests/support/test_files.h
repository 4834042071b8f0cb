// Files that tests write as their fixtures and read back as results.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

class QTemporaryDir;

// Writes `bytes` to `path`, with the folders above it, and returns the path. A file that cannot
// be written ends the test program: a missing fixture must not pass for a refused input.
QString write_file(const QString& path, const QByteArray& bytes);
// The same for the file `name` in `folder`.
QString write_file(const QTemporaryDir& folder, const QString& name, const QByteArray& bytes);

// The file's content; nothing when it cannot be read.
QByteArray read_file(const QString& path);

#ifndef _WIN32
// The names in the folder of the path `folder` (its bytes), as the bytes they are (the toolkit
// would decode them as UTF-8), sorted.
QList<QByteArray> raw_entries(const QByteArray& folder);
#endif
