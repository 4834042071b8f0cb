#include <ferrolin/available_port_names.h>

#include <QString>

// The search list of a test build: the devices named in FERROLIN_TEST_PORTS, separated by
// commas, in that order. The shipped program never links this.
QStringList available_port_names()
{
    return qEnvironmentVariable("FERROLIN_TEST_PORTS").split(',', Qt::SkipEmptyParts);
}
