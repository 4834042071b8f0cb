#pragma once

class QApplication;

// The window front end: shows the main window and runs the event loop.
int gui(QApplication& app);
