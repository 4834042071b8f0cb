#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class QCoreApplication;

// A file name on a POSIX system is any string of bytes. The toolkit decodes names as UTF-8 and
// turns each byte that is not part of valid UTF-8 into U+FFFD, so such a name could be neither
// opened nor created again. Here such a byte is kept in the text as the lone surrogate
// U+DC80..U+DCFF (which valid UTF-8 never gives), so that the text turns back into exactly the
// bytes it came from. On Windows names are UTF-16 and the toolkit's text is used as it is.

QString path_from_native(const QByteArray& bytes);
QByteArray native_path(const QString& path);

// Whether the path's bytes are UTF-8, that is whether the toolkit's own text names the same file.
bool is_utf8(const QString& path);

// The name as messages show it: each kept byte and each control character as \xNN.
QString readable_path(const QString& path);
// The same in double quotes, as argument errors name files.
QString quoted_path(const QString& path);

// The program's arguments as the toolkit gives them (its own options taken out), each one decoded
// as above. `argv` is the one the application object was constructed with.
QStringList command_line_arguments(const QCoreApplication& app, int argc, const char* const* argv);
