#pragma once

#include <QStringList>

// The names of the ports the flash job's automatic search tries, in search order: the names of
// available_ports(). Kept apart from the port list so that a test build can link a list of its
// own (a port record cannot be made for a pseudo-terminal).
QStringList available_port_names();
