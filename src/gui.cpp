#include "gui.h"

#include <QApplication>
#include <QMainWindow>

int gui(QApplication& app)
{
    QMainWindow window;
    window.setWindowTitle("Corvane BLE IMU Sensor Flasher");
    window.show();
    return app.exec();
}
