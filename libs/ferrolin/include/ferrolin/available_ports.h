#pragma once

#include <QList>
#include <QSerialPortInfo>

// The serial ports the program offers for flashing: every port the platform lists, in its
// order, except those without a description.
QList<QSerialPortInfo> available_ports();
