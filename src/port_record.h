#pragma once

#include <QSerialPortInfo>
#include <QString>

// The texts of one serial port as the port listing prints them.
struct PortRecord {
    QString name;
    QString location;
    QString description;
    QString manufacturer;
    QString serial_number;
    QString vendor_identifier;
    QString product_identifier;
};

PortRecord port_record(const QSerialPortInfo& port);

// The listing's message for one port, as the toolkit's debug stream builds it.
QString port_message(const PortRecord& record);
