/*
 * Checks the text of path and offset cells and whether an image file opens, returning an empty
 * string when nothing is wrong.
 */
#include "bin_cell_check.h"

#include <QFile>
#include <QFileInfo>

namespace {

// Base 0 lets the prefix decide: "0x10" is 16, "010" is 8.
constexpr int automatic_base = 0;

} // namespace

QString path_problem(const QString& path)
{
    const QFileInfo entry(path);
    if (!entry.exists())
        return "Missing file";
    if (!entry.isFile())
        return "Not a regular file";
    return QString();
}

QString offset_problem(const QString& offset)
{
    bool ok = false;
    offset.toUInt(&ok, automatic_base);
    return ok ? QString() : "Offset is no number";
}

QString image_file_problem(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString() : file.errorString();
}
