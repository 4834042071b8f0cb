#include "cli.h"

#include "cli_flash_commands.h"
#include "image_arguments.h"
#include "job_settings.h"
#include "port_record.h"

#include <ferrolin/available_ports.h>
#include <ferrolin/ferrolin.h>
#include <ferrolin/image_check.h>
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

constexpr int argument_error = -1;
constexpr const char* write_usage = "write_flash: error: argument <address> <filename>:";

int write_flash(const QCommandLineParser& parser)
{
    const QStringList pairs = parser.positionalArguments().mid(1);
    if (pairs.isEmpty() || pairs.size() % 2 != 0) {
        qCritical() << write_usage
                    << "Must be pairs of an address and the binary filename to write there";
        return argument_error;
    }
    const std::optional<JobSettings> settings = job_settings(parser);
    if (!settings)
        return argument_error;
    const std::optional<QList<Bin>> bins = image_arguments(pairs, write_usage);
    if (!bins)
        return argument_error;
    if (const std::optional<ImageOverlap> overlap = first_overlap(*bins)) {
        qCritical().noquote() << write_usage << overlap_text(*bins, *overlap);
        return argument_error;
    }
    return run_job(*settings, *bins, &Ferrolin::flash, parser.isSet("verify"));
}

int erase_flash(const QCommandLineParser& parser)
{
    const std::optional<JobSettings> settings = job_settings(parser);
    if (!settings)
        return argument_error;
    return run_job(*settings, {}, &Ferrolin::erase);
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
        {"verify", "write_flash: compare each written image with the chip's digest of it"},
    });
    parser.addPositionalArgument(
        "write_flash",
        "Write a binary blob to flash\nwrite_flash <address> <filename> [<address> <filename> ...]",
        "");
    parser.addPositionalArgument(
        "erase_flash", "Read the chip's MAC address (erases nothing, despite the name)", "");
    add_flash_command_arguments(parser);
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
    if (const auto command = flash_command(positional.first()))
        return command(parser);
    return -1;
}
