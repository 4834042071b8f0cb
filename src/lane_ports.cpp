/*
 * Builds the list of ports from the two kinds of port options. Names are gathered first and
 * checked for "auto" and repeats afterwards, over the combined list, so a port named by both
 * options is caught. The first fault ends the work, and the result then carries an error and no
 * ports.
 */
#include "lane_ports.h"

#include <ferrolin/available_port_names.h>
#include <ferrolin/port_identity.h>

namespace {

constexpr const char* automatic = "auto";

QString named_twice(const QString& port)
{
    return QString("the port %1 is named twice").arg(port);
}

} // namespace

LanePorts lane_ports(const QStringList& port_values, const QStringList& ports_lists,
                     const QStringList& auto_ports)
{
    QStringList names;
    for (const QString& port : port_values) {
        if (port.trimmed().isEmpty())
            return {{}, "--port: an empty port name"};
        names.append(port);
    }
    for (const QString& list : ports_lists) {
        if (list.trimmed() == automatic) {
            // May add nothing when no port was identified, so the result can be empty without an
            // error.
            names.append(auto_ports);
            continue;
        }
        for (const QString& item : list.split(',')) {
            const QString port = item.trimmed();
            if (port.isEmpty())
                return {{}, QString("--ports %1: an empty port name").arg(list)};
            if (port == automatic)
                return {{}, QString("--ports %1: auto stands alone").arg(list)};
            names.append(port);
        }
    }
    // A single "auto" passes through as a port name. Given twice it is refused here, before the
    // check for repeats.
    if (names.size() > 1 && names.contains(automatic))
        return {{}, "--port auto stands alone"};
    QStringList ports;
    for (const QString& port : names) {
        if (ports.contains(port))
            return {{}, named_twice(port)};
        ports.append(port);
    }
    return {ports, {}};
}

QStringList identified_ports()
{
    QStringList names;
    // Filtering keeps the search order, which thereby becomes the order of the lanes.
    for (const PortName& port : port_search_order(available_port_names())) {
        if (port_kind(port.usb) != PortKind::unknown)
            names.append(port.name);
    }
    return names;
}
