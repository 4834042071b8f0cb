#include "cli.h"

#include "port_record.h"

#include <ferrolin/available_ports.h>
#include <ferrolin/options.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QDebug>


namespace {

template <std::size_t N> QString join_with_separator(const char* const (&array)[N], QChar separator)
{
    QString joined;
    for (const char* name : array)
        joined += separator + QString::fromUtf8(name);
    return joined.mid(1);
}

int print_available_ports()
{
    for (const QSerialPortInfo& port : available_ports())
        qInfo().noquote().nospace() << port_message(port_record(port));
    return 0;
}

int write_flash(const QCommandLineParser& parser)
{
    Q_UNUSED(parser);
    return -1;
}

int erase_flash(const QCommandLineParser& parser)
{
    Q_UNUSED(parser);
    return -1;
}

} // namespace

int cli(const QApplication& app)
{
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOptions({
        {{"c", "chip"}, "Target chip type", join_with_separator(chips, ',')},
        {{"p", "port"}, "Serial port device", "PORT"},
        {{"b", "baud"}, "Serial port baud rate", "BAUD"},
        {"before", "What to do before connecting to the chip", join_with_separator(befores, ',')},
        {{"a", "after"}, "What to do after Ferrolin is finished", join_with_separator(afters, ',')},
        {"no-stub", "Disable launching the flasher stub, only talk to ROM bootloader"},
        {{"t", "trace"}, "Enable trace-level output of Ferrolin interactions"},
        {{"l", "list"}, "List all available serial interfaces"},
    });
    parser.addPositionalArgument(
        "write_flash",
        "Write a binary blob to flash\nwrite_flash <address> <filename> [<address> <filename> ...]",
        "");
    parser.addPositionalArgument("erase_flash", "Perform Chip Erase on SPI flash", "");
    parser.process(app);

    if (parser.isSet("list"))
        return print_available_ports();

    const QStringList positional = parser.positionalArguments();
    if (positional.isEmpty())
        return 0;
    if (positional.first() == "write_flash")
        return write_flash(parser);
    if (positional.first() == "erase_flash")
        return erase_flash(parser);
    return -1;
}
