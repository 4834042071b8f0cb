/*
 * Turns the command line into one job and its exit status. The options are declared and parsed
 * first, then the cases are tried in a fixed order: the port list, no command at all, bad monitor
 * options, a single lane, many ports, and last a plain command. Each command checks its own
 * arguments before it hands over to run_job, so an argument error ends it before the job starts.
 */
#include "cli.h"

#include "cli_flash_commands.h"
#include "cli_monitor.h"
#include "image_arguments.h"
#include "job_settings.h"
#include "lane_report.h"
#include "lanes_command.h"
#include "port_record.h"

#include <ferrolin/available_ports.h>
#include <ferrolin/ferrolin.h>
#include <ferrolin/image_check.h>
#include <ferrolin/job_outcome.h>
#include <ferrolin/options.h>

#include <QCommandLineParser>
#include <QDebug>

namespace {

// N is deduced from the array, so a name added to it appears in the help by itself.
template <std::size_t N> QString join_with_separator(const char* const (&array)[N], QChar separator)
{
    QString joined;
    for (const char* name : array)
        joined += separator + QString::fromUtf8(name);
    // Each name got a separator in front, so the first character is dropped: "a" and "b" give
    // ",a,b" and then "a,b".
    return joined.mid(1);
}

int print_available_ports()
{
    for (const QSerialPortInfo& port : available_ports())
        qInfo().noquote().nospace() << port_message(port_record(port));
    // Finding no port is no error: nothing is printed and the status is still 0.
    return 0;
}

constexpr int argument_error = exit_status({JobEnd::argument_error});
constexpr const char* write_usage = "write_flash: error: argument <address> <filename>:";

int write_flash(const QCommandLineParser& parser)
{
    // Position 0 is the command's own name. "write_flash 0x1000 a.bin 0x8000 b.bin" leaves four
    // arguments, two pairs; with the last one left out, three remain and are refused.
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
    // Checked over the whole set before the job starts, because two images that are each fine
    // alone may still claim the same addresses.
    if (const std::optional<ImageOverlap> overlap = first_overlap(*bins)) {
        qCritical().noquote() << write_usage << overlap_text(*bins, *overlap);
        return argument_error;
    }
    // The parser itself accepts both options together. Without this check, the choice below would
    // quietly let --verify win.
    if (parser.isSet("verify") && parser.isSet("no-verify")) {
        qCritical() << write_usage << "--verify and --no-verify exclude each other";
        return argument_error;
    }
    // Three outcomes from two flags: with neither given, the choice is left to by_default.
    const Ferrolin::Verify verify = parser.isSet("verify")      ? Ferrolin::Verify::always
                                    : parser.isSet("no-verify") ? Ferrolin::Verify::never
                                                                : Ferrolin::Verify::by_default;
    // The job is named by a member function of Ferrolin, so writing and erasing share run_job and
    // differ only in what they pass to it.
    return run_job(*settings, *bins, &Ferrolin::flash, verify, monitor_after_job(parser));
}

int erase_flash(const QCommandLineParser& parser)
{
    const std::optional<JobSettings> settings = job_settings(parser);
    if (!settings)
        return argument_error;
    // The image list is empty, as this job has nothing to write.
    return run_job(*settings, {}, &Ferrolin::erase, Ferrolin::Verify::by_default,
                   monitor_after_job(parser));
}

// Has to accept the same names that run_command dispatches: a command added there by name needs
// adding here too, or it is refused with many ports. Those found by flash_command are covered
// already.
bool is_command(const QString& name)
{
    return name == "monitor" || name == "write_flash" || name == "erase_flash" ||
           flash_command(name) != nullptr;
}

int run_command(const QCommandLineParser& parser)
{
    // Needs at least one positional argument, since first() may not be called on an empty list;
    // cli returns earlier when there is none.
    const QString name = parser.positionalArguments().first();
    if (name == "monitor")
        return monitor_command(parser);
    if (name == "write_flash")
        return write_flash(parser);
    if (name == "erase_flash")
        return erase_flash(parser);
    // The lookup gives null for an unknown name, which then falls through to the argument error.
    if (const auto command = flash_command(name))
        return command(parser);
    return argument_error;
}

} // namespace

int cli(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Exit status: 0 done, or the monitor ended by its user; 255 an argument error (nothing was "
        "sent); otherwise the error of the "
        "step that failed: 1 no port, a port that fails or a stop, 2 time-out, 3 outside the "
        "flash, 4 digest mismatch, 5 not a multiple of 4, 7 unsupported chip, 8 refused for the "
        "chip's state (flash encryption or secure boot on, secure download mode, no watchdog "
        "reset), 9 invalid response or another chip than the chosen one.");
    parser.addHelpOption();
    parser.addVersionOption();
    // An entry with a third text takes a value, and that text stands for it in the help; an entry
    // without one is a plain flag. The joined lists of names are help text only: the parser does
    // not hold a value against them.
    parser.addOptions({
        {{"c", "chip"}, "Target chip type", join_with_separator(chips, ',')},
        {{"p", "port"}, "Serial port device", "PORT"},
        {{"b", "baud"}, "Serial port baud rate", "BAUD"},
        {"before",
         "What to do before connecting to the chip: default_reset (by the port: the chip's own "
         "USB-Serial-JTAG sequence there, the bridge sequence elsewhere), no_reset, usb_reset "
         "(the USB-Serial-JTAG sequence)",
         join_with_separator(befores, ',')},
        {{"a", "after"},
         "What to do after Ferrolin is finished: hard_reset (by the port: the RTS pulse of a "
         "bridge, the USB-Serial-JTAG sequence, the RTC watchdog on the S2/S3 ROM's USB-OTG "
         "port), no_reset, watchdog_reset (the RTC watchdog; ESP32-S2 and ESP32-S3 only)",
         join_with_separator(afters, ',')},
        {"no-stub", "Disable launching the flasher stub, only talk to ROM bootloader"},
        {{"t", "trace"}, "Enable trace-level output of Ferrolin interactions"},
        {{"l", "list"}, "List all available serial interfaces"},
        {"verify", "write_flash: compare each written image with the flash, by the chip's digest "
                   "or, where it has none (the ESP8266 ROM), by reading it back"},
        {"no-verify", "write_flash: do not compare the written images with the chip's digest "
                      "(they are by default, where the chip has one)"},
        {"force", "Write and erase also when flash encryption or secure boot is on"},
        {{"z", "compress"},
         "write_flash: send each image deflated, for the chip to inflate; each is then checked "
         "against the chip's digest of it"},
        {"skip-unchanged",
         "write_flash: leave each 64 KiB piece of an image that the flash holds already, by the "
         "chip's digest of it"},
        {"ports",
         "Run the command on each of these ports at once (comma-separated, or auto: every port)",
         "LIST"},
        {"log", "With many ports: append one CSV line per board and job to this file", "FILE"},
    });
    // Built apart from the list above because it needs a flag set: it is parsed like the others
    // but stays out of the help.
    QCommandLineOption lane("lane", "The one port of a lane of a run on many ports", "PORT");
    lane.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(lane);
    parser.addPositionalArgument(
        "write_flash",
        "Write a binary blob to flash\nwrite_flash <address> <filename> [<address> <filename> ...]",
        "");
    parser.addPositionalArgument(
        "erase_flash", "Read the chip's MAC address (erases nothing, despite the name)", "");
    // Everything must be declared before process, which ends the program with an error on an
    // option it does not know.
    add_flash_command_arguments(parser);
    add_monitor_arguments(parser);
    // Also answers --help and --version by itself and exits, so the code below runs only for a
    // line that parsed.
    parser.process(arguments);

    // Comes before the test for a command, so that --list works alone; a command given with it is
    // not run.
    if (parser.isSet("list"))
        return print_available_ports();

    if (parser.positionalArguments().isEmpty())
        return 0;
    // Tested here once, ahead of all three ways to run a command.
    if (!monitor_options_valid(parser))
        return argument_error;
    // Tested before the many-port case, so a lane runs its one command here and does not start
    // lanes of its own. The status is both reported and returned.
    if (parser.isSet("lane")) {
        start_lane_report();
        const int status = run_command(parser);
        report_lane_result(status);
        return status;
    }
    // The name is tested before any lane starts, so a mistyped command is refused once instead of
    // on each port.
    if (lanes_requested(parser))
        return is_command(parser.positionalArguments().first()) ? run_lanes(parser)
                                                                : argument_error;
    return run_command(parser);
}
