/*
 * Appends CSV lines on ended lanes to a log file. open() has to succeed before append() is called,
 * and it writes the header only when the file is still empty. Header and records both go through
 * writeLine(), which adds the line break and makes each a single write.
 */
#include "lane_log.h"

#include <QDateTime>
#include <QStringList>

bool LaneLog::open(const QString& path, QString* error)
{
    _file.close();
    _file.setFileName(path);
    if (!_file.open(QIODevice::Append | QIODevice::Unbuffered)) {
        *error = _file.errorString();
        return false;
    }
    if (_file.size() == 0 && !writeLine(header)) {
        *error = _file.errorString();
        return false;
    }
    return true;
}

bool LaneLog::append(const LaneStatus& lane, const QString& command, const QString& images)
{
    // The order must match the columns named in `header`.
    const QStringList fields = {
        QDateTime::currentDateTimeUtc().toString(Qt::ISODate),
        lane.port,
        lane.chip,
        lane.mac,
        command,
        images,
        lane.phase == LanePhase::passed ? "passed" : "failed",
        lane.phase == LanePhase::passed ? QString() : lane.error,
        QString::number(lane.seconds, 'f', 2),
    };
    QStringList line;
    for (const QString& field : fields)
        line.append(csv_field(field));
    return writeLine(line.join(','));
}

bool LaneLog::writeLine(const QString& line)
{
    const QByteArray bytes = (line + '\n').toUtf8();
    // A partial write counts as a failure too.
    return _file.write(bytes) == bytes.size();
}

QString csv_field(const QString& text)
{
    if (!text.contains(',') && !text.contains('"') && !text.contains('\n') && !text.contains('\r'))
        return text;
    // The text a"b,c becomes "a""b,c". The copy is needed because replace() changes the string it
    // is called on.
    return '"' + QString(text).replace('"', "\"\"") + '"';
}
