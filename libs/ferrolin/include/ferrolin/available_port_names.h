#pragma once

#include "ferrolin/port_identity.h"

#include <QList>

// The ports of available_ports(), in the platform's order. Kept apart from the port list so that
// a test build can link a list of its own (a port record cannot be made for a pseudo-terminal).
QList<PortName> available_port_names();
