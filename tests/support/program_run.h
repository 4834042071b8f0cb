// A program run to its end, as the tests see it from outside.
#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

struct Run {
    int status = -1;   // the exit status; -1 when the program crashed or had to be killed
    QString out;       // what it wrote to its standard output
    QString err;       // what it wrote to its standard error
    QStringList lines; // the standard error's lines, the program's messages, empty ones left out
};

// Runs `program` in `working_dir` (the test's own folder when empty) with `environment`;
// one that is still running after a minute is killed.
Run run(const QString& program, const QStringList& arguments, const QString& working_dir = {},
        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
