#pragma once

class QApplication;

// The command-line front end: parses the arguments and runs the chosen action.
// Returns the process exit status.
int cli(const QApplication& app);
