#pragma once

#include <QString>

// Where the byte trace is written: trace.log in the parent folder of the program's folder.
QString trace_file_path();
