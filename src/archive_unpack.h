#pragma once

#include <QString>

#include <QtGlobal>

// The most that the entries of one archive may unpack to.
constexpr qint64 archive_unpack_limit = qint64{1} << 30;

// Unpacks every entry of a zip archive below `folder`, skipping entries whose names lead out of
// it. An archive whose directory announces more than the limit is not unpacked, and one that
// turns out to hold more while it is written is removed from the folder again; either gives the
// reason in words. Anything else that goes wrong leaves the folder empty and gives no reason, as
// an archive that holds no build.
QString unpack_archive(const QString& archive, const QString& folder);
