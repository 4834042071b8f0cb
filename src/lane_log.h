#pragma once

#include "lane.h"

#include <QFile>
#include <QString>

// The record of a production run: one CSV line per board and job, appended to a file that
// many runs may share. Each line goes to the file in one write of its own, unbuffered, so lines
// of concurrent runs and of a run that is killed never mix; a new or empty file gets the header
// first.
class LaneLog {
public:
    // False, with the reason, when the file cannot be opened for appending.
    bool open(const QString& path, QString* error);
    // `images` is the command's images as "offset:digest" words; false when the line could not
    // be written whole.
    bool append(const LaneStatus& lane, const QString& command, const QString& images);

    static constexpr const char* header =
        "utc_time,port,chip,mac,command,images,result,error,seconds";

private:
    bool writeLine(const QString& line);

    QFile _file;
};

// A CSV field: quoted, with inner quotes doubled, when it holds a comma, a quote or a line break.
QString csv_field(const QString& text);
