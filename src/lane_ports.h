#pragma once

#include <QString>
#include <QStringList>

// The ports a command runs on, one lane each, in the order the options name them; or why the
// options name no such list.
struct LanePorts {
    QStringList ports;
    QString error;
};

// Every value of --port, then every name of each --ports list (comma-separated; "auto" alone
// stands for `auto_ports`). An empty name, a name given twice, or "auto" beside other names
// is an error.
LanePorts lane_ports(const QStringList& port_values, const QStringList& ports_lists,
                     const QStringList& auto_ports);

// The ports `auto` stands for: every listed port with a known USB identity (a UART bridge or
// a chip's own USB port), in the order of the automatic search.
QStringList identified_ports();
