#pragma once

#include <ferrolin/bin.h>

#include <QList>
#include <QStringList>

#include <optional>

// The images that address/filename pairs of the command line name, each file read within the
// bound of read_image_file(). An address that is no number, or a file that is missing, not a
// regular file (a FIFO or a device would block), unreadable, too large or empty, is reported after
// `usage` (the command's "error: argument" prefix) and gives no images.
std::optional<QList<Bin>> image_arguments(const QStringList& pairs, const char* usage);
