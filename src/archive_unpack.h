#pragma once

#include <QString>
#include <QStringList>

#include <QtGlobal>

#include <optional>

// The most that the entries of one archive may unpack to.
constexpr qint64 archive_unpack_limit = qint64{1} << 30;

class QuaZip;

// The name of the archive's current entry as the bytes the archive holds (native_path.h), where
// the zip library would decode them and turn bytes that are not UTF-8 into U+FFFD.
std::optional<QString> raw_entry_name(QuaZip& archive);

// Unpacks every entry of a zip archive below `folder` under exactly the bytes of its name,
// skipping entries whose names lead out of it (or hold a zero byte). The names of the entries
// that are not UTF-8 are added to `not_utf8`. An archive whose directory announces
// more than the limit is not unpacked, and one that turns out to hold more while it is written is
// removed from the folder again; either gives the reason in words. Anything else that goes wrong
// leaves the folder empty and gives no reason, as an archive that holds no build.
QString unpack_archive(const QString& archive, const QString& folder, QStringList& not_utf8);
