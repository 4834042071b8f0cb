#pragma once

#include <QStringList>

// The command-line front end: parses the program's arguments (native_path.h: file names keep the
// bytes they are) and runs the chosen action. Returns the process exit status.
int cli(const QStringList& arguments);
