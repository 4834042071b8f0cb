#pragma once

#include <QList>
#include <QString>

// One entry of the port selector: the device name a job is given, and what the list shows.
struct PortChoice {
    QString name;
    QString text;
};

// The ports of the automatic search, in its order, each with what it is, then the ports that
// search leaves out for want of a description, marked so.
QList<PortChoice> port_choices();
